#include "server/speech/TranscriptionEndpoint.h"

#include <httplib.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cctype>

#include "platform/audio/Wav.h"
#include "server/OpenAIError.h"
#include "server/backend/RequestRules.h"

namespace server {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

std::string TextBody(const std::string& text) {
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  w.Key("text");
  w.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The language code of a language or culture name, lower case ("en-US" gives "en").
std::string LanguageCode(const std::string& language) {
  std::string code;
  for (char c : language) {
    if (c == '-' || c == '_') break;
    code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return code;
}

std::string Field(const httplib::Request& request, const char* name) {
  return request.has_file(name) ? request.get_file_value(name).content : std::string();
}

}  // namespace

std::string TranscriptionEndpoint::EnglishOnlyMessage(const std::string& language) {
  return "offline speech recognition understands English only; set a key (OPENAI_API_KEY) to "
         "use the online service for '" +
         language + "'";
}

std::vector<TranscriptionEndpoint::Call> TranscriptionEndpoint::Calls() const {
  std::lock_guard lock(callsMutex_);
  return {calls_.begin(), calls_.end()};
}

void TranscriptionEndpoint::Mount(httplib::Server& server) {
  auto transcribe = [this](const httplib::Request& request, httplib::Response& response) {
    auto refuse = [&response](int status, const std::string& message, const char* param,
                              const char* code) {
      response.status = status;
      response.set_content(OpenAIErrorBody(message, "invalid_request_error", param, code),
                           "application/json");
    };
    {
      Call call;
      call.contentType = request.get_header_value("Content-Type");
      call.authorization = request.get_header_value("Authorization");
      if (request.has_file("file")) {
        call.fileName = request.get_file_value("file").filename;
        call.fileBytes = request.get_file_value("file").content.size();
      }
      call.model = Field(request, "model");
      call.language = Field(request, "language");
      std::lock_guard lock(callsMutex_);
      calls_.push_back(std::move(call));
      while (calls_.size() > kKeptCalls) calls_.pop_front();
    }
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
    if (!request.has_file("model") || Field(request, "model").empty()) {
      refuse(400, "Missing required parameter: 'model'.", "model", "missing_required_parameter");
      return;
    }
    std::string format = Field(request, "response_format");
    if (format.empty()) format = "json";
    if (format != "json" && format != "text" && format != "verbose_json") {
      refuse(400, "Invalid 'response_format': this server answers json, verbose_json or text.",
             "response_format", "invalid_value");
      return;
    }
    std::string language = Field(request, "language");
    if (!language.empty() && LanguageCode(language) != "en") {
      refuse(400, EnglishOnlyMessage(language), "language", "unsupported_language");
      return;
    }
    const std::string& file = request.get_file_value("file").content;
    if (file.size() > kMaxFileBytes) {
      refuse(413, "Maximum content size limit (" + std::to_string(kMaxFileBytes) + ") exceeded.",
             "file", "file_too_large");
      return;
    }
    platform::MonoSound sound;
    std::string why;
    if (!platform::ReadWav(file, sound, &why, kMaxSeconds)) {
      std::string message = why == "the sound is too long"
                                ? "Audio file is longer than " +
                                      std::to_string(static_cast<int>(kMaxSeconds)) + " seconds."
                                : "Invalid file format: " + why + ". This server reads WAV files.";
      refuse(400, message, "file", "invalid_value");
      return;
    }
    std::string text;
    if (!recognizer_.Recognize(sound, text, &why)) {
      refuse(500, "Speech recognition failed: " + why, nullptr, "server_error");
      return;
    }
    ++transcribed_;
    if (format == "text")
      response.set_content(text + "\n", "text/plain; charset=utf-8");
    else
      response.set_content(TextBody(text), "application/json");
  };
  PostWithBody(server, "/v1/audio/transcriptions", transcribe);
}

}  // namespace server
