#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The system clipboard.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void SetText(const std::string& text) = 0;
  virtual std::string GetText() = 0;
  // Puts a PNG picture on the clipboard in place of what was there; false where the clipboard
  // takes text only.
  virtual bool SetImage(const std::string& png) {
    (void)png;
    return false;
  }
};

// A clipboard that lives in the process (headless runs, tests).
class MemoryClipboard final : public Clipboard {
 public:
  void SetText(const std::string& text) override {
    text_ = text;
    image_.clear();
  }
  std::string GetText() override { return text_; }
  bool SetImage(const std::string& png) override {
    image_ = png;
    text_.clear();
    return true;
  }
  // The PNG picture put on it last, empty once text took its place.
  const std::string& Image() const { return image_; }

 private:
  std::string text_;
  std::string image_;
};

// Whether the device has a network beyond loopback.
class Reachability {
 public:
  virtual ~Reachability() = default;
  virtual bool IsReachable() = 0;
};

// Opens an address (web page, mail composer) with the system's handler.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Returns false when no handler could be started.
  virtual bool Open(const std::string& url) = 0;
};

// Plays sound files and sound made in memory. Voices are identified by the number Play and
// PlaySamples return; -1 means nothing is played.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual int Play(const std::string& path, float volume, bool loop) = 0;
  virtual void Stop(int voice) = 0;
  // Plays mono 16-bit samples at `sampleRate` Hz once. An output that cannot returns -1.
  virtual int PlaySamples(const std::vector<std::int16_t>& /*samples*/, int /*sampleRate*/,
                          float /*volume*/) {
    return -1;
  }
  // Whether the voice is still sounding.
  virtual bool IsPlaying(int /*voice*/) const { return false; }
};

}  // namespace platform
