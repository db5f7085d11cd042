/*
 * Runs a FrameSource on a thread of its own and passes its newest frame to the main thread. Play
 * opens the source before starting the thread, Capture fills a one-frame mailbox, and Update
 * empties it into the texture. The mutex guards the mailbox, its size and fresh_.
 */
#include "platform/camera/ThreadedStream.h"

namespace platform {

ThreadedStream::ThreadedStream(std::string deviceName, int width, int height,
                               std::unique_ptr<FrameSource> source,
                               std::shared_ptr<std::atomic<int>> playing)
    : CameraStream(std::move(deviceName), width, height),
      source_(std::move(source)),
      playing_(std::move(playing)) {}

// The thread uses this object, so it must be joined before the members go.
ThreadedStream::~ThreadedStream() { Stop(); }

bool ThreadedStream::Play(std::string* error) {
  if (running_) return true;
  if (!source_->Open(RequestedWidth(), RequestedHeight(), error)) return false;
  stop_ = false;
  running_ = true;
  ++*playing_;
  thread_ = std::thread([this] { Capture(); });
  return true;
}

void ThreadedStream::Stop() {
  if (!running_) return;
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  // Closed only after the join, since Next may be using the source until then.
  source_->Close();
  running_ = false;
  --*playing_;
  std::lock_guard lock(mutex_);
  fresh_ = false;
  mailbox_.clear();
}

void ThreadedStream::Capture() {
  std::vector<uint8_t> frame;
  while (!stop_) {
    int width = 0, height = 0;
    if (!source_->Next(frame, width, height)) continue;
    std::lock_guard lock(mutex_);
    // An older frame nobody took is simply replaced.
    mailbox_.swap(frame);
    mailboxWidth_ = width;
    mailboxHeight_ = height;
    fresh_ = true;
  }
}

bool ThreadedStream::Update() {
  std::vector<uint8_t> frame;
  int width = 0, height = 0;
  {
    std::lock_guard lock(mutex_);
    if (!fresh_) return false;
    frame.swap(mailbox_);
    width = mailboxWidth_;
    height = mailboxHeight_;
    fresh_ = false;
  }
  // Done outside the lock, so the capture thread never waits for the texture.
  texture_->Assign(width, height, std::move(frame));
  ++frames_;
  return true;
}

}  // namespace platform
