#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace server {

// OpenAI's "GET /v1/models" and "GET /v1/models/{id}": the models this backend answers for,
// each {"id", "object": "model", "created", "owned_by"}, the list as {"object": "list",
// "data": [...]}. An id it does not know is answered 404 with the service's error object
// (code "model_not_found").
class ModelsEndpoint {
 public:
  struct Model {
    std::string id;
    std::string ownedBy;
  };

  // `created` is the Unix time every model reports.
  ModelsEndpoint(std::vector<Model> models, std::int64_t created);

  void Mount(httplib::Server& server);

  const std::vector<Model>& Models() const { return models_; }

 private:
  std::vector<Model> models_;
  std::int64_t created_;
};

}  // namespace server
