#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

// A new, empty folder of a test's own under the temporary folder, removed with all it holds
// when this goes. Ok() is false when none could be made.
class TempFolder {
 public:
  // The folder's name is `prefix` and six random characters.
  explicit TempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool Ok() const { return !path_.empty(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};
