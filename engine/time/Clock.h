#pragma once

#include <chrono>
#include <ctime>

namespace engine {

// The source of time. The runtime reads it once per frame. In the app it is real; in tests and
// in the console's manual mode it advances only when told, so that "wait 0.5 s" is exact.
class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the clock was created.
  virtual double Now() const = 0;
  // Wall-clock time (for dates and file names).
  virtual std::chrono::system_clock::time_point WallNow() const = 0;
};

class RealClock final : public Clock {
 public:
  double Now() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  std::chrono::system_clock::time_point WallNow() const override {
    return std::chrono::system_clock::now();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Starts at the real wall-clock time and advances only through Advance.
class ManualClock final : public Clock {
 public:
  ManualClock() : wallStart_(std::chrono::system_clock::now()) {}
  explicit ManualClock(std::chrono::system_clock::time_point wallStart) : wallStart_(wallStart) {}
  double Now() const override { return now_; }
  std::chrono::system_clock::time_point WallNow() const override {
    return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                            std::chrono::duration<double>(now_));
  }
  void Advance(double seconds) { now_ += seconds; }

 private:
  std::chrono::system_clock::time_point wallStart_;
  double now_ = 0;
};

}  // namespace engine
