/*
 * Lists a folder's regular files by name suffix and reads the size and modification time of single
 * files or the identity of a folder. Links are followed throughout, and times all pass through
 * Nanoseconds, so values from a listing and from StatFile compare directly.
 */
#include "platform/fs/FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {
int64_t Nanoseconds(const timespec& t) {
  // The cast comes first so the product is computed in 64 bits; 2 s and 5 ns give 2000000005.
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
}  // namespace

bool StampFolder(const std::string& folder, FolderStamp& out) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  out.device = static_cast<uint64_t>(st.st_dev);
  out.inode = static_cast<uint64_t>(st.st_ino);
  // A folder's time moves when entries are added, removed or renamed, not when a file's content is
  // edited in place.
  out.modifiedNs = Nanoseconds(st.st_mtim);
  return true;
}

bool StatFile(const std::string& path, uint64_t& size, int64_t& modifiedNs) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<uint64_t>(st.st_size);
  modifiedNs = Nanoseconds(st.st_mtim);
  return true;
}

bool ListFiles(const std::string& folder, std::string_view suffix, std::vector<ListedFile>& out,
               std::string* error) {
  out.clear();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (error) *error = "cannot list " + folder + ": " + std::strerror(errno);
    return false;
  }
  const int dirFd = ::dirfd(dir);
  for (;;) {
    // readdir returns null both at the end and on error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) {
        if (error) *error = "cannot list " + folder + ": " + std::strerror(errno);
        ::closedir(dir);
        out.clear();
        return false;
      }
      break;
    }
    const std::string_view name(entry->d_name);
    // The size test must come first, or the subtraction would wrap.
    if (name.size() < suffix.size() || name.substr(name.size() - suffix.size()) != suffix) continue;
    // Some file systems report DT_UNKNOWN, so those entries and links are settled by fstatat
    // below.
    if (entry->d_type != DT_REG && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
    struct stat st;
    if (::fstatat(dirFd, entry->d_name, &st, 0) != 0) continue;  // gone, or a dangling link
    if (!S_ISREG(st.st_mode)) continue;
    ListedFile file;
    file.name = std::string(name);
    file.size = static_cast<uint64_t>(st.st_size);
    file.modifiedNs = Nanoseconds(st.st_mtim);
    out.push_back(std::move(file));
  }
  ::closedir(dir);
  return true;
}

}  // namespace platform
