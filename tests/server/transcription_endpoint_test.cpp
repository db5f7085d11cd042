/*
 * Starts a backend, posts sounds to its transcription endpoint over HTTP, and checks the
 * recognised text, the reply formats and the error objects. Speech comes from running flite, and
 * the tests that need it skip when no WAV comes back; silence and noise are made in memory.
 * Replies are compared by share of words where speech may be misheard, and exactly where two
 * replies must agree. The last test drives the recognizer directly, with no backend, to watch its
 * model and module come and go.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/audio/Wav.h"
#include "platform/module/ModuleLoader.h"
#include "raw_http.h"
#include "server/backend/LocalBackend.h"
#include "server/speech/OfflineRecognizer.h"
#include "server/speech/TranscriptionEndpoint.h"

namespace {

// The words of `said` that `heard` has too, as a share of them.
double WordRecall(const std::string& said, const std::string& heard) {
  std::istringstream a(said), b(heard);
  std::set<std::string> got;
  for (std::string w; b >> w;) got.insert(w);
  int total = 0, found = 0;
  // Order is ignored, and a word repeated in `said` counts each time. If "what is the capital of
  // france" is heard as "what is the capital", 4 of 6 words are found, which gives about 0.67.
  for (std::string w; a >> w; ++total) found += got.count(w) ? 1 : 0;
  // With no words in `said` the share is 0, which avoids a division by zero.
  return total ? static_cast<double>(found) / total : 0;
}

// `text` spoken by flite's rms voice, as a WAV file; empty when flite is missing.
std::string FliteWav(const std::string& text) {
  // The process id keeps test processes running side by side off each other's file. Calls within
  // one process share the path, so they must run one after another.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("tulvor-flite-" + std::to_string(::getpid()) + ".wav"))
                         .string();
  // The text stands between single quotes in a shell command, so it must hold no apostrophe.
  std::string command = "flite -voice rms -t '" + text + "' -o '" + path + "' 2>/dev/null";
  // A shell that cannot find flite also returns a nonzero status, so a missing program and a
  // failed run both give the empty string on which callers skip.
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::filesystem::remove(path);
  return bytes.str();
}

// Each test gets its own fixture object and so its own backend, which is why the counts of
// transcribed sounds can be checked as exact numbers.
class TranscriptionEndpointTest : public testing::Test {
 protected:
  // A failed start is fatal here, so the test body does not run, but TearDown still calls Stop.
  void SetUp() override { ASSERT_TRUE(backend.Start(server::BackendSettings{})); }
  void TearDown() override { backend.Stop(); }

  // The result is false when no HTTP reply came at all, so callers assert it before they read a
  // status or body.
  httplib::Result Transcribe(const httplib::MultipartFormDataItems& form) {
    httplib::Client client(backend.BaseUrl());
    client.set_read_timeout(60);
    return client.Post("/v1/audio/transcriptions", form);
  }
  // An empty language or format leaves its field out of the form instead of sending it blank. The
  // file part stays first, because the bad request cases replace its content by index.
  static httplib::MultipartFormDataItems Form(const std::string& wav, const std::string& language,
                                              const std::string& format = "") {
    httplib::MultipartFormDataItems form = {{"file", wav, "question.wav", "audio/wav"},
                                            {"model", "whisper-1", "", ""}};
    if (!language.empty()) form.push_back({"language", language, "", ""});
    if (!format.empty()) form.push_back({"response_format", format, "", ""});
    return form;
  }
  // Parse copies the strings, so the document may outlive `body`. Text that is not JSON leaves a
  // null document, which is why callers check IsObject before looking up members.
  static rapidjson::Document Json(const std::string& body) {
    rapidjson::Document json;
    json.Parse(body.c_str());
    return json;
  }

  server::LocalBackend backend;
};

TEST_F(TranscriptionEndpointTest, RecognisesSpokenEnglishInTheServiceShape) {
  const std::string said = "what is the capital of france";
  std::string wav = FliteWav(said);
  if (wav.empty()) GTEST_SKIP() << "flite is not installed";
  auto reply = Transcribe(Form(wav, "en"));
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;
  auto json = Json(reply->body);
  ASSERT_TRUE(json.IsObject() && json.HasMember("text") && json["text"].IsString()) << reply->body;
  // With six words spoken, 0.6 asks for at least four of them: 4/6 passes and 3/6 does not.
  EXPECT_GE(WordRecall(said, json["text"].GetString()), 0.6) << json["text"].GetString();

  // The bare text on request, and a culture name counts as its language.
  reply = Transcribe(Form(wav, "en-US", "text"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test that
  // lets a charset follow the type.
  EXPECT_EQ(reply->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
  EXPECT_GE(WordRecall(said, reply->body), 0.6) << reply->body;

  // Silence is heard as nothing.
  platform::MonoSound quiet;
  quiet.samples.assign(16000, 0);
  reply = Transcribe(Form(platform::WriteWav(quiet), ""));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_STREQ(Json(reply->body)["text"].GetString(), "");
  // The JSON, bare text and silent requests all count, though the last gave no words.
  EXPECT_EQ(backend.Transcriptions().Transcribed(), 3u);
}

TEST_F(TranscriptionEndpointTest, OtherLanguagesAreRefusedWithAClearMessage) {
  platform::MonoSound quiet;
  quiet.samples.assign(1600, 0);
  auto reply = Transcribe(Form(platform::WriteWav(quiet), "fr"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400);
  auto json = Json(reply->body);
  ASSERT_TRUE(json.IsObject());
  // The expected text comes from the endpoint's own function, so a change of wording there does
  // not break this test.
  EXPECT_EQ(std::string(json["error"]["message"].GetString()),
            server::TranscriptionEndpoint::EnglishOnlyMessage("fr"));
  EXPECT_STREQ(json["error"]["param"].GetString(), "language");
}

TEST_F(TranscriptionEndpointTest, BadRequestsGetTheServiceErrorObject) {
  platform::MonoSound quiet;
  quiet.samples.assign(1600, 0);
  std::string good = platform::WriteWav(quiet);
  // Two hundred seconds of 8 kHz 8-bit sound, over the length limit.
  std::string longWav = good.substr(0, 44);
  // Edits the 44-byte header in place, low byte first: one channel at 22, rate 0x1F40 = 8000 at
  // 24, 8 bits at 34, and data size 0x186A00 = 1600000 at 40. At one byte per sample that is
  // 1600000 / 8000 = 200 seconds. The explicit lengths keep the zero bytes, which would otherwise
  // end the literals.
  longWav.replace(22, 2, std::string("\x01\x00", 2));
  longWav.replace(24, 4, std::string("\x40\x1F\x00\x00", 4));
  longWav.replace(34, 2, std::string("\x08\x00", 2));
  longWav.replace(40, 4, std::string("\x00\x6A\x18\x00", 4));
  longWav += std::string(1600000, '\x80');

  // A form with one thing wrong, and the field the error object must name for it.
  struct Case {
    const char* label;
    httplib::MultipartFormDataItems form;
    const char* param;
  };
  // The second entry is overwritten by index below, so it must keep its place in the list. Its
  // final content claims 0x7FFFFFFF bytes of data but carries ten.
  std::vector<Case> cases = {
      {"not a WAV file", Form("just some bytes", ""), "file"},
      {"cut short", Form(good.substr(0, 60) + std::string("\xFF\xFF\xFF\x7F", 4), ""), "file"},
      {"too long", Form(longWav, ""), "file"},
      {"no file", {{"model", "whisper-1", "", ""}}, "file"},
      {"no model", {{"file", good, "a.wav", "audio/wav"}}, "model"},
  };
  // The cut-short case claims a data chunk longer than the file.
  cases[1].form[0].content =
      good.substr(0, 40) + std::string("\xFF\xFF\xFF\x7F", 4) + good.substr(44, 10);
  for (auto& c : cases) {
    auto reply = Transcribe(c.form);
    ASSERT_TRUE(reply) << c.label;
    EXPECT_EQ(reply->status, 400) << c.label;
    auto json = Json(reply->body);
    ASSERT_TRUE(json.IsObject() && json.HasMember("error")) << c.label << ": " << reply->body;
    EXPECT_STREQ(json["error"]["param"].GetString(), c.param) << c.label;
  }
  // A JSON body is not a form.
  httplib::Client client(backend.BaseUrl());
  auto reply = client.Post("/v1/audio/transcriptions", R"({"file":"x"})", "application/json");
  ASSERT_TRUE(reply);
  // Refused before the endpoint sees it: the path takes forms only.
  EXPECT_EQ(reply->status, 415);
  // Refused requests do not count as transcribed.
  EXPECT_EQ(backend.Transcriptions().Transcribed(), 0u);
}

// `wav` with every sample scaled by `gain`.
std::string Scaled(const std::string& wav, double gain) {
  platform::MonoSound sound;
  // Input that cannot be read gives an empty string, so a missing flite still shows as empty to
  // the caller.
  if (!platform::ReadWav(wav, sound)) return {};
  for (auto& sample : sound.samples) sample = static_cast<std::int16_t>(sample * gain);
  return platform::WriteWav(sound);
}

// Three seconds of loud white noise.
std::string Noise() {
  platform::MonoSound sound;
  // The fixed seed repeats the same noise on every run, so a failure can be reproduced.
  std::mt19937 random(1);
  // These levels fit in 16 bits, so the cast below loses nothing.
  std::uniform_int_distribution<int> level(-20000, 20000);
  for (int i = 0; i < 16000 * 3; ++i)
    sound.samples.push_back(static_cast<std::int16_t>(level(random)));
  return platform::WriteWav(sound);
}

// Recognising one sound leaves nothing behind that changes how the next is heard: a quiet
// question after loud noise (which a recogniser that adapts its noise and level estimates
// across calls would take for silence) is heard the same as at first.
TEST_F(TranscriptionEndpointTest, TheSameSoundGivesTheSameTextWhateverCameBefore) {
  const std::string wav = Scaled(FliteWav("what is the capital of france"), 0.1);
  if (wav.empty()) GTEST_SKIP() << "flite is not installed";
  const std::string others[] = {Noise(), FliteWav("turn off the lights in the kitchen please"),
                                Scaled(FliteWav("seven hundred and twenty three"), 3)};
  std::set<std::string> heard;
  // The first round hears the question on a new backend. After that, rounds 1, 4 and 7 follow the
  // noise, 2, 5 and 8 the kitchen phrase, and 3, 6 and 9 the loud numbers.
  for (int i = 0; i < 10; ++i) {
    auto reply = Transcribe(Form(wav, ""));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body;
    heard.insert(reply->body);
    ASSERT_TRUE(Transcribe(Form(others[i % 3], "")));
  }
  // The set holds whole reply bodies, so a size of one means all ten were identical. On failure
  // the first and last in sort order are shown.
  EXPECT_EQ(heard.size(), 1u) << *heard.begin() << " / " << *heard.rbegin();
  EXPECT_GE(WordRecall("what is the capital of france", *heard.begin()), 0.6) << *heard.begin();
}

// Two phrases with a second of silence between them.
std::string TwoPhrases() {
  platform::MonoSound first, second;
  if (!platform::ReadWav(FliteWav("what is the capital of france"), first) ||
      !platform::ReadWav(FliteWav("turn off the lights in the kitchen"), second))
    return {};
  // Both phrases need the same rate before their samples are joined, and at 16000 a second the
  // 16000 zeros last exactly one second.
  first = platform::Resample(first, 16000);
  second = platform::Resample(second, 16000);
  first.samples.insert(first.samples.end(), 16000, 0);
  first.samples.insert(first.samples.end(), second.samples.begin(), second.samples.end());
  return platform::WriteWav(first);
}

TEST_F(TranscriptionEndpointTest, VerboseJsonAndSubtitlesCarryTheSegmentsAndTheirTimes) {
  const std::string wav = TwoPhrases();
  if (wav.empty()) GTEST_SKIP() << "flite is not installed";
  auto form = Form(wav, "", "verbose_json");
  // A list is sent by repeating the field name, one part for each value.
  form.push_back({"timestamp_granularities[]", "word", "", ""});
  form.push_back({"timestamp_granularities[]", "segment", "", ""});
  auto reply = Transcribe(form);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;
  auto json = Json(reply->body);
  ASSERT_TRUE(json.IsObject()) << reply->body;
  EXPECT_STREQ(json["task"].GetString(), "transcribe");
  EXPECT_STREQ(json["language"].GetString(), "english");
  const double duration = json["duration"].GetDouble();
  EXPECT_GT(duration, 2.0);
  ASSERT_TRUE(json["segments"].IsArray());
  const auto& segments = json["segments"];
  // Fatal on a mismatch, because segments 0 and 1 are read by index further down.
  ASSERT_EQ(segments.Size(), 2u) << reply->body;
  // Holds the end of the previous segment, so the loop proves that segments are in order, do not
  // overlap and stay within the duration.
  double last = 0;
  std::string joined;
  for (rapidjson::SizeType i = 0; i < segments.Size(); ++i) {
    EXPECT_EQ(segments[i]["id"].GetInt(), static_cast<int>(i));
    const double start = segments[i]["start"].GetDouble(), end = segments[i]["end"].GetDouble();
    EXPECT_LE(last, start);
    EXPECT_LT(start, end);
    EXPECT_LE(end, duration);
    last = end;
    joined += segments[i]["text"].GetString();
  }
  // The pause lies between the segments.
  EXPECT_GE(segments[1]["start"].GetDouble() - segments[0]["end"].GetDouble(), 0.5);
  // Segment texts carry their own leading space, so they join without a separator: " a" and " b"
  // give " a b", one space more than the full text "a b".
  EXPECT_EQ(joined, " " + std::string(json["text"].GetString()));
  ASSERT_TRUE(json["words"].IsArray());
  EXPECT_GE(WordRecall("capital france lights kitchen", json["text"].GetString()), 0.5)
      << json["text"].GetString();

  auto srt = Transcribe(Form(wav, "", "srt"));
  ASSERT_TRUE(srt);
  EXPECT_EQ(srt->status, 200);
  EXPECT_EQ(srt->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
  // The whole body must match: two numbered cues, a comma before the milliseconds, and a blank
  // line after each cue. The hours and minutes are fixed at zero because the sound is far shorter
  // than a minute.
  const std::regex srtCues(
      "1\\n00:00:\\d\\d,\\d{3} --> 00:00:\\d\\d,\\d{3}\\n[a-z' ]+\\n\\n"
      "2\\n00:00:\\d\\d,\\d{3} --> 00:00:\\d\\d,\\d{3}\\n[a-z' ]+\\n\\n");
  EXPECT_TRUE(std::regex_match(srt->body, srtCues)) << srt->body;

  auto vtt = Transcribe(Form(wav, "", "vtt"));
  ASSERT_TRUE(vtt);
  EXPECT_EQ(vtt->status, 200);
  // Unlike the form above, this has a header line, no cue numbers, and a dot before the
  // milliseconds.
  const std::regex vttCues(
      "WEBVTT\\n\\n"
      "00:00:\\d\\d\\.\\d{3} --> 00:00:\\d\\d\\.\\d{3}\\n[a-z' ]+\\n\\n"
      "00:00:\\d\\d\\.\\d{3} --> 00:00:\\d\\d\\.\\d{3}\\n[a-z' ]+\\n\\n");
  EXPECT_TRUE(std::regex_match(vtt->body, vttCues)) << vtt->body;
}

// The official client streams a file it was given as a chunked body; it is read as a whole one.
TEST_F(TranscriptionEndpointTest, AChunkedFormIsReadAsTheSameForm) {
  const std::string wav = FliteWav("what is the capital of france");
  if (wav.empty()) GTEST_SKIP() << "flite is not installed";
  auto whole = Transcribe(Form(wav, ""));
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->status, 200);

  // Written by hand so that its exact bytes can be chunked. The boundary must match the one in the
  // Content-Type header below, and the model comes before the file here, the reverse of Form.
  const std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-1\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"q.wav\"\r\n"
      "Content-Type: audio/wav\r\n\r\n" +
      wav + "\r\n--XyZ--\r\n";
  backend_test::RawConnection connection(backend.Port());
  // The chunks end at bytes 8192, 8969 and 74505 and then every 65536, as far as the body reaches,
  // so the cuts fall inside the sound and not at the edges of the form's parts.
  const backend_test::RawReply reply =
      connection.Exchange("POST /v1/audio/transcriptions HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(backend.Port()) +
                          "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n" +
                          backend_test::Chunked(body, {8192, 777, 65536}));
  ASSERT_TRUE(reply.sent);
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, whole->body);
}

// The model is given back once no sound has come for the idle time, and loaded again for the
// next, which is heard as before.
TEST(OfflineRecognizerIdle, TheModelGoesWhenIdleAndComesBackForTheNextSound) {
  const std::string wav = FliteWav("what is the capital of france");
  if (wav.empty()) GTEST_SKIP() << "flite is not installed";
  platform::MonoSound sound;
  ASSERT_TRUE(platform::ReadWav(wav, sound));
  server::OfflineRecognizer recognizer(std::chrono::seconds(2));
  std::string first, second, error;
  ASSERT_TRUE(recognizer.Recognize(sound, first, &error)) << error;
  EXPECT_TRUE(recognizer.Loaded());
  // Polls for up to 3000 × 10 ms = 30 seconds, well over the two second idle time, and stops as
  // soon as the model is gone.
  for (int i = 0; i < 3000 && recognizer.Loaded(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(recognizer.Loaded());
  // With the model, its module (pocketsphinx) is closed, just after the model is freed.
  for (int i = 0; i < 300 && platform::ModuleMapped(platform::SpeechRecognitionModule::kFile); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The module may still be mapped for a moment after Loaded turns false, hence the second wait of
  // up to three seconds before this check.
  EXPECT_FALSE(platform::ModuleMapped(platform::SpeechRecognitionModule::kFile));
  ASSERT_TRUE(recognizer.Recognize(sound, second, &error)) << error;
  EXPECT_EQ(second, first);
  EXPECT_TRUE(platform::ModuleMapped(platform::SpeechRecognitionModule::kFile));
}

}  // namespace
