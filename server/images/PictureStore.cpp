/*
 * Keeps pictures as files in a folder and uses each file's modification time as its expiry time,
 * so no separate index is needed. Put writes a temporary file, stamps it with the expiry and
 * renames it into place; Get and Purge compare that stamp with the present. Get merely hides an
 * expired picture, and Purge is what deletes it.
 */
#include "server/images/PictureStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "server/backend/Secrets.h"

namespace server {
namespace {

timespec ToTimespec(std::chrono::system_clock::time_point at) {
  const auto since = at.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec spec{};
  spec.tv_sec = static_cast<time_t>(seconds.count());
  // The remainder below a full second: 1.25 s after the epoch becomes 1 s and 250000000 ns.
  spec.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
  return spec;
}

bool Expired(const struct stat& info) {
  const timespec now = ToTimespec(std::chrono::system_clock::now());
  // The time of expiry itself already counts as expired, so a lifetime of 0 is never served.
  return info.st_mtim.tv_sec < now.tv_sec ||
         (info.st_mtim.tv_sec == now.tv_sec && info.st_mtim.tv_nsec <= now.tv_nsec);
}

}  // namespace

bool FolderPictureStore::Ready(std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  // The result of create_directories is not used, as it is also false when the folder already
  // exists.
  if (ec || !std::filesystem::is_directory(folder_, ec)) {
    if (error) *error = "cannot use the media folder " + folder_ + ": " + ec.message();
    return false;
  }
  return true;
}

std::string FolderPictureStore::PathOf(const std::string& id) const {
  return (std::filesystem::path(folder_) / (id + ".png")).string();
}

bool FolderPictureStore::Put(const std::string& id, const std::string& png,
                             std::chrono::milliseconds lifetime) {
  // Written under a temporary name and renamed, so that no instance reads half a picture.
  const std::string path = PathOf(id);
  // The random suffix keeps two writers of one id apart, and staying in the same folder keeps the
  // rename within one file system.
  const std::string partial = path + ".part-" + RandomHex(4);
  {
    // The inner block closes the file before it is stamped, as a later write would reset the
    // modification time.
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    if (!out.flush()) {
      std::filesystem::remove(partial);
      return false;
    }
  }
  const timespec expiry = ToTimespec(std::chrono::system_clock::now() + lifetime);
  const timespec times[2] = {expiry, expiry};
  std::error_code ec;
  // Stamped before the rename: under its final name the file would otherwise carry the time of
  // writing and read as expired.
  if (::utimensat(AT_FDCWD, partial.c_str(), times, 0) != 0 ||
      (std::filesystem::rename(partial, path, ec), ec)) {
    std::filesystem::remove(partial, ec);
    return false;
  }
  return true;
}

std::optional<std::string> FolderPictureStore::Get(const std::string& id) {
  const std::string path = PathOf(id);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || Expired(info))
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void FolderPictureStore::Purge() {
  std::error_code ec;
  // An error ends the loop quietly, so an unreadable folder purges nothing.
  for (auto it = std::filesystem::directory_iterator(folder_, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("img-", 0) != 0) continue;
    struct stat info {};
    if (::stat(it->path().c_str(), &info) != 0) continue;
    // A partial file is being written, or was left by a process that died meanwhile.
    const bool partial = name.find(".part-") != std::string::npos;
    // Uses the status change time because the modification time may hold an expiry. A partial file
    // last changed 5 minutes ago stays, one of 11 minutes goes.
    const bool stale = std::chrono::system_clock::now() -
                           std::chrono::system_clock::from_time_t(info.st_ctim.tv_sec) >
                       std::chrono::minutes(10);
    if (partial ? stale : Expired(info)) {
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

}  // namespace server
