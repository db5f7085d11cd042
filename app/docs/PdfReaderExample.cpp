/*
 * Joins the folder and fileName by plain concatenation, hence the slash at the start of the name,
 * and finishes the extraction before Start returns.
 */
#include "app/docs/PdfReaderExample.h"

#include "app/core/Services.h"
#include "engine/log/DebugLog.h"
#include "platform/pdf/PdfText.h"

void PdfReaderExample::Start() {
  const std::string path = App().services.resourceFolder + fileName;
  platform::PdfText text = platform::ExtractPdfText(path);
  if (text.outcome != platform::PdfText::Outcome::Ok) {
    engine::DebugLog::Log(path + " cannot be read - PDF example failed.");
    return;
  }
  engine::DebugLog::Log(text.text);
}
