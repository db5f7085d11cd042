#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One file found by ListFiles, with what tells a changed file from an unchanged one.
struct ListedFile {
  std::string name;          // file name only, no folder
  uint64_t size = 0;         // bytes
  int64_t modifiedNs = 0;    // last modification, nanoseconds since the epoch
};

// Lists the regular files (symbolic links followed) directly in `folder` whose names end in
// `suffix`; sub-folders and everything else are left out. The order is unspecified. One
// stat per file. Returns false (with `error` filled when given) when the folder cannot be
// read; `out` then holds nothing.
bool ListFiles(const std::string& folder, std::string_view suffix, std::vector<ListedFile>& out,
               std::string* error = nullptr);

}  // namespace platform
