// Cameras without hardware: a moving test pattern and a picture file, described by a setting.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/camera/Camera.h"
#include "platform/camera/ThreadedStream.h"
#include "platform/image/ImageCodec.h"

namespace platform {
namespace {

// About 30 frames a second.
constexpr auto kFramePeriod = std::chrono::milliseconds(33);
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 720;
// Sizes a built-in camera takes; larger ones are refused, as a device would.
constexpr int kMaxSide = 4096;

std::string Trim(std::string s) {
  // Text made only of blanks has no first character to keep; the test on a returns an empty string
  // before the length is used.
  size_t a = s.find_first_not_of(" \t");
  size_t b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Waits out the rest of a frame period, in short steps so that a stop is not held up.
class Pacer {
 public:
  void Wait() {
    auto due = last_ + kFramePeriod;
    auto now = std::chrono::steady_clock::now();
    // The sleep is at most one period, which also limits how long a stop has to wait for the
    // capture thread to come back.
    if (due > now)
      std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(due - now, kFramePeriod));
    // The clock is read again after the sleep, so a late frame moves the following ones back and
    // no burst of frames makes up for it.
    last_ = std::chrono::steady_clock::now();
  }

 private:
  std::chrono::steady_clock::time_point last_{};
};

// Colour bars with a white square crossing them, one step a frame.
class PatternSource : public FrameSource {
 public:
  bool Open(int width, int height, std::string* error) override {
    if (width > kMaxSide || height > kMaxSide || width < 0 || height < 0) {
      if (error) *error = "unsupported size";
      return false;
    }
    // The size is taken as a pair: if either side is 0, both defaults are used.
    width_ = width > 0 && height > 0 ? width : kDefaultWidth;
    height_ = width > 0 && height > 0 ? height : kDefaultHeight;
    // Starting again from frame 0 puts the square back at the left edge and lets the first frame
    // come without a wait.
    frame_ = 0;
    return true;
  }
  bool Next(std::vector<uint8_t>& rgba, int& width, int& height) override {
    if (frame_ > 0) pacer_.Wait();
    static constexpr uint8_t kBars[7][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235},
                                            {16, 235, 16},   {235, 16, 235}, {235, 16, 16},
                                            {16, 16, 235}};
    // The buffer comes back from the stream after a swap and may be empty or hold an old frame, so
    // it is sized here and each pixel is written again.
    rgba.resize(static_cast<size_t>(width_) * height_ * 4);
    // The square is a fifth of the shorter side, but at least 8 pixels. span is the distance its
    // left edge can travel, kept at 1 or more because it goes into the modulus below.
    const int side = std::max(8, std::min(width_, height_) / 5);
    const int span = std::max(1, width_ - side);
    // The position runs to twice the span and is folded back, so the square bounces instead of
    // jumping. At 1280 × 720 the side is 144 and the span 1136: frame 142 puts left at 1136, the
    // right edge, and frame 143 gives 2272 - 1144 = 1128.
    const int boxX = static_cast<int>((frame_ * 8) % (2 * span));
    const int left = boxX < span ? boxX : 2 * span - boxX;
    const int top = (height_ - side) / 2;
    uint8_t* p = rgba.data();
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x, p += 4) {
        const bool inBox = x >= left && x < left + side && y >= top && y < top + side;
        // Splits the width into seven bars by integer division: at 1280 pixels x = 182 is still
        // bar 0, and x = 183 starts bar 1.
        const uint8_t* bar = kBars[std::min(6, x * 7 / width_)];
        p[0] = inBox ? 255 : bar[0];
        p[1] = inBox ? 255 : bar[1];
        p[2] = inBox ? 255 : bar[2];
        p[3] = 255;
      }
    }
    width = width_;
    height = height_;
    ++frame_;
    return true;
  }
  void Close() override {}

 private:
  int width_ = 0, height_ = 0;
  uint64_t frame_ = 0;
  Pacer pacer_;
};

// The picture of a file, scaled to cover the size asked for (cropped to it, centred).
class FileSource : public FrameSource {
 public:
  explicit FileSource(std::string path) : path_(std::move(path)) {}

  bool Open(int width, int height, std::string* error) override {
    if (width > kMaxSide || height > kMaxSide || width < 0 || height < 0) {
      if (error) *error = "unsupported size";
      return false;
    }
    Texture picture;
    // Decoding and scaling happen once, here on the main thread, so that Next has only to copy. A
    // missing or unreadable picture therefore makes Play fail.
    if (!DecodeImageFile(path_, picture, error)) return false;
    // Without a full size the picture's own is used, which makes the scale 1 and crops nothing.
    if (width <= 0 || height <= 0) {
      width = picture.Width();
      height = picture.Height();
    }
    frame_.assign(static_cast<size_t>(width) * height * 4, 0);
    // The larger ratio makes the picture fill both sides, and the offsets cut the surplus equally
    // from both ends. A 1000 × 1000 picture asked for at 1280 × 720 is scaled by 1.28 to 1280 ×
    // 1280 and loses 280 rows at the top and at the bottom.
    const float scale = std::max(static_cast<float>(width) / picture.Width(),
                                 static_cast<float>(height) / picture.Height());
    const float offsetX = (picture.Width() * scale - width) / 2;
    const float offsetY = (picture.Height() * scale - height) / 2;
    uint8_t* p = frame_.data();
    // Each output pixel takes the source pixel under its centre, hence the 0.5. In the example
    // above row 0 reads source row 280.5 / 1.28 = 219. The clamp catches rounding at the edges.
    for (int y = 0; y < height; ++y) {
      const int sy =
          std::clamp(static_cast<int>((y + offsetY + 0.5f) / scale), 0, picture.Height() - 1);
      for (int x = 0; x < width; ++x, p += 4) {
        const int sx =
            std::clamp(static_cast<int>((x + offsetX + 0.5f) / scale), 0, picture.Width() - 1);
        const auto c = picture.At(sx, sy);
        std::copy(c.begin(), c.end(), p);
      }
    }
    width_ = width;
    height_ = height;
    sent_ = false;
    return true;
  }
  bool Next(std::vector<uint8_t>& rgba, int& width, int& height) override {
    if (sent_) pacer_.Wait();
    sent_ = true;
    // This has to be a copy: the stream swaps the buffer away, and frame_ is needed again for the
    // next frame.
    rgba = frame_;
    width = width_;
    height = height_;
    return true;
  }
  void Close() override {}

 private:
  std::string path_;
  std::vector<uint8_t> frame_;
  int width_ = 0, height_ = 0;
  bool sent_ = false;
  Pacer pacer_;
};

// A device as listed, together with where its frames come from. MakeBuiltInCameras has already
// checked the source and removed the "file:" prefix.
struct BuiltInDevice {
  CameraDevice device;
  std::string source;  // "pattern" or a file path
};

// Holds the parsed list and makes a stream for a name in it. The streams made here share the
// playing_ counter, which each raises in Play and lowers in Stop.
class BuiltInCameras : public Camera {
 public:
  explicit BuiltInCameras(std::vector<BuiltInDevice> devices) : devices_(std::move(devices)) {}

  std::vector<CameraDevice> Devices() override {
    std::vector<CameraDevice> out;
    for (const auto& d : devices_) out.push_back(d.device);
    return out;
  }

  std::unique_ptr<CameraStream> Open(const std::string& name, int width, int height) override {
    for (const auto& d : devices_) {
      // With duplicate names the first entry is the one opened.
      if (d.device.name != name) continue;
      std::unique_ptr<FrameSource> source;
      if (d.source == "pattern")
        source = std::make_unique<PatternSource>();
      else
        source = std::make_unique<FileSource>(d.source);
      // The size is passed on without being compared with availableResolutions; the source decides
      // in its own Open, which runs at Play.
      return std::make_unique<ThreadedStream>(name, width, height, std::move(source), playing_);
    }
    return nullptr;
  }

  int PlayingStreams() const override { return *playing_; }

 private:
  std::vector<BuiltInDevice> devices_;
  // Shared ownership keeps the counter alive for streams that outlast this camera.
  std::shared_ptr<std::atomic<int>> playing_ = std::make_shared<std::atomic<int>>(0);
};

// Reads sizes such as "640x480 1280x720". Text with no sizes is accepted and adds nothing. On
// failure `out` may already hold the sizes before the bad one, so the caller must discard it.
bool ParseResolutions(const std::string& text, std::vector<CameraResolution>& out) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    size_t end = text.find(' ', i);
    std::string item = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    i = end == std::string::npos ? text.size() : end;
    size_t x = item.find('x');
    if (x == std::string::npos) return false;
    try {
      size_t used = 0;
      int w = std::stoi(item.substr(0, x), &used);
      // stoi stops at the first character it cannot use, so the count it reports is compared with
      // the full length: "640x480p" uses 3 of 4 characters after the x and is refused.
      if (used != x) return false;
      int h = std::stoi(item.substr(x + 1), &used);
      if (used != item.size() - x - 1 || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return false;
      out.push_back({w, h});
    } catch (...) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Builds the device list entry by entry; one bad entry refuses the whole spec. Blank entries are
// skipped, so a trailing ";" does no harm and an empty spec gives a camera with no devices.
std::unique_ptr<Camera> MakeBuiltInCameras(const std::string& spec, std::string* error) {
  std::vector<BuiltInDevice> devices;
  size_t start = 0;
  while (start <= spec.size()) {
    size_t end = spec.find(';', start);
    std::string entry =
        Trim(spec.substr(start, end == std::string::npos ? std::string::npos : end - start));
    // Going one past the end after the last entry is what ends the loop, because start ==
    // spec.size() still counts as an entry, an empty one.
    start = end == std::string::npos ? spec.size() + 1 : end + 1;
    if (entry.empty()) continue;
    auto fail = [&](const std::string& why) -> std::unique_ptr<Camera> {
      if (error) *error = "camera \"" + entry + "\": " + why;
      return nullptr;
    };
    size_t c1 = entry.find(',');
    // A missing comma is carried along as npos, so testing c3 covers all three. In
    // "cam,front,640x480,pattern" they are at 3, 9 and 17. Later commas belong to the source, so a
    // path may contain them, but not a ";".
    size_t c2 = c1 == std::string::npos ? c1 : entry.find(',', c1 + 1);
    size_t c3 = c2 == std::string::npos ? c2 : entry.find(',', c2 + 1);
    if (c3 == std::string::npos) return fail("expected NAME,front|back,SIZES,SOURCE");
    BuiltInDevice d;
    d.device.name = Trim(entry.substr(0, c1));
    std::string facing = Trim(entry.substr(c1 + 1, c2 - c1 - 1));
    std::string sizes = Trim(entry.substr(c2 + 1, c3 - c2 - 1));
    std::string source = Trim(entry.substr(c3 + 1));
    if (d.device.name.empty()) return fail("no name");
    if (facing != "front" && facing != "back") return fail("facing must be front or back");
    d.device.isFrontFacing = facing == "front";
    if (!ParseResolutions(sizes, d.device.availableResolutions))
      return fail("sizes must be WIDTHxHEIGHT separated by spaces");
    if (source == "pattern") {
      d.source = source;
    } else if (source.rfind("file:", 0) == 0 && source.size() > 5) {
      d.source = source.substr(5);
    } else {
      return fail("source must be pattern or file:PATH");
    }
    devices.push_back(std::move(d));
  }
  return std::make_unique<BuiltInCameras>(std::move(devices));
}

}  // namespace platform
