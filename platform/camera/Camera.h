#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/Texture.h"

namespace platform {

struct CameraResolution {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const CameraResolution&) const = default;
};

// One capture device as the platform lists it.
struct CameraDevice {
  std::string name;  // what Open takes
  bool isFrontFacing = false;
  std::vector<CameraResolution> availableResolutions;  // in the device's order
};

// A live capture stream: frames are taken on a capture thread of its own and the newest one is
// handed to `Texture()` on the main thread by Update(), called once per frame. Main thread only
// (apart from its own thread).
class CameraStream {
 public:
  virtual ~CameraStream() = default;

  const std::string& DeviceName() const { return deviceName_; }
  // The size asked for when the stream was made; 0 × 0 asks for the device's default size.
  int RequestedWidth() const { return requestedWidth_; }
  int RequestedHeight() const { return requestedHeight_; }

  // Starts capturing. False (with a reason) when the device cannot be opened or set up; the
  // stream is then not playing.
  virtual bool Play(std::string* error = nullptr) = 0;
  // Stops capturing and gives the device back; quick, and safe to call more than once.
  virtual void Stop() = 0;
  virtual bool IsPlaying() const = 0;

  // Moves the newest frame, if one came since the last call, into Texture(). Returns true when
  // it did.
  virtual bool Update() = 0;
  // The current frame (empty until the first frame arrived); shown by the preview surface.
  const std::shared_ptr<platform::Texture>& Texture() const { return texture_; }
  // The current frame's size; 0 × 0 before the first frame.
  int Width() const { return texture_->Width(); }
  int Height() const { return texture_->Height(); }
  // Frames handed to Texture() so far.
  uint64_t FrameCount() const { return frames_; }

 protected:
  CameraStream(std::string deviceName, int width, int height)
      : deviceName_(std::move(deviceName)), requestedWidth_(width), requestedHeight_(height) {}

  std::shared_ptr<platform::Texture> texture_ = std::make_shared<platform::Texture>();
  uint64_t frames_ = 0;

 private:
  std::string deviceName_;
  int requestedWidth_;
  int requestedHeight_;
};

// The capture devices of the machine (or the built-in ones a setting describes).
class Camera {
 public:
  virtual ~Camera() = default;
  // The devices in the platform's order; may be empty.
  virtual std::vector<CameraDevice> Devices() = 0;
  // A stream for the device named `name`, asking for `width` × `height` (0 × 0: the device's
  // default). Not started. Null when no such device is listed.
  virtual std::unique_ptr<CameraStream> Open(const std::string& name, int width, int height) = 0;
  // Streams made by this camera that are playing now.
  virtual int PlayingStreams() const = 0;
};

// The machine's video capture devices through V4L2 (libv4l2, which converts MJPEG, YUYV and
// the rest to RGB). Devices are named by their path ("/dev/video0"). V4L2 has no facing flag:
// the devices whose path or card name is in `frontFacing` count as front-facing.
std::unique_ptr<Camera> MakeV4l2Camera(std::vector<std::string> frontFacing = {});

// Built-in cameras for machines without one and for tests, described by `spec`: entries
// separated by ";", each "NAME,front|back,WxH WxH ...,SOURCE" where SOURCE is "pattern" (a
// moving test pattern) or "file:PATH" (a PNG or JPEG, scaled to the size asked for). They
// stream through the same capture thread and hand-over as the real devices. Returns null with
// a reason in `error` for a spec it cannot read.
std::unique_ptr<Camera> MakeBuiltInCameras(const std::string& spec, std::string* error = nullptr);

}  // namespace platform
