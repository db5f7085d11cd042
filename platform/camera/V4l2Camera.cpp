// The machine's capture devices through V4L2. libv4l2 stands between us and the driver and
// converts whatever the device sends (MJPEG, YUYV, ...) to RGB24.
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/select.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/camera/Camera.h"
#include "platform/camera/ThreadedStream.h"

namespace platform {
namespace {

// How many buffers are asked for; the driver may grant another number.
constexpr int kBufferCount = 4;
// Bounds the memory one frame can take: 8192 × 8192 in RGBA is 256 MiB.
constexpr int kMaxSide = 8192;

// Repeats a call that a signal interrupted. Other failures go back to the caller with errno still
// set for Reason.
int Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = v4l2_ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

// Reads errno as it stands, so it must be called straight after the failure, before another call
// can change it.
std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Whether the device at `path` captures video, and its card name.
bool Probe(const std::string& path, std::string* card, std::vector<CameraResolution>* sizes) {
  // Opened without blocking, as capturing does later; a device that cannot be opened counts as no
  // camera.
  int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0) return false;
  v4l2_capability cap{};
  bool ok = Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
  // One piece of hardware can have several device nodes. capabilities then describes all of them
  // together and device_caps only the node that was opened, so the latter is preferred when the
  // driver fills it in.
  uint32_t caps =
      ok && (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  // Streaming is required as well, because V4l2Source takes its frames from mapped buffers.
  ok = ok && (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
  if (ok) {
    *card = reinterpret_cast<const char*>(cap.card);
    for (uint32_t f = 0;; ++f) {
      v4l2_fmtdesc format{};
      format.index = f;
      format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      // The driver refuses the first index past its list, which is how both loops end.
      if (Ioctl(fd, VIDIOC_ENUM_FMT, &format) != 0) break;
      for (uint32_t s = 0;; ++s) {
        v4l2_frmsizeenum size{};
        size.index = s;
        size.pixel_format = format.pixelformat;
        // Drivers that report a range of sizes instead of single ones add nothing, so a camera can
        // be listed with no resolutions.
        if (Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0 ||
            size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
          break;
        CameraResolution r{static_cast<int32_t>(size.discrete.width),
                           static_cast<int32_t>(size.discrete.height)};
        // Several pixel formats often offer the same size; it is kept once, at its first place.
        if (std::find(sizes->begin(), sizes->end(), r) == sizes->end()) sizes->push_back(r);
      }
    }
  }
  v4l2_close(fd);
  return ok;
}

// Captures RGB24 frames through buffers shared with the driver. Open sets the format, maps the
// buffers, queues them and starts the stream; Next takes one filled buffer, copies it and queues
// it again; Close undoes whatever part of Open was reached.
class V4l2Source : public FrameSource {
 public:
  explicit V4l2Source(std::string path) : path_(std::move(path)) {}
  ~V4l2Source() override { Close(); }

  bool Open(int width, int height, std::string* error) override {
    // The reason is put together before Close runs, so the calls that clean up cannot change the
    // errno it reports.
    auto fail = [&](std::string why) {
      if (error) *error = path_ + ": " + why;
      Close();
      return false;
    };
    fd_ = v4l2_open(path_.c_str(), O_RDWR | O_NONBLOCK);
    if (fd_ < 0) return fail(Reason("open"));
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Starts from the device's current format, so that when no size is asked for its present one
    // is kept.
    if (Ioctl(fd_, VIDIOC_G_FMT, &format) != 0) return fail(Reason("VIDIOC_G_FMT"));
    if (width > 0 && height > 0) {
      format.fmt.pix.width = static_cast<uint32_t>(width);
      format.fmt.pix.height = static_cast<uint32_t>(height);
    }
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    if (Ioctl(fd_, VIDIOC_S_FMT, &format) != 0) return fail(Reason("VIDIOC_S_FMT"));
    // The driver may answer a format request with something else it supports and still report
    // success, so the reply has to be checked.
    if (format.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24)
      return fail("the device gives no RGB frames");
    // The size also comes from the reply: a device may pick a nearby one, and frames then differ
    // from the size asked for.
    width_ = static_cast<int>(format.fmt.pix.width);
    height_ = static_cast<int>(format.fmt.pix.height);
    // Rows may be padded, so the stride can exceed the pixels. When the driver reports less than a
    // full row, width * 3 is used: 640 pixels need 1920 bytes.
    stride_ = static_cast<int>(std::max(format.fmt.pix.bytesperline, format.fmt.pix.width * 3));
    if (width_ <= 0 || height_ <= 0 || width_ > kMaxSide || height_ > kMaxSide)
      return fail("unusable frame size");

    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(fd_, VIDIOC_REQBUFS, &request) != 0 || request.count == 0)
      return fail(Reason("VIDIOC_REQBUFS"));
    // Goes by the count the driver returned. Each buffer is mapped and then queued, since the
    // driver fills only queued buffers.
    for (uint32_t i = 0; i < request.count; ++i) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = i;
      if (Ioctl(fd_, VIDIOC_QUERYBUF, &buffer) != 0) return fail(Reason("VIDIOC_QUERYBUF"));
      void* start = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                              buffer.m.offset);
      if (start == MAP_FAILED) return fail(Reason("mmap"));
      // Recorded before the queue call, so that Close unmaps this buffer too if queueing fails.
      maps_.push_back({start, buffer.length});
      if (Ioctl(fd_, VIDIOC_QBUF, &buffer) != 0) return fail(Reason("VIDIOC_QBUF"));
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd_, VIDIOC_STREAMON, &type) != 0) return fail(Reason("VIDIOC_STREAMON"));
    streaming_ = true;
    return true;
  }

  bool Next(std::vector<uint8_t>& rgba, int& width, int& height) override {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd_, &set);
    // Waits at most 0.1 s, so that the capture loop gets to check for a stop even when the device
    // sends nothing.
    timeval wait{0, 100000};
    if (select(fd_ + 1, &set, nullptr, nullptr, &wait) <= 0) return false;
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(fd_, VIDIOC_DQBUF, &buffer) != 0) return false;
    // Drops short frames. The last row needs only its pixels and not its padding: 640 × 480 with a
    // stride of 2048 needs 2048 * 479 + 1920 = 982912 bytes.
    bool ok = buffer.index < maps_.size() &&
              buffer.bytesused >= static_cast<uint32_t>(stride_) * (height_ - 1) + width_ * 3;
    if (ok) {
      rgba.resize(static_cast<size_t>(width_) * height_ * 4);
      const auto* from = static_cast<const uint8_t*>(maps_[buffer.index].start);
      uint8_t* to = rgba.data();
      for (int y = 0; y < height_; ++y) {
        // Each row is found from the stride, which skips any padding, while the output is packed
        // with opaque alpha added.
        const uint8_t* row = from + static_cast<size_t>(y) * stride_;
        for (int x = 0; x < width_; ++x, to += 4, row += 3) {
          to[0] = row[0];
          to[1] = row[1];
          to[2] = row[2];
          to[3] = 255;
        }
      }
      width = width_;
      height = height_;
    }
    // Given back even when the frame was dropped; otherwise the driver would run out of buffers to
    // fill.
    Ioctl(fd_, VIDIOC_QBUF, &buffer);
    return ok;
  }

  void Close() override {
    // Makes a second call harmless: a stream's Stop closes the source, and the destructor does so
    // again.
    if (fd_ < 0) return;
    // The stream is stopped first so that the driver no longer writes to the buffers, then they
    // are unmapped, and the descriptor goes last. A failed Open may get here with streaming_ still
    // false.
    if (streaming_) {
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      Ioctl(fd_, VIDIOC_STREAMOFF, &type);
      streaming_ = false;
    }
    for (const auto& map : maps_) v4l2_munmap(map.start, map.length);
    maps_.clear();
    v4l2_close(fd_);
    fd_ = -1;
  }

 private:
  struct Map {
    void* start;
    size_t length;
  };
  std::string path_;
  int fd_ = -1;
  bool streaming_ = false;
  int width_ = 0, height_ = 0, stride_ = 0;
  std::vector<Map> maps_;
};

// Lists the machine's video nodes and makes streams for them. The list is not kept: each call to
// Devices scans and probes again, so cameras plugged in later are found.
class V4l2Camera : public Camera {
 public:
  explicit V4l2Camera(std::vector<std::string> frontFacing)
      : frontFacing_(std::move(frontFacing)) {}

  std::vector<CameraDevice> Devices() override {
    std::vector<std::string> paths;
    std::error_code ec;
    // With the error code given, a /dev that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("video", 0) == 0) paths.push_back(entry.path().string());
    }
    // /dev/video2 before /dev/video10.
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
      // The paths share one prefix, so a shorter path means a smaller number, and equal lengths
      // compare digit by digit.
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<CameraDevice> devices;
    for (const auto& path : paths) {
      CameraDevice device;
      std::string card;
      // Leaves out nodes that cannot be opened, do not capture video or cannot stream.
      if (!Probe(path, &card, &device.availableResolutions)) continue;
      device.name = path;
      device.isFrontFacing =
          std::find(frontFacing_.begin(), frontFacing_.end(), path) != frontFacing_.end() ||
          std::find(frontFacing_.begin(), frontFacing_.end(), card) != frontFacing_.end();
      devices.push_back(std::move(device));
    }
    return devices;
  }

  std::unique_ptr<CameraStream> Open(const std::string& name, int width, int height) override {
    // Only the form of the name is checked here. The device is first opened by Play, which reports
    // the reason if that fails.
    if (name.rfind("/dev/video", 0) != 0) return nullptr;
    return std::make_unique<ThreadedStream>(name, width, height, std::make_unique<V4l2Source>(name),
                                            playing_);
  }

  int PlayingStreams() const override { return *playing_; }

 private:
  std::vector<std::string> frontFacing_;
  // Held jointly with the streams, which count themselves in and out and may outlive this object.
  std::shared_ptr<std::atomic<int>> playing_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace

std::unique_ptr<Camera> MakeV4l2Camera(std::vector<std::string> frontFacing) {
  return std::make_unique<V4l2Camera>(std::move(frontFacing));
}

}  // namespace platform
