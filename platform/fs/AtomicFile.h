#pragma once

#include <string>
#include <string_view>

namespace platform {

// Replaces the file at `path` with `bytes` so that a crash at any moment leaves either the old
// or the new content: the bytes go to a temporary file in the same folder, are flushed to disk,
// and the temporary file is renamed over `path`. Returns false (and fills `error` when given)
// on failure, in which case `path` is untouched and the temporary file is removed. After a
// failure of either function errno holds its cause (ENOSPC for a full disk, EROFS, EACCES).
bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         std::string* error = nullptr);

// Like WriteFileAtomically, without creating or removing a file: the bytes go to `spare` (a
// file of the caller's on the same file system, made when missing and kept afterwards; on
// another one this is WriteFileAtomically), which is flushed and then trades places with
// `path` in one atomic step; `spare` then holds the old content, and is emptied. On a folder of
// many files this spares the file system finding room for a new file at every save. Where
// `path` does not exist yet or the file system cannot trade places, `spare` is renamed over
// `path` instead. A crash at any moment leaves `path` with its old or its new content (and
// `spare` perhaps with either, or part of the bytes). Returns false (filling `error`, errno
// holding the cause) when the bytes could not be written; `path` is then untouched.
bool ReplaceFileThroughSpare(const std::string& path, std::string_view bytes,
                             const std::string& spare, std::string* error = nullptr);

// Like WriteFileAtomically, for a file only its owner may read or write (mode 0600, whatever
// the umask allows beyond that), such as a secret.
bool WritePrivateFileAtomically(const std::string& path, std::string_view bytes,
                                std::string* error = nullptr);

// Like WriteFileAtomically, but never replaces an existing file: when `path` is taken (by a
// file, folder or link) it returns false, sets `*alreadyExists` and leaves `path` untouched.
// The check and the creation are one atomic step wherever the file system allows it.
bool CreateFileAtomically(const std::string& path, std::string_view bytes,
                          std::string* error = nullptr, bool* alreadyExists = nullptr);

// Whether the file system that holds `folder` has no room left (a full disk).
bool NoSpaceLeft(const std::string& folder);

// Reads a whole file. Returns false when it cannot be opened or read (a folder cannot be read;
// an error part-way through is a failure, not a short result).
bool ReadWholeFile(const std::string& path, std::string& out);

}  // namespace platform
