#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// A named set of files a chooser offers: glob patterns ("*.pdf") and MIME types ("image/png").
struct FileChooserFilter {
  std::string name;
  std::vector<std::string> patterns;
  std::vector<std::string> mimeTypes;
};

struct FileChooserRequest {
  enum class Mode { Open, Save };
  Mode mode = Mode::Open;
  std::string title;
  std::string acceptLabel;  // empty: the chooser's own
  std::vector<FileChooserFilter> filters;
  int currentFilter = 0;  // index into filters; -1 for none
  std::string currentFolder;
  std::string currentName;  // Save: the file name offered
  // The window the dialog belongs to ("x11:1a00007"), empty when unknown.
  std::string parentWindow;
};

struct FileChooserResult {
  enum class Outcome {
    Chosen,
    Cancelled,
    // No chooser answered (no portal on the bus, or it failed); `error` says why.
    Unavailable,
  };
  Outcome outcome = Outcome::Unavailable;
  std::string path;  // Chosen: a local path
  std::string error;
};

// The system's file chooser dialog. One request is open at a time: a new one closes the last
// without an answer to it.
class FileChooser {
 public:
  using Done = std::function<void(FileChooserResult)>;
  virtual ~FileChooser() = default;
  // Shows the dialog; `done` runs once, on a thread of the chooser's (post it on), unless the
  // chooser is destroyed or another request is made first.
  virtual void Choose(const FileChooserRequest& request, Done done) = 0;
};

// The XDG desktop portal's org.freedesktop.portal.FileChooser on the session bus, on a worker
// thread of its own. A call that no portal answers within `callTimeoutMicroseconds` is
// Unavailable; the user's time in the dialog has no limit.
std::unique_ptr<FileChooser> MakePortalFileChooser(
    unsigned long long callTimeoutMicroseconds = 10'000'000);

}  // namespace platform
