/*
 * Takes the paths of a drop event, puts them through a fixed order of checks and passes a single
 * regular file on by the ending of its name. PDFs and pictures go to their own screen parts, while
 * PutTextFile reads text files itself, appends them to the question and tells the attachment chip
 * what the field really kept. Refusals are logged and shown on the PDF import's message line. The
 * subscription handle ties the listener to the time between StartFileDrop and DestroyFileDrop.
 */
#include "app/docs/FileDrop.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/chat/ChatScreen.h"
#include "app/core/FilePicker.h"
#include "app/core/LocalText.h"
#include "app/core/Services.h"
#include "app/docs/AttachmentChip.h"
#include "app/docs/PdfImport.h"
#include "app/scan/ScanScreen.h"
#include "engine/log/DebugLog.h"
#include "engine/text/Utf.h"
#include "platform/json/Utf8.h"

namespace fs = std::filesystem;

namespace {

// The ending comes with its dot, so "Notes.PDF" gives ".pdf", and a name without an ending gives
// an empty string. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which bytes of non-ASCII names can be.
std::string LowerEnding(const std::string& path) {
  std::string ending = fs::path(path).extension().string();
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ending;
}

std::string AcceptedKinds() {
  return LocalText(
      "DropAcceptedKinds",
      "Tulvor AI takes a PDF, a picture (PNG or JPEG), or a text or Markdown file (.txt, .md).");
}

}  // namespace

namespace ui {

// Only the name is looked at, so a folder called "x.pdf" is a Pdf here too; OnFilesDropped has
// ruled folders out before it asks.
FileDrop::DroppedKind FileDrop::KindOf(const std::string& path) {
  const std::string ending = LowerEnding(path);
  if (ending == ".pdf") return DroppedKind::Pdf;
  // The pictures the gallery pick offers.
  if (ending == ".png" || ending == ".jpg" || ending == ".jpeg") return DroppedKind::Picture;
  if (ending == ".txt" || ending == ".text" || ending == ".md" || ending == ".markdown")
    return DroppedKind::Text;
  return DroppedKind::Other;
}

void FileDrop::StartFileDrop() {
  subscription_ = App().onFilesDropped.AddListener(Listener(*this, &FileDrop::OnFilesDropped));
}

void FileDrop::DestroyFileDrop() {
  // The runtime outlives the scene: a reloaded scene subscribes anew.
  if (auto* runtime = engine::Runtime::Current(); runtime && subscription_)
    runtime->onFilesDropped.RemoveListener(subscription_);
  // Zero stands for no subscription, so a second call removes nothing.
  subscription_ = 0;
}

void FileDrop::Refuse(const std::string& message) {
  engine::DebugLog::Log("Drop refused: " + message);
  Sibling<PdfImport>().ShowImportMessage(message);
}

void FileDrop::OnFilesDropped(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  if (paths.size() > 1) {
    Refuse(LocalText("DropOneFile", "Drop one file at a time. {0}", AcceptedKinds()));
    return;
  }
  // Onto the app's own picker, open on screen: the file is picked there, as typed.
  if (auto* picker = Sibling<ScanScreen>().filePicker.Get();
      picker && picker->IsOpen() && picker->panel && picker->panel->ActiveInHierarchy()) {
    if (auto* field = picker->pickerPath.Get()) field->SetText(paths.front());
    picker->OnClickPickerSelect();
    return;
  }
  // A file still being read would have its text replaced under it.
  auto& pdf = Sibling<PdfImport>();
  auto& scan = Sibling<ScanScreen>();
  auto* upload = pdf.uploadPanel.Get();
  auto* wait = scan.ScanWaitPanel.Get();
  // This comes after the picker branch because PdfImport::ShowFileBrowser raises the upload panel
  // before its picker opens. If both parts use the same picker, the reverse order would refuse a
  // drop onto it as busy.
  if ((upload && upload->ActiveSelf()) || (wait && wait->ActiveInHierarchy())) {
    Refuse(LocalText("DropBusy", "Wait until the file being read is done."));
    return;
  }
  const std::string& path = paths.front();
  struct stat info {};
  // stat follows links, so a link to a regular file is accepted, while folders, devices and paths
  // that no longer exist are refused.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    Refuse(LocalText("DropNotAFile", "Only files can be dropped here. {0}", AcceptedKinds()));
    return;
  }
  switch (KindOf(path)) {
    case DroppedKind::Pdf:
      pdf.ImportPdf(path);
      return;
    case DroppedKind::Picture:
      scan.ReadDroppedPicture(path);
      return;
    case DroppedKind::Text: {
      std::string problem;
      if (!PutTextFile(path, &problem)) Refuse(problem);
      return;
    }
    case DroppedKind::Other:
      Refuse(LocalText("DropWrongKind", "{0} cannot be used. {1}",
                       fs::path(path).filename().string(), AcceptedKinds()));
      return;
  }
}

// All checks run before the field is touched, so a refused file leaves the question as it was. A
// true result does not mean that the whole text fitted: a cut text also returns true, with its own
// message.
bool FileDrop::PutTextFile(const std::string& path, std::string* problem) {
  const std::string name = fs::path(path).filename().string();
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) {
    *problem = LocalText("DropUnreadable", "{0} cannot be read.", name);
    return false;
  }
  // A file of exactly 4194304 bytes still passes; one byte more is refused.
  if (size > kTextFileLimit) {
    *problem = LocalText("DropTooLarge", "{0} is larger than 4 MB.", name);
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A stream that could not be opened has its fail bit set without the end bit, and is reported
  // here.
  if (!in.good() && !in.eof()) {
    *problem = LocalText("DropUnreadable", "{0} cannot be read.", name);
    return false;
  }
  // A UTF-8 byte order mark is dropped first, so that it neither lands in the question nor makes
  // an otherwise empty file look filled.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  // A zero byte is valid UTF-8, so it needs a test of its own; it also catches Latin text stored
  // as UTF-16.
  if (text.find('\0') != std::string::npos || !platform::IsValidUtf8(text)) {
    *problem = LocalText("DropNotText", "{0} is not plain text.", name);
    return false;
  }
  // Line ends as the field writes them.
  std::string lines;
  lines.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lines += '\n';
      // The second half of a CR LF pair is skipped, so "a\r\nb\rc" becomes "a\nb\nc". The bounds
      // test covers a carriage return as the very last byte.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lines += text[i];
    }
  }
  while (!lines.empty() && (lines.back() == '\n' || lines.back() == ' ')) lines.pop_back();
  if (lines.empty()) {
    *problem = LocalText("DropEmpty", "{0} is empty.", name);
    return false;
  }
  auto* field = Sibling<ChatScreen>().inputText.Get();
  if (!field) return true;
  // After what is typed already, so that a question written first keeps its place.
  std::string before = field->Text();
  std::string separator;
  // The file starts after one blank line: "Why?" gets two breaks, "Why?\n" only the one it still
  // lacks.
  if (!before.empty()) separator = before.back() == '\n' ? "\n" : "\n\n";
  field->SetText(before + separator + lines);
  // The field may keep less than it was given, so the placed part is read back. If it holds 100
  // bytes, 10 typed before and 2 of separator, the last 88 are the file's. The size test keeps
  // substr from throwing when the field ends before that point.
  const std::string& now = field->Text();
  std::string placed = now.size() > before.size() + separator.size()
                           ? now.substr(before.size() + separator.size())
                           : std::string();
  const bool cut = placed.size() < lines.size();
  if (!placed.empty())
    Sibling<AttachmentChip>().Attach(
        AttachmentChip::LinesCaption(name, AttachmentChip::LineCount(placed)), placed);
  // This has to follow Attach, which clears the message line. When nothing of the file fitted
  // there is no chip, only this message.
  if (cut)
    Sibling<PdfImport>().ShowImportMessage(
        LocalText("DropCut", "Only the beginning of {0} fits in the question.", name));
  return true;
}

}  // namespace ui
