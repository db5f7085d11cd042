#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/camera/Camera.h"

namespace platform {

// Where a stream's frames come from. Open and Close run on the main thread (from Play and
// Stop); Next runs on the capture thread.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Takes the device and sets it up for `width` × `height` (0 × 0: its default size).
  virtual bool Open(int width, int height, std::string* error) = 0;
  // Waits a short while (at most about 0.1 s) for the next frame. True with the frame in
  // `rgba` (RGBA, `width` × `height`); false when none came in that time.
  virtual bool Next(std::vector<uint8_t>& rgba, int& width, int& height) = 0;
  virtual void Close() = 0;
};

// The stream every camera uses: a capture thread pulls frames from a FrameSource and keeps the
// newest in a mailbox; Update hands it to the texture on the main thread.
class ThreadedStream : public CameraStream {
 public:
  ThreadedStream(std::string deviceName, int width, int height, std::unique_ptr<FrameSource> source,
                 std::shared_ptr<std::atomic<int>> playing);
  ~ThreadedStream() override;

  bool Play(std::string* error = nullptr) override;
  void Stop() override;
  bool IsPlaying() const override { return running_; }
  bool Update() override;

 private:
  void Capture();

  std::unique_ptr<FrameSource> source_;
  std::shared_ptr<std::atomic<int>> playing_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  bool running_ = false;

  std::mutex mutex_;
  std::vector<uint8_t> mailbox_;
  int mailboxWidth_ = 0;
  int mailboxHeight_ = 0;
  bool fresh_ = false;
};

}  // namespace platform
