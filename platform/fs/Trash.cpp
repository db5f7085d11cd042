/*
 * Moves a regular file into a trash folder and puts it back, keeping a small text description for
 * each trashed file. Trashing resolves the path, prepares the folders, claims a name by creating
 * its description exclusively, and only then moves the file. Restoring runs the same non-replacing
 * move the other way and removes the description last. The helpers report failure through errno,
 * so cleanup steps save its value and put it back before a message is built from it.
 */
#include "platform/fs/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Names tried before giving up: "name", "name.2", ... "name.<kMaxNames>".
constexpr int kMaxNames = 10000;

// Reads errno, so it has to run before any other call that could change it.
void Fail(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
}

// Makes one level only, so the parent must exist. The mode applies to a new folder; one already
// there is accepted with the mode it has.
bool MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  // stat follows links, so a link to a folder passes, while a plain file fails with ENOTDIR
  // instead of a puzzling EEXIST.
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// write may accept only part of the bytes: if it takes 60 of 100, the next pass starts 60 bytes
// further on with 40 left.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Copies `from` to `to`, which must not exist yet, flushed to disk. Leaves no `to` on failure.
bool CopyNew(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // O_EXCL makes a taken name fail with EEXIST. That return must not unlink `to`, which belongs to
  // someone else.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int cause = errno;
    ::close(in);
    errno = cause;
    return false;
  }
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (!WriteAll(out, buffer, static_cast<size_t>(got))) {
      ok = false;
      break;
    }
  }
  // The caller deletes the source after a successful copy, so the bytes have to reach the disk
  // first.
  if (ok && ::fsync(out) != 0) ok = false;
  const int cause = errno;
  ::close(in);
  if (::close(out) != 0 && ok) ok = false;
  if (!ok) {
    ::unlink(to.c_str());
    errno = cause;
  }
  return ok;
}

// Moves `from` to `to` without ever replacing what stands at `to` (EEXIST then), across file
// systems by copying.
bool MoveNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without the flag: a hard link refuses a taken name just the same.
    if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0;
  }
  // errno comes from the rename, or from the link when that was tried and failed; only EXDEV leads
  // to copying.
  if (errno != EXDEV) return false;
  if (!CopyNew(from, to)) return false;
  // If the source cannot be removed, the copy goes again, so the file does not end up in both
  // places.
  if (::unlink(from.c_str()) != 0) {
    const int cause = errno;
    ::unlink(to.c_str());
    errno = cause;
    return false;
  }
  return true;
}

// The number goes before the last extension: "a.tar.gz" with 3 gives "a.tar.3.gz". Without a dot,
// or with only a leading one, it goes at the end: ".profile" with 2 gives ".profile.2".
std::string NameNumber(const std::string& name, int n) {
  if (n == 1) return name;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + "." + std::to_string(n);
  return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

std::string LocalTime(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

std::string HomeTrashFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative value is ignored and the HOME branch applies.
  if (data && data[0] == '/') return (fs::path(data) / "Trash").string();
  const char* home = std::getenv("HOME");
  return (fs::path(home && *home ? home : "/") / ".local/share/Trash").string();
}

std::string EscapeTrashPath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  // Unsigned, so that bytes from 0x80 up shift to an index of 8 to 15 and not to a negative one. A
  // space (0x20) becomes "%20".
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::optional<TrashedFile> MoveToTrash(const std::string& path,
                                       std::chrono::system_clock::time_point now,
                                       std::string* error, const std::string& trashFolder) {
  std::error_code ec;
  const fs::path original = fs::absolute(path, ec).lexically_normal();
  if (ec) {
    if (error) *error = "cannot resolve " + path + ": " + ec.message();
    return std::nullopt;
  }
  struct stat info {};
  // lstat does not follow a link, so a symbolic link is refused below and its target is left
  // alone.
  if (::lstat(original.c_str(), &info) != 0) {
    Fail(error, "cannot trash " + original.string());
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    if (error) *error = "cannot trash " + original.string() + ": not a regular file";
    return std::nullopt;
  }
  const fs::path trash(trashFolder);
  // A failure here is not checked: the missing parent makes MakeFolder fail next, and that
  // supplies the errno for the message.
  fs::create_directories(trash.parent_path(), ec);
  const std::string files = (trash / "files").string();
  const std::string infos = (trash / "info").string();
  if (!MakeFolder(trash.string()) || !MakeFolder(files) || !MakeFolder(infos)) {
    Fail(error, "cannot prepare the trash at " + trash.string());
    return std::nullopt;
  }
  const std::string description = "[Trash Info]\nPath=" + EscapeTrashPath(original.string()) +
                                  "\nDeletionDate=" + LocalTime(now) + "\n";
  const std::string name = original.filename().string();
  for (int n = 1; n <= kMaxNames; ++n) {
    const std::string candidate = NameNumber(name, n);
    TrashedFile trashed{original.string(), files + "/" + candidate,
                        infos + "/" + candidate + ".trashinfo"};
    // The description claims the name: whoever creates it first owns it.
    const int fd = ::open(trashed.infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      Fail(error, "cannot write " + trashed.infoPath);
      return std::nullopt;
    }
    bool written = WriteAll(fd, description.data(), description.size()) && ::fsync(fd) == 0;
    int cause = errno;
    // An error from close counts only if writing and flushing succeeded; otherwise the earlier
    // cause is kept.
    if (::close(fd) != 0 && written) {
      written = false;
      cause = errno;
    }
    if (!written) {
      ::unlink(trashed.infoPath.c_str());
      errno = cause;
      Fail(error, "cannot write " + trashed.infoPath);
      return std::nullopt;
    }
    if (MoveNoReplace(original.string(), trashed.trashedPath)) return trashed;
    // Saved before the unlink, which may change errno, because the retry decision below depends on
    // it. With "a.txt" taken in "files" but not in "info", the new description is removed and
    // "a.2.txt" is tried.
    cause = errno;
    ::unlink(trashed.infoPath.c_str());
    // A file without its description holds this name in "files": try the next one.
    if (cause == EEXIST) continue;
    errno = cause;
    Fail(error, "cannot move " + original.string() + " to the trash");
    return std::nullopt;
  }
  if (error) *error = "no free name in the trash for " + name;
  return std::nullopt;
}

// The file moves first, so a refused restore leaves its description in place and can be tried
// again.
bool RestoreFromTrash(const TrashedFile& file, std::string* error) {
  if (!MoveNoReplace(file.trashedPath, file.originalPath)) {
    if (errno == EEXIST) {
      if (error) *error = "something else is at " + file.originalPath + " now";
    } else {
      Fail(error, "cannot put " + file.trashedPath + " back");
    }
    return false;
  }
  // The file is back; a description that cannot be removed only misleads a file manager.
  ::unlink(file.infoPath.c_str());
  return true;
}

}  // namespace platform
