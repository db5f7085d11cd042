#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/analytics/Analytics.h"

namespace platform {
namespace {

class LocalAnalytics final : public Analytics {
 public:
  explicit LocalAnalytics(std::string path) : path_(std::move(path)) {}
  void LogEvent(const std::string& name) override {
    std::lock_guard<std::mutex> lock(lock_);
    std::FILE* f = std::fopen(path_.c_str(), "a");
    if (!f) return;
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::fprintf(f, "%s %s\n", stamp, name.c_str());
    std::fclose(f);
  }

 private:
  std::string path_;
  std::mutex lock_;
};

}  // namespace

std::unique_ptr<Analytics> MakeLocalAnalytics(const std::string& filePath) {
  return std::make_unique<LocalAnalytics>(filePath);
}

}  // namespace platform
