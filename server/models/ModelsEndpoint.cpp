/*
 * Answers the model list and the look-up of a single model with JSON built afresh for each request
 * from a list given at construction. Both routes write a model through WriteModel, so it looks the
 * same in the list and alone. The handlers hold `this`, so the endpoint must outlive the server's
 * use of them. They only read the members, which is why concurrent requests need no lock.
 */
#include "server/models/ModelsEndpoint.h"

#include <httplib.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "server/OpenAIError.h"

namespace server {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Writes one whole object, which serves as an array element or as a complete document.
void WriteModel(JsonWriter& w, const ModelsEndpoint::Model& model, std::int64_t created) {
  w.StartObject();
  w.Key("id");
  w.String(model.id.c_str(), static_cast<rapidjson::SizeType>(model.id.size()));
  w.Key("object");
  w.String("model");
  w.Key("created");
  w.Int64(created);
  w.Key("owned_by");
  w.String(model.ownedBy.c_str(), static_cast<rapidjson::SizeType>(model.ownedBy.size()));
  w.EndObject();
}

}  // namespace

ModelsEndpoint::ModelsEndpoint(std::vector<Model> models, std::int64_t created)
    : models_(std::move(models)), created_(created) {}

void ModelsEndpoint::Mount(httplib::Server& server) {
  server.Get("/v1/models", [this](const httplib::Request&, httplib::Response& response) {
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("object");
    w.String("list");
    w.Key("data");
    w.StartArray();
    for (const Model& model : models_) WriteModel(w, model, created_);
    w.EndArray();
    w.EndObject();
    response.set_content(std::string(buffer.GetString(), buffer.GetSize()), "application/json");
  });
  // The pattern takes one path segment, so an id that contains a slash does not reach this
  // handler.
  server.Get(R"(/v1/models/([^/]+))", [this](const httplib::Request& request,
                                             httplib::Response& response) {
    const std::string id = request.matches[1];
    // Ids are compared exactly, case included; of two models with the same id the first answers.
    for (const Model& model : models_) {
      if (model.id != id) continue;
      rapidjson::StringBuffer buffer;
      JsonWriter w(buffer);
      WriteModel(w, model, created_);
      response.set_content(std::string(buffer.GetString(), buffer.GetSize()), "application/json");
      return;
    }
    response.status = 404;
    response.set_content(
        OpenAIErrorBody("The model '" + id + "' does not exist or you do not have access to it.",
                        "invalid_request_error", nullptr, "model_not_found"),
        "application/json");
  });
}

}  // namespace server
