#pragma once

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

// A real, small file system for tests of a full disk: a tmpfs of a few hundred kilobytes
// mounted on a temporary folder, which Fill() fills to the last byte and Free() empties
// again. Mounting needs the right to mount (root in the test container); without it Ok() is
// false and Why() says so, and the test is skipped.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(std::size_t kilobytes = 256) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tulvor-small-fs-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      why_ = "no temporary folder";
      return;
    }
    root_ = pattern;
    std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0700";
    if (::mount("tmpfs", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      why_ = std::string("cannot mount a small file system here: ") + std::strerror(errno);
      ::rmdir(root_.c_str());
      root_.clear();
      return;
    }
    mounted_ = true;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(root_.c_str(), MNT_DETACH);
    if (!root_.empty()) ::rmdir(root_.c_str());
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Ok() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::string& Root() const { return root_; }

  // Writes a filler file until the file system has no byte left.
  void Fill() {
    int fd = ::open(Filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char block[4096] = {};
    for (std::size_t size = sizeof block; size > 0;) {
      if (::write(fd, block, size) < 0) size /= 2;
    }
    ::close(fd);
  }
  // Takes the filler away: space is back.
  void Free() { ::unlink(Filler().c_str()); }

 private:
  std::string Filler() const { return root_ + "/.filler"; }

  std::string root_;
  std::string why_;
  bool mounted_ = false;
};
