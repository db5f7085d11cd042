/*
 * Builds the JSON error body through a RapidJSON writer, which escapes quotes and control
 * characters in the values, so messages may hold arbitrary UTF-8 text.
 */
#include "server/OpenAIError.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace server {

std::string OpenAIErrorBody(std::string_view message, std::string_view type, const char* param,
                            const char* code) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  auto text = [&w](std::string_view value) {
    w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  };
  w.StartObject();
  w.Key("error");
  w.StartObject();
  w.Key("message");
  text(message);
  w.Key("type");
  text(type);
  w.Key("param");
  // The pointer must be tested before it becomes a string_view, which cannot be built from null;
  // an empty string is written as "", not null.
  if (param)
    text(param);
  else
    w.Null();
  w.Key("code");
  if (code)
    text(code);
  else
    w.Null();
  w.EndObject();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace server
