#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One file found by ListFiles, with what tells a changed file from an unchanged one.
struct ListedFile {
  std::string name;        // file name only, no folder
  uint64_t size = 0;       // bytes
  int64_t modifiedNs = 0;  // last modification, nanoseconds since the epoch
};

// What tells a folder whose entries changed (a file created, removed or renamed in it) from
// one that did not: its identity and modification time.
struct FolderStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t modifiedNs = 0;
  bool operator==(const FolderStamp&) const = default;
};

// The folder's stamp now; false when it cannot be read.
bool StampFolder(const std::string& folder, FolderStamp& out);

// Size and modification time of one regular file (symbolic links followed); false when it is
// not there or not a regular file.
bool StatFile(const std::string& path, uint64_t& size, int64_t& modifiedNs);

// Lists the regular files (symbolic links followed) directly in `folder` whose names end in
// `suffix`; sub-folders and everything else are left out. The order is unspecified. One
// stat per file. Returns false (with `error` filled when given) when the folder cannot be
// read; `out` then holds nothing.
bool ListFiles(const std::string& folder, std::string_view suffix, std::vector<ListedFile>& out,
               std::string* error = nullptr);

}  // namespace platform
