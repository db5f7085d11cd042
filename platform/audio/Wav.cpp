/*
 * Turns the bytes of a WAV file into mono 16-bit samples, turns such samples back into a file, and
 * changes their rate. ReadWav walks the chunks, keeps what the format chunk says and converts the
 * first data chunk through SampleAt, which brings each sample width to one scale so that channels
 * can be averaged. WriteWav builds a fixed header and appends the samples low byte first. No state
 * is kept between calls.
 */
#include "platform/audio/Wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

// The top byte is made unsigned before its shift, because a set high bit moved up by 24 would run
// into the sign of an int.
std::uint32_t Le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

bool Fail(std::string* error, const char* reason) {
  if (error) *error = reason;
  return false;
}

void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}
void Put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

// One sample of a frame as a value in -1..1.
double SampleAt(const unsigned char* p, int format, int bits) {
  // The bytes are copied into the float because p need not be aligned for one. NaN and infinity
  // become silence, so they cannot spoil the channel sum.
  if (format == 3) {
    float f;
    std::memcpy(&f, p, 4);
    return std::isfinite(f) ? std::clamp(static_cast<double>(f), -1.0, 1.0) : 0.0;
  }
  switch (bits) {
    case 8:
      // Samples of 8 bits are unsigned with silence at 128, while the wider ones are signed: 0
      // gives -1 and 255 gives about 0.99.
      return (p[0] - 128) / 128.0;
    case 16:
      return static_cast<std::int16_t>(Le16(p)) / 32768.0;
    case 24: {
      std::int32_t v = p[0] | p[1] << 8 | p[2] << 16;
      // Extends the sign of a 24-bit value by hand: the bytes FF FF FF read as 16777215, and
      // taking away 16777216 leaves -1.
      if (v & 0x800000) v -= 0x1000000;
      return v / 8388608.0;
    }
    default:
      return static_cast<std::int32_t>(Le32(p)) / 2147483648.0;
  }
}

}  // namespace

// `out` is touched only after the last check has passed, so a refused file leaves it as it was.
// Chunks other than the format and the data are stepped over.
bool ReadWav(std::string_view bytes, MonoSound& out, std::string* error, double maxSeconds) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t size = bytes.size();
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
    return Fail(error, "not a WAV file");
  int format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  bool haveFormat = false;
  size_t pos = 12;
  while (pos + 8 <= size) {
    const unsigned char* chunk = data + pos;
    std::uint32_t length = Le32(chunk + 4);
    size_t body = pos + 8;
    bool isData = std::memcmp(chunk, "data", 4) == 0;
    // Some writers leave the data length unset (0 or all ones) while streaming; the rest of
    // the file is the data then.
    if (isData && (length == 0 || length == 0xFFFFFFFF))
      length = static_cast<std::uint32_t>(std::min<size_t>(size - body, 0xFFFFFFFE));
    // The loop condition keeps body within size, so the subtraction cannot wrap, whereas body +
    // length could where size_t is 32 bits.
    if (length > size - body) return Fail(error, "the WAV file is cut short");
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (length < 16) return Fail(error, "the WAV file's format is unreadable");
      format = Le16(data + body);
      channels = Le16(data + body + 2);
      rate = Le32(data + body + 4);
      bits = Le16(data + body + 14);
      // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format's first two bytes.
      if (format == 0xFFFE && length >= 40) format = Le16(data + body + 24);
      haveFormat = true;
    } else if (isData) {
      if (!haveFormat) return Fail(error, "the WAV file has no format before its data");
      bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
      bool floats = format == 3 && bits == 32;
      if (!pcm && !floats) return Fail(error, "only PCM and float WAV files can be read");
      // The lower bounds also keep the divisions below from dividing by zero.
      if (channels < 1 || channels > 16 || rate < 1000 || rate > 384000)
        return Fail(error, "the WAV file's format is unreadable");
      size_t frameBytes = static_cast<size_t>(channels) * (bits / 8);
      // A partial frame at the end is dropped: 10 bytes of 16-bit stereo make 2 frames.
      size_t frames = length / frameBytes;
      if (static_cast<double>(frames) / rate > maxSeconds)
        return Fail(error, "the sound is too long");
      out.sampleRate = static_cast<int>(rate);
      out.samples.resize(frames);
      const unsigned char* p = data + body;
      for (size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (int c = 0; c < channels; ++c, p += bits / 8) sum += SampleAt(p, format, bits);
        // The upper limit is one step below 1, since 1.0 * 32768 would not fit in an int16.
        double v = std::clamp(sum / channels, -1.0, 32767.0 / 32768.0);
        out.samples[f] = static_cast<std::int16_t>(std::lround(v * 32768.0));
      }
      return true;
    }
    // Chunks start at even offsets, so an odd length is followed by a pad byte: a body of 5 bytes
    // moves pos on by 6.
    pos = body + length + (length & 1);
  }
  return Fail(error, "the WAV file has no sound data");
}

std::string WriteWav(const MonoSound& sound) {
  std::string out;
  std::uint32_t dataBytes = static_cast<std::uint32_t>(sound.samples.size() * 2);
  out.reserve(44 + dataBytes);
  out += "RIFF";
  // The RIFF size leaves out its own 8 leading bytes, so it is the 44-byte header less 8, plus the
  // data. 16000 samples give 32036.
  Put32(out, 36 + dataBytes);
  out += "WAVEfmt ";
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, 1);
  Put32(out, static_cast<std::uint32_t>(sound.sampleRate));
  Put32(out, static_cast<std::uint32_t>(sound.sampleRate) * 2);
  Put16(out, 2);
  Put16(out, 16);
  out += "data";
  Put32(out, dataBytes);
  for (std::int16_t s : sound.samples) Put16(out, static_cast<std::uint16_t>(s));
  return out;
}

MonoSound Resample(const MonoSound& sound, int sampleRate) {
  if (sound.sampleRate == sampleRate || sound.samples.empty() || sound.sampleRate <= 0 ||
      sampleRate <= 0) {
    MonoSound same = sound;
    // Empty sound takes the new rate, as there is nothing to convert; with a rate of zero or less
    // the sound comes back unchanged.
    if (sampleRate > 0 && same.samples.empty()) same.sampleRate = sampleRate;
    return same;
  }
  MonoSound out;
  out.sampleRate = sampleRate;
  // Input samples per output sample: 48000 to 16000 Hz gives 3, 8000 to 16000 Hz gives 0.5.
  double step = static_cast<double>(sound.sampleRate) / sampleRate;
  size_t count = static_cast<size_t>(sound.samples.size() / step);
  out.samples.resize(count);
  const size_t last = sound.samples.size() - 1;
  for (size_t i = 0; i < count; ++i) {
    double at = i * step;
    size_t k = std::min(static_cast<size_t>(at), last);
    double frac = at - k;
    // Past the last input sample there is no right-hand neighbour, so the last one is held.
    // Doubling the rate of 4 samples ends at position 3.5, which yields sample 3.
    double a = sound.samples[k], b = sound.samples[std::min(k + 1, last)];
    out.samples[i] = static_cast<std::int16_t>(std::lround(a + (b - a) * frac));
  }
  return out;
}

}  // namespace platform
