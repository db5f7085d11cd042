/*
 * Keeps an event log in a local text file. LogEvent cleans the name, stamps it with UTC time and
 * appends one line under a lock, opening and closing the file for each event. The dependency check
 * runs on a worker thread, tries to open the same file and turns the failure into a status for the
 * callback.
 */
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/analytics/Analytics.h"

namespace platform {

std::string_view DependencyStatusName(DependencyStatus status) {
  switch (status) {
    case DependencyStatus::Available:
      return "Available";
    case DependencyStatus::UnavailableDisabled:
      return "UnavailableDisabled";
    case DependencyStatus::UnavailableInvalid:
      return "UnavailableInvalid";
    case DependencyStatus::UnavailableMissing:
      return "UnavailableMissing";
    case DependencyStatus::UnavailablePermission:
      return "UnavailablePermission";
    case DependencyStatus::UnavailableUpdaterequired:
      return "UnavailableUpdaterequired";
    case DependencyStatus::UnavailableUpdating:
      return "UnavailableUpdating";
    case DependencyStatus::UnavailableOther:
      return "UnavailableOther";
  }
  // Reached only by a value outside the enumeration.
  return "UnavailableOther";
}

std::string SanitizeEventName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) {
      out += '_';
    } else if (c == 0xC2 && i + 1 < name.size() &&
               static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      // U+0080 to U+009F (NEL among them).
      out += '_';
      // Skips the second byte, so the two-byte character becomes one '_': "a", C2 85, "b" gives
      // "a_b".
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

class LocalAnalytics final : public Analytics {
 public:
  explicit LocalAnalytics(std::string path) : path_(std::move(path)) {}
  // A std::thread destroyed while joinable ends the program, so the destructor waits for the check
  // and its callback.
  ~LocalAnalytics() override {
    if (check_.joinable()) check_.join();
  }

  void LogEvent(const std::string& name) override {
    std::string line = SanitizeEventName(name);
    std::lock_guard<std::mutex> lock(lock_);
    std::FILE* f = std::fopen(path_.c_str(), "a");
    // An event that cannot be written is dropped without a report.
    if (!f) return;
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::fprintf(f, "%s %s\n", stamp, line.c_str());
    std::fclose(f);
  }

  void CheckAndFixDependencies(std::function<void(DependencyStatus)> done) override {
    // One check at a time; a check only opens a file, so waiting for the last one is short.
    if (check_.joinable()) check_.join();
    // The path is copied into the thread, so the check does not touch the object's own fields.
    check_ = std::thread([path = path_, done = std::move(done)] { done(Check(path)); });
  }

 private:
  static DependencyStatus Check(const std::string& path) {
    // Append mode creates a missing file and leaves existing content alone. ENOENT below therefore
    // points to a missing folder rather than a missing log.
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (f) {
      std::fclose(f);
      return DependencyStatus::Available;
    }
    switch (errno) {
      case EACCES:
      case EPERM:
      case EROFS:
        return DependencyStatus::UnavailablePermission;
      case ENOENT:
      case ENOTDIR:
        return DependencyStatus::UnavailableMissing;
      default:
        return DependencyStatus::UnavailableOther;
    }
  }

  std::string path_;
  std::mutex lock_;
  std::thread check_;
};

}  // namespace

std::unique_ptr<Analytics> MakeLocalAnalytics(const std::string& filePath) {
  return std::make_unique<LocalAnalytics>(filePath);
}

}  // namespace platform
