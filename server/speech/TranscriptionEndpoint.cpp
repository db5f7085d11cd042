/*
 * Turns an uploaded WAV file into a transcript and writes it as JSON, plain text or subtitles. The
 * handler that Mount registers notes the call, checks the form fields, reads the sound, runs the
 * recogniser and passes its Transcript to one of the body builders. Verbose JSON and subtitles cut
 * the words into the same segments. The checks come before the recognition so that a bad request
 * costs no decoding. The handler holds `this`, so the endpoint must outlive the server's use of
 * it.
 */
#include "server/speech/TranscriptionEndpoint.h"

#include <httplib.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cctype>
#include <cstdio>

#include "platform/audio/Wav.h"
#include "server/OpenAIError.h"
#include "server/backend/QueuedHandler.h"
#include "server/backend/RequestRules.h"

namespace server {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The body for "json". The writer escapes quotes and control characters, so the text needs no
// preparation.
std::string TextBody(const std::string& text) {
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  w.Key("text");
  w.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Pieces of a transcript between pauses, as the service's "segments".
struct Segment {
  // Seconds from the start of the sound, as in Transcript::Word.
  double start = 0;
  double end = 0;
  // Starts with a space once Segments has filled it; Subtitles relies on that.
  std::string text;
};

// A pause this long between two words starts a new segment.
constexpr double kSegmentPause = 0.5;

// Words at 0.2-0.6, 0.8-1.1 and 1.7-2.0 s give two segments: the gap of 0.2 s joins the first two
// into 0.2-1.1, and the gap of 0.6 s starts another at 1.7. Every segment holds at least one word,
// and a transcript without words gives none.
std::vector<Segment> Segments(const Transcript& heard) {
  std::vector<Segment> segments;
  for (const Transcript::Word& word : heard.words) {
    if (segments.empty() || word.start - segments.back().end >= kSegmentPause) {
      // The text starts empty because the code below adds the word, whether the segment is new or
      // not.
      segments.push_back({word.start, word.end, ""});
    }
    // Taken after the push_back, which may move the elements and leave an earlier reference
    // dangling.
    Segment& segment = segments.back();
    // The service's segment texts begin with the space before their first word.
    segment.text += " " + word.text;
    // Moved on with each word, so that the next pause is measured from the last word and not from
    // the first.
    segment.end = word.end;
  }
  return segments;
}

// Adding a half and cutting off rounds to the nearest millisecond, for times of zero or more:
// 1.23456 becomes 1235 and is written as 1.235.
void WriteNumber(JsonWriter& w, double seconds) {
  // Milliseconds are as fine as the recogniser's frames (10 ms) allow.
  w.Double(static_cast<double>(static_cast<long long>(seconds * 1000 + 0.5)) / 1000);
}

// The two flags choose which arrays appear. An array that was asked for is written even when it is
// empty, as for silence; one that was not is left out altogether.
std::string VerboseBody(const Transcript& heard, bool segments, bool words) {
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  w.Key("task");
  w.String("transcribe");
  w.Key("language");
  w.String("english");
  w.Key("duration");
  WriteNumber(w, heard.duration);
  w.Key("text");
  w.String(heard.text.c_str(), static_cast<rapidjson::SizeType>(heard.text.size()));
  if (segments) {
    w.Key("segments");
    w.StartArray();
    int id = 0;
    for (const Segment& segment : Segments(heard)) {
      w.StartObject();
      w.Key("id");
      w.Int(id++);
      w.Key("seek");
      // A constant, as Transcript carries nothing to fill it from.
      w.Int(0);
      w.Key("start");
      WriteNumber(w, segment.start);
      w.Key("end");
      WriteNumber(w, segment.end);
      w.Key("text");
      w.String(segment.text.c_str(), static_cast<rapidjson::SizeType>(segment.text.size()));
      w.EndObject();
    }
    w.EndArray();
  }
  if (words) {
    w.Key("words");
    w.StartArray();
    // Written straight from the transcript, so these words have no leading space, unlike the
    // segment texts.
    for (const Transcript::Word& word : heard.words) {
      w.StartObject();
      w.Key("word");
      w.String(word.text.c_str(), static_cast<rapidjson::SizeType>(word.text.size()));
      w.Key("start");
      WriteNumber(w, word.start);
      w.Key("end");
      WriteNumber(w, word.end);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The kind decides the file header, the cue numbers and the mark before the milliseconds.
enum class Subtitle { Srt, Vtt };

// "00:01:02,345" in SubRip, "00:01:02.345" in WebVTT.
std::string SubtitleTime(double seconds, Subtitle kind) {
  // Rounded once, before the split, so that a carry reaches every field: 59.9996 s becomes 60000
  // ms and prints as 00:01:00, not as 59 seconds and 1000 ms.
  const long long ms = static_cast<long long>(seconds * 1000 + 0.5);
  char out[32];
  std::snprintf(out, sizeof out, "%02lld:%02lld:%02lld%c%03lld", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, kind == Subtitle::Srt ? ',' : '.', ms % 1000);
  return out;
}

// The segments as numbered SubRip cues, or as a WebVTT file.
std::string Subtitles(const Transcript& heard, Subtitle kind) {
  // Without segments the result is this header alone for WebVTT and an empty string for SubRip.
  std::string out = kind == Subtitle::Vtt ? "WEBVTT\n\n" : "";
  int number = 1;
  for (const Segment& segment : Segments(heard)) {
    if (kind == Subtitle::Srt) out += std::to_string(number++) + "\n";
    // substr(1) drops the space Segments puts before the first word; it cannot go out of range
    // because a segment's text is never empty. A SubRip cue reads "1", then "00:00:00,200 -->
    // 00:00:01,100", then the words and a blank line.
    out += SubtitleTime(segment.start, kind) + " --> " + SubtitleTime(segment.end, kind) + "\n" +
           segment.text.substr(1) + "\n\n";
  }
  return out;
}

// The language code of a language or culture name, lower case ("en-US" gives "en").
std::string LanguageCode(const std::string& language) {
  // A name without a dash or underscore is kept whole, so "EN" gives "en", while "english" stays
  // "english" and is not taken for "en".
  std::string code;
  for (char c : language) {
    if (c == '-' || c == '_') break;
    code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return code;
}

// httplib keeps the text fields of a multipart form among its files. A missing field and an empty
// one both come back empty, so a caller that must tell them apart asks has_file.
std::string Field(const httplib::Request& request, const char* name) {
  return request.has_file(name) ? request.get_file_value(name).content : std::string();
}

}  // namespace

// Takes the name as the client sent it, "de-DE" and not "de".
std::string TranscriptionEndpoint::EnglishOnlyMessage(const std::string& language) {
  return "offline speech recognition understands English only; set a key (OPENAI_API_KEY) to "
         "use the online service for '" +
         language + "'";
}

// Returns a copy made under the lock, oldest call first, so the caller can go through it while
// requests add more.
std::vector<TranscriptionEndpoint::Call> TranscriptionEndpoint::Calls() const {
  std::lock_guard lock(callsMutex_);
  return {calls_.begin(), calls_.end()};
}

void TranscriptionEndpoint::Mount(httplib::Server& server, WorkQueue* queue) {
  auto transcribe = [this](const httplib::Request& request, httplib::Response& response) {
    // Only fills in the response; the handler has to return after it, or later code would
    // overwrite the refusal.
    auto refuse = [&response](int status, const std::string& message, const char* param,
                              const char* code) {
      response.status = status;
      response.set_content(OpenAIErrorBody(message, "invalid_request_error", param, code),
                           "application/json");
    };
    {
      // Noted before any check, so refused calls are kept too. Of the file only its name and size
      // are recorded.
      Call call;
      call.contentType = request.get_header_value("Content-Type");
      call.authorization = request.get_header_value("Authorization");
      if (request.has_file("file")) {
        call.fileName = request.get_file_value("file").filename;
        call.fileBytes = request.get_file_value("file").content.size();
      }
      call.model = Field(request, "model");
      call.language = Field(request, "language");
      // Taken once the record is complete and released at the end of this block, so that nobody
      // waits for it during a recognition. Adding and trimming under one lock keeps Calls from
      // seeing more than kKeptCalls.
      std::lock_guard lock(callsMutex_);
      calls_.push_back(std::move(call));
      while (calls_.size() > kKeptCalls) calls_.pop_front();
    }
    // Comes first because only a multipart body fills request.files; otherwise a wrong content
    // type would be reported as a missing file.
    if (!request.is_multipart_form_data()) {
      refuse(400,
             "Invalid Content-Type header (" + request.get_header_value("Content-Type") +
                 "), expected multipart/form-data.",
             nullptr, nullptr);
      return;
    }
    if (!request.has_file("file")) {
      refuse(400, "Missing required parameter: 'file'.", "file", "missing_required_parameter");
      return;
    }
    // The model has to be named, but any name will do: it does not influence the recognition.
    if (!request.has_file("model") || Field(request, "model").empty()) {
      refuse(400, "Missing required parameter: 'model'.", "model", "missing_required_parameter");
      return;
    }
    std::string format = Field(request, "response_format");
    if (format.empty()) format = "json";
    // The choice of body at the end relies on this check: whatever is none of the other four
    // formats there must be "json".
    if (format != "json" && format != "text" && format != "verbose_json" && format != "srt" &&
        format != "vtt") {
      refuse(400,
             "Invalid 'response_format': expected one of 'json', 'text', 'srt', "
             "'verbose_json' or 'vtt'.",
             "response_format", "invalid_value");
      return;
    }
    std::string language = Field(request, "language");
    // No language at all is accepted, as are "en", "EN" and "en-US".
    if (!language.empty() && LanguageCode(language) != "en") {
      refuse(400, EnglishOnlyMessage(language), "language", "unsupported_language");
      return;
    }
    const std::string& file = request.get_file_value("file").content;
    // Checked on the raw bytes before they are parsed; a file of exactly kMaxFileBytes still
    // passes.
    if (file.size() > kMaxFileBytes) {
      refuse(413, "Maximum content size limit (" + std::to_string(kMaxFileBytes) + ") exceeded.",
             "file", "file_too_large");
      return;
    }
    platform::MonoSound sound;
    std::string why;
    if (!platform::ReadWav(file, sound, &why, kMaxSeconds)) {
      // Compares the wording of ReadWav's reason, so the two strings must change together;
      // otherwise a sound that is too long would be reported as an invalid format.
      std::string message = why == "the sound is too long"
                                ? "Audio file is longer than " +
                                      std::to_string(static_cast<int>(kMaxSeconds)) + " seconds."
                                : "Invalid file format: " + why + ". This server reads WAV files.";
      refuse(400, message, "file", "invalid_value");
      return;
    }
    Transcript heard;
    // A failure here answers 500, unlike the refusals above, since the request itself has passed
    // every check.
    if (!recognizer_.Recognize(sound, heard, &why)) {
      refuse(500, "Speech recognition failed: " + why, nullptr, "server_error");
      return;
    }
    // Counts completed recognitions only; refused and failed calls have returned by now.
    ++transcribed_;
    bool wordTimes = false, segmentTimes = false;
    // The field may be repeated to ask for both kinds, hence the walk over all its entries. Values
    // other than "word" and "segment" are ignored.
    for (auto [it, end] = request.files.equal_range("timestamp_granularities[]"); it != end; ++it) {
      wordTimes = wordTimes || it->second.content == "word";
      segmentTimes = segmentTimes || it->second.content == "segment";
    }
    // The granularities matter to "verbose_json" alone: with none given it lists segments, with
    // "word" only the words, and with both it lists both.
    if (format == "text")
      response.set_content(heard.text + "\n", "text/plain; charset=utf-8");
    else if (format == "srt" || format == "vtt")
      response.set_content(Subtitles(heard, format == "vtt" ? Subtitle::Vtt : Subtitle::Srt),
                           "text/plain; charset=utf-8");
    else if (format == "verbose_json")
      response.set_content(VerboseBody(heard, segmentTimes || !wordTimes, wordTimes),
                           "application/json");
    else
      response.set_content(TextBody(heard.text), "application/json");
  };
  // The handler goes through the queue as a whole, checks included; the last argument is the error
  // body for when the queue is busy.
  PostWithBody(server, "/v1/audio/transcriptions",
               OnQueue(queue, transcribe,
                       OpenAIErrorBody("The server is busy transcribing; try again shortly.",
                                       "server_error")));
}

}  // namespace server
