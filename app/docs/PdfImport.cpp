/*
 * Brings the text of a PDF into the question field. A picked or a dropped path ends in
 * ImportChosen, which copies the file into the data folder, extracts its text in a background
 * action while frames go on, and fills the field and its chip. The callers raise the upload panel
 * before they start the routine, and ImportChosen lowers it at its end whatever the result.
 * ReadPdfFile is a direct way that extracts on the calling thread, without copy, panel or chip.
 */
#include "app/docs/PdfImport.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "app/chat/ChatScreen.h"
#include "app/core/FilePicker.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/docs/AttachmentChip.h"
#include "app/settings/Caption.h"
#include "engine/log/DebugLog.h"
#include "engine/runtime/BackgroundAction.h"
#include "platform/pdf/PdfText.h"

namespace fs = std::filesystem;
using engine::Seconds;
using engine::Until;

namespace {

bool IsPdfName(const std::string& name) {
  // Without this test size() - 4 would wrap around for shorter names.
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".pdf";
}

// Device and inode are compared, not the paths, so a file reached through a link or another
// spelling is still recognised. If either file does not exist the answer is false, which leads the
// import to copy.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Copies `from` over `to` through a temporary file beside it, so that `to` is replaced whole
// (a link there is replaced, not written through) and a failed copy leaves it as it was.
bool ReplaceWithCopy(const std::string& from, const std::string& to, std::string* error) {
  const std::string temporary = to + ".part";
  std::error_code ec;
  // A leftover from an earlier attempt goes first; if it is a link, the link itself is removed and
  // the copy does not write through it.
  fs::remove(temporary, ec);
  if (!fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec)) {
    *error = ec.message();
    // The message is taken from ec before this call, which overwrites ec.
    fs::remove(temporary, ec);
    return false;
  }
  // Both names are in the same folder, so this is a rename within it and readers of the target see
  // either the old file or the complete new one.
  fs::rename(temporary, to, ec);
  if (ec) {
    *error = ec.message();
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

// Meant for failed outcomes only: Ok would fall into the default and be called unreadable.
std::string FailureMessage(platform::PdfText::Outcome outcome) {
  switch (outcome) {
    case platform::PdfText::Outcome::Locked:
      return Caption("PdfLocked", "This PDF is protected by a password.");
    case platform::PdfText::Outcome::Unavailable:
      return Caption("PdfUnavailable",
                     "PDF import is not available: a part of the app is missing. Reinstalling "
                     "the app brings it back.");
    default:
      return Caption("PdfUnreadable", "This PDF cannot be read.");
  }
}

// The debug log's line for a failed import: the message shown, and why the PDF module could
// not be opened when that was the cause.
std::string FailureLogLine(const std::string& name, const platform::PdfText& result) {
  std::string line = name + ": " + FailureMessage(result.outcome) + " - PDF import failed.";
  if (!result.error.empty()) line += " (" + result.error + ")";
  return line;
}

}  // namespace

namespace ui {

void PdfImport::ShowFileBrowser() {
  SoundManager::Instance()->PlayClickSound();
  if (auto* panel = uploadPanel.Get()) panel->SetActive(true);
  if (auto* progress = uploadProgress.Get())
    progress->SetText(Caption("ChooseDocument", "Choose a document"));
  StartRoutine(LoadDialog());
}

engine::Routine PdfImport::LoadDialog() {
  const std::string dataFolder = App().services.dataFolder;
  FilePickerSettings settings;
  settings.filters = {{"Text Files", {".pdf"}}};
  settings.defaultFilter = ".pdf";
  settings.excludedExtensions = {".lnk", ".tmp", ".zip", ".rar", ".exe"};
  settings.startFolder = dataFolder + "/PDF";
  settings.title = "Select PDF";
  settings.confirmText = "Select";
  std::error_code ec;
  // The error code keeps a failure from throwing; the picker is opened all the same.
  fs::create_directories(settings.startFolder, ec);

  struct Pick {
    bool closed = false;
    std::optional<std::string> path;
  };
  // The callback holds its own share of the state, so if it runs after this routine has ended it
  // still writes to live memory.
  auto pick = std::make_shared<Pick>();
  if (auto* picker = filePicker.Get())
    picker->Open(settings, [pick](std::optional<std::string> path) {
      pick->path = std::move(path);
      pick->closed = true;
    });
  else
    pick->closed = true;
  // A plain pointer in the wait: the routine's `pick` keeps the state alive.
  Pick* state = pick.get();
  // With no picker, closed is already set and the path empty, so ImportChosen only lowers the
  // panel and plays the click.
  co_await Until([state] { return state->closed; });
  co_await ImportChosen(std::move(pick->path));
}

void PdfImport::ImportPdf(const std::string& path) {
  if (auto* panel = uploadPanel.Get()) panel->SetActive(true);
  if (auto* progress = uploadProgress.Get()) progress->SetText("Opening the document...");
  StartRoutine(ImportChosen(path));
}

// The path is taken by value because a routine outlives the call that starts it: ImportPdf's
// caller may let its string go while the import is still waiting.
engine::Routine PdfImport::ImportChosen(std::optional<std::string> chosenPath) {
  const std::string dataFolder = App().services.dataFolder;
  if (chosenPath) {
    const std::string chosen = *chosenPath;
    const std::string name = fs::path(chosen).filename().string();
    struct stat info {};
    // Only PDF files are copied, so a pick can never replace the app's own files here.
    if (!IsPdfName(name) || stat(chosen.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      ShowImportMessage(Caption("PdfOnly", "Only PDF files can be imported."));
    } else {
      // Only the file's name is kept, so "docs/Report.PDF" becomes "Report.PDF" directly in the
      // data folder and replaces an earlier import of that name.
      const std::string destination = (fs::path(dataFolder) / name).string();
      std::string error;
      // A file that is already the one in the data folder is used as it stands; the copy is made
      // only when SameFile says no.
      bool ready = SameFile(chosen, destination) || ReplaceWithCopy(chosen, destination, &error);
      if (!ready) {
        engine::DebugLog::Log(error + " - PDF copy failed.");
        ShowImportMessage(Caption("PdfNotCopied", "The PDF could not be copied."));
      } else {
        // Extraction runs beside the frames; the panel shows how far it got. The action is
        // this routine's: the routine ends with its owner, and the action with it.
        if (auto* progress = uploadProgress.Get())
          progress->SetText(Caption("OpeningDocument", "Opening the document..."));
        // Declared before the action so that it is destroyed after it: the completion callback
        // writes to it by reference.
        std::optional<platform::PdfText> extracted;
        engine::BackgroundAction extraction(&Host());
        // The first function runs off the main thread, so it touches no widget itself; the second
        // delivers the result that the wait below looks for.
        extraction.Start(
            [this, destination](const engine::BackgroundAction::Context& context) {
              return platform::ExtractPdfText(
                  destination, kImportLimit,
                  [this, &context](int read, int count) {
                    // The label is changed in a posted call, with the page numbers captured by
                    // value because the progress call has returned by the time it runs.
                    context.Post([this, read, count] {
                      if (auto* progress = uploadProgress.Get())
                        progress->SetText(Caption("ReadingPage", "Reading page {0} of {1}",
                                                  {std::to_string(read), std::to_string(count)}));
                    });
                  },
                  &context.CancelFlag());
            },
            [&extracted](platform::PdfText result) { extracted = std::move(result); });
        co_await Until([&extracted] { return extracted.has_value(); });
        const platform::PdfText& result = *extracted;
        if (result.outcome != platform::PdfText::Outcome::Ok) {
          engine::DebugLog::Log(FailureLogLine(name, result));
          ShowImportMessage(FailureMessage(result.outcome));
        } else {
          if (auto* field = Sibling<ChatScreen>().inputText.Get()) {
            // The document replaces the whole question, unlike a dropped text file, which is added
            // after what is typed.
            field->SetText(result.text);
            // The chip is given the text read back from the field, because it later searches the
            // field for exactly that string.
            Sibling<AttachmentChip>().Attach(
                AttachmentChip::PagesCaption(name, static_cast<size_t>(result.pageCount)),
                field->Text());
          }
          // Attach clears the message line, so this message has to come after it.
          if (result.cut)
            ShowImportMessage(Caption("PdfCut", "Only the beginning of the document fits."));
        }
      }
    }
  }
  // Every branch above falls through to here instead of returning early; a panel left up would
  // make FileDrop refuse further drops as busy.
  if (auto* panel = uploadPanel.Get()) panel->SetActive(false);
  SoundManager::Instance()->PlayClickSound();
}

// Blocks the caller until extraction is done, and returns an empty string on failure, with the
// reason in the log only and the field unchanged.
std::string PdfImport::ReadPdfFile(const std::string& fileName) {
  platform::PdfText result = platform::ExtractPdfText(fileName, kImportLimit);
  if (result.outcome != platform::PdfText::Outcome::Ok) {
    engine::DebugLog::Log(FailureLogLine(fileName, result));
    return {};
  }
  if (auto* field = Sibling<ChatScreen>().inputText.Get()) field->SetText(result.text);
  return result.text;
}

// An empty message hides the line at once and starts no timer.
void PdfImport::ShowImportMessage(const std::string& message) {
  auto* label = importMessage.Get();
  if (!label) return;
  label->SetText(message);
  label->gameObject().SetActive(!message.empty());
  if (!message.empty()) StartRoutine(HideImportMessage(++importMessageSerial_));
}

engine::Routine PdfImport::HideImportMessage(uint64_t serial) {
  co_await Seconds(4);
  // Each message has its own timer, and only the newest may hide the line. If message 1 appears at
  // 0 seconds and message 2 at 3, the first timer wakes at 4, finds 1 against 2 and ends, and the
  // line goes at 7.
  if (serial != importMessageSerial_) co_return;
  if (auto* label = importMessage.Get()) label->gameObject().SetActive(false);
}

}  // namespace ui
