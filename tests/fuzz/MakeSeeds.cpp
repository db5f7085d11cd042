// Writes the fuzz targets' starting inputs into OUT/<target>/: small valid and nearly valid
// inputs of each reader, made with the project's own writers where it has them.
//   tulvor_fuzz_seeds OUT
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio/Wav.h"
#include "platform/image/ImageCodec.h"
#include "platform/image/Texture.h"
#include "platform/json/ConversationJson.h"

namespace {

namespace fs = std::filesystem;

// Files are named seed0, seed1 and so on by list position, so another run overwrites them in
// place. Binary mode keeps line ends and zero bytes exactly as given.
void Write(const fs::path& folder, const std::vector<std::string>& seeds) {
  fs::create_directories(folder);
  for (std::size_t i = 0; i < seeds.size(); ++i)
    std::ofstream(folder / ("seed" + std::to_string(i)), std::ios::binary) << seeds[i];
}

std::string Wav(int sampleRate, int samples) {
  platform::MonoSound sound;
  sound.sampleRate = sampleRate;
  // The cast wraps into a sawtooth over the 16-bit range: sample 82 is 32554, and sample 83, 32951
  // before the cast, becomes -32585.
  for (int i = 0; i < samples; ++i) sound.samples.push_back(static_cast<std::int16_t>(i * 397));
  return platform::WriteWav(sound);
}

platform::Texture Picture(int width, int height) {
  std::vector<std::uint8_t> rgba;
  // Four bytes a pixel, in row order. The channels change at different rates and wrap at 256, so
  // red at pixel 7 is 280 - 256 = 24, while alpha stays at 200 to keep the picture partly
  // transparent.
  for (int i = 0; i < width * height; ++i)
    rgba.insert(rgba.end(), {static_cast<std::uint8_t>(i * 40), static_cast<std::uint8_t>(255 - i),
                             static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(200)});
  return platform::Texture(width, height, std::move(rgba));
}

std::string Multipart(const std::string& wav) {
  // Each part opens with this delimiter line, and the last one closes with two more dashes. The
  // body doesn't announce its boundary, so whoever parses it must be told "fuzzboundary"
  // separately.
  std::string b = "--fuzzboundary\r\n";
  std::string body = b + "Content-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-1\r\n" + b +
                     "Content-Disposition: form-data; name=\"language\"\r\n\r\nen\r\n" + b +
                     "Content-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n"
                     "Content-Type: audio/wav\r\n\r\n" +
                     wav + "\r\n--fuzzboundary--\r\n";
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument is taken; otherwise the program ends with 2 before writing anything.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
    return 2;
  }
  fs::path out = argv[1];

  // The leading byte is a separate string because a hex escape takes in every hex digit after it:
  // "\x05data" would read "da" as part of the escape. The second seed mixes CRLF and lone CR line
  // ends.
  Write(
      out / "sse",
      {std::string("\x05") + "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\n"
                             "data: [DONE]\n\n",
       std::string("\x83") + ": comment\r\nevent: x\r\ndata: a\r\ndata: b\r\n\r\nid: 1\rdata:c\r\r",
       std::string("\x01") + "data:" + std::string(100, 'x') + "\n\n"});

  // Beside the project's own output stand a byte order mark, an odd-case key with a number for its
  // content, a UTF-16 start, and a low surrogate left without its partner. The UTF-16 text needs
  // its explicit length, since a plain literal would end at the first zero byte.
  Write(out / "conversation",
        {platform::EncodeConversation({{"system", "Be brief."},
                                       {"user", "Hello \xF0\x9F\x91\x8B \"there\"\n"},
                                       {"assistant", std::nullopt}}),
         "\xEF\xBB\xBF[ {\"role\": \"user\", \"CONTENT\": 42, \"extra\": [1, {\"a\": null}]} ]",
         std::string("\xFF\xFE[\0{\0}\0]\0", 8),
         "[{\"Role\":\"user\",\"Content\":\"\\uD83D\\uDE00\\uDC00\"}]"});

  Write(out / "markdown",
        {"# Title\n\nSome **bold** and _italic_ `code` ~~gone~~ [link](https://x.org \"t\").\n",
         "- [x] done\n- [ ] open\n  1) nested\n\n> quote\n\n```cpp\nint x;\n```\n",
         "| a | b |\n|:--|--:|\n| 1 | &amp; &#233; |\n", "[x](&a_",
         "www.example.org/path?q=1 ![i](p.png)"});

  // An ordinary 10 ms sound, a tiny one, and one with no samples at all.
  Write(out / "wav", {Wav(16000, 160), Wav(8000, 3), Wav(44100, 0)});

  std::string png, pngRgb, jpeg;
  platform::EncodePng(Picture(3, 2), platform::PngChannels::Rgba, png);
  // One pixel wide without alpha, so a row holds just three colour bytes.
  platform::EncodePng(Picture(1, 5), platform::PngChannels::Rgb, pngRgb);
  platform::EncodeJpeg(Picture(8, 8), 80, jpeg);
  Write(out / "image", {png, pngRgb, jpeg});

  // Holds an entity, a comment between two items, and CDATA whose text looks like a tag.
  Write(out / "language_document",
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Language code=\"en\"><AskPlaceholder>Ask "
         "&amp; go</AskPlaceholder><SuggestionsTravel><item>Plan a trip</item><!-- c --><item>"
         "<![CDATA[<b>]]></item></SuggestionsTravel></Language>"});

  // The first reminder is complete and repeats daily; the second leaves out most fields and pairs
  // a huge fire time with a one-second repeat, which strains the time arithmetic.
  Write(out / "reminders",
        {"{\"lastId\":2,\"channels\":[{\"id\":\"TulvorAIChannel\",\"name\":\"Tulvor AI\","
         "\"description\":\"Generic notifications\",\"importance\":4}],\"scheduled\":[{\"id\":1,"
         "\"channel\":\"TulvorAIChannel\",\"title\":\"Ask me anything!\",\"text\":\"t\","
         "\"smallIcon\":\"small\",\"largeIcon\":\"large\",\"fireTime\":1800000000000,"
         "\"repeatSeconds\":86400,\"next\":1800000000000,\"shownAs\":0},{\"id\":2,\"fireTime\":"
         "9200000000000000,\"repeatSeconds\":1,\"next\":-1}],\"displayed\":[3,4]}"});

  std::string jpegBase64Free =
      "{\"requests\":[{\"image\":{\"content\":\"aGVsbG8=\"},\"features\":"
      "[{\"type\":\"TEXT_DETECTION\"}],\"imageContext\":{\"languageHints\":"
      "[\"en\"]}}]}";
  Write(out / "vision_request",
        {jpegBase64Free, "{\"requests\":[{\"features\":[{\"type\":\"LABEL_DETECTION\"}]},{}]}",
         "!{\"requests\":[]}"});

  // The title matches BackendPeer::kTitleId, the one the fuzzing backend is started with.
  std::string login = "{\"TitleId\":\"F00D\",\"AndroidDeviceId\":\"d1\",\"CreateAccount\":true}";
  // A byte precedes each JSON body, and the last seed is that byte alone. The zero byte needs its
  // explicit length, or the string would be empty.
  Write(out / "backend_calls",
        {std::string("\x00", 1) + login, "\x81{\"Keys\":[\"version\",\"model\"]}",
         "\x82{\"FunctionName\":\"getCurrentTime\",\"FunctionParameter\":{}}", "\x83{}",
         "\x84{\"Username\":\"abc\",\"Email\":\"a@b.c\",\"Password\":\"secret1\"}",
         "\x85{\"DisplayName\":\"Name\"}", "\x01{\"TitleId\":\"F00D\"}", "\x86"});

  // One upload carries a tenth of a second of sound, the other only the first four letters of a
  // WAV header.
  Write(out / "multipart", {Multipart(Wav(16000, 1600)), Multipart("RIFF")});
  // Covers an ordinary size, a small one, a place near the int limit, and a negative x with an
  // extreme width.
  Write(out / "window_geometry",
        {"2000 100 450 800\n", "0 0 240 400\n", "2147483000 2147483000 600 900\n", "-5 7 99999 3"});
  return 0;
}
