#include "platform/fs/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace platform {
namespace {

std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Fills `error` and leaves `code` in errno, where the caller of a failed write finds its cause.
void SetError(std::string* error, const std::string& what, int code) {
  if (error) *error = what + ": " + std::strerror(code);
  errno = code;
}

// Writes `bytes` to a new temporary file beside `path` and flushes it to disk. Returns the
// temporary file's path, or an empty string (with `error` filled) when that failed, in which
// case nothing is left behind.
std::string WriteTemporary(const std::string& path, std::string_view bytes, std::string* error,
                           mode_t mode = 0644) {
  std::random_device rd;
  std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    SetError(error, "cannot create " + temp, errno);
    return {};
  }
  auto fail = [&](const std::string& what) {
    const int code = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    SetError(error, what + " " + temp, code);
    return std::string();
  };
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("cannot flush");
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    SetError(error, "cannot close " + temp, code);
    return {};
  }
  return temp;
}

// Makes the rename itself durable.
void SyncFolderOf(const std::string& path) {
  int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Moves `temp` to `path` unless `path` exists. Returns 0, or the errno value of the failure
// (EEXIST when the name is taken).
int RenameNoReplace(const std::string& temp, const std::string& path) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system cannot rename without replacing: a hard link fails atomically on a taken
  // name as well.
  if (::link(temp.c_str(), path.c_str()) == 0) {
    ::unlink(temp.c_str());
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  // No hard links either (FAT and the like): check, then rename. Only a writer racing between
  // the two steps could still be replaced.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return EEXIST;
  if (::rename(temp.c_str(), path.c_str()) != 0) return errno;
  return 0;
}

}  // namespace

namespace {
bool ReplaceAtomically(const std::string& path, std::string_view bytes, std::string* error,
                       mode_t mode) {
  const std::string temp = WriteTemporary(path, bytes, error, mode);
  if (temp.empty()) return false;
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    SetError(error, "cannot rename " + temp, code);
    return false;
  }
  SyncFolderOf(path);
  return true;
}
}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
  return ReplaceAtomically(path, bytes, error, 0644);
}

bool WritePrivateFileAtomically(const std::string& path, std::string_view bytes,
                                std::string* error) {
  // The temporary file is made with the final mode, so the bytes are never readable by others,
  // not even for a moment.
  return ReplaceAtomically(path, bytes, error, 0600);
}

bool ReplaceFileThroughSpare(const std::string& path, std::string_view bytes,
                             const std::string& spare, std::string* error) {
  int fd = ::open(spare.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    SetError(error, "cannot open " + spare, errno);
    return false;
  }
  const char* data = bytes.data();
  size_t left = bytes.size();
  bool ok = true;
  std::string what;
  while (ok && left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      what = "cannot write ";
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    what = "cannot flush ";
  }
  const int code = errno;
  if (::close(fd) != 0 && ok) {
    SetError(error, "cannot close " + spare, errno);
    return false;
  }
  if (!ok) {
    SetError(error, what + spare, code);
    return false;
  }
  if (::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
    // A spare on another file system: the plain way.
    if (errno == EXDEV) return WriteFileAtomically(path, bytes, error);
    // No file to trade places with yet, or a file system that cannot: the spare takes the
    // name, and is made again at the next replacement.
    if (::rename(spare.c_str(), path.c_str()) != 0) {
      if (errno == EXDEV) return WriteFileAtomically(path, bytes, error);
      SetError(error, "cannot rename " + spare, errno);
      return false;
    }
  } else {
    // The old content goes at once: its space is free again and nothing of it lingers.
    ::truncate(spare.c_str(), 0);
  }
  SyncFolderOf(path);
  return true;
}

bool CreateFileAtomically(const std::string& path, std::string_view bytes, std::string* error,
                          bool* alreadyExists) {
  if (alreadyExists) *alreadyExists = false;
  const std::string temp = WriteTemporary(path, bytes, error);
  if (temp.empty()) return false;
  const int code = RenameNoReplace(temp, path);
  if (code != 0) {
    ::unlink(temp.c_str());
    if (code == EEXIST && alreadyExists) *alreadyExists = true;
    SetError(error, "cannot create " + path, code);
    return false;
  }
  SyncFolderOf(path);
  return true;
}

bool NoSpaceLeft(const std::string& folder) {
  struct statvfs info;
  return ::statvfs(folder.c_str(), &info) == 0 && info.f_bavail == 0;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::string bytes;
  // Spare room lets the final read see the end of the file without growing the buffer, and
  // leaves the slack that in-place parsers scanning 16 bytes at a time like to have.
  size_t capacity = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 64 : 4096;
  bytes.resize(capacity);
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(used);
  out = std::move(bytes);
  return true;
}

}  // namespace platform
