#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace platform {

// A file in the desktop's trash (the freedesktop.org trash layout): the file itself under
// "files/" and its description, "<name>.trashinfo" under "info/", which names the original
// path and the deletion time so that file managers can show it and put it back.
struct TrashedFile {
  std::string originalPath;  // absolute, where the file was
  std::string trashedPath;   // TRASH/files/NAME
  std::string infoPath;      // TRASH/info/NAME.trashinfo
};

// The user's home trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
std::string HomeTrashFolder();

// Moves the regular file at `path` into `trashFolder` (its "files" and "info" folders are made,
// readable by the user only, where missing). The description is written first, under a name
// nobody holds (a clash gets "name.2.ext", "name.3.ext", ...), and holds
//   [Trash Info]
//   Path=<the absolute original path, percent-encoded as a URI path>
//   DeletionDate=<`now` as local YYYY-MM-DDThh:mm:ss>
// Then the file is renamed into "files" (copied and removed where the trash is on another file
// system). On failure nothing has changed: `path` is where it was, no description is left, and
// `error` says why.
std::optional<TrashedFile> MoveToTrash(const std::string& path,
                                       std::chrono::system_clock::time_point now,
                                       std::string* error = nullptr,
                                       const std::string& trashFolder = HomeTrashFolder());

// Puts a trashed file back at its original path and removes its description. Refused (false,
// `error` filled, the trash as it was) when something now stands at the original path, so
// nothing is ever overwritten, or when the trashed file is gone.
bool RestoreFromTrash(const TrashedFile& file, std::string* error = nullptr);

// The path as a trash description writes it: every byte but the unreserved ones of RFC 3986
// and '/' as %XX.
std::string EscapeTrashPath(const std::string& path);

}  // namespace platform
