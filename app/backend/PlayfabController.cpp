#include "app/backend/PlayfabController.h"

#include <cstdlib>

#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/core/Services.h"

namespace {
std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}
}  // namespace

void PlayfabController::Start() {
  // FIXME: until the backend login exists the configuration comes from the environment.
  DecodedKey = Env("OPENAI_API_KEY", "");
  EngineModel = Env("OPENAI_MODEL", "gpt-4o-mini");
  auto* engine = StreamResponse::Instance();
  if (!engine->openai) {
    platform::OpenAIOptions options;
    options.baseUrl = Env("OPENAI_BASE_URL", "https://api.openai.com");
    engine->openai = std::make_unique<platform::OpenAIClient>(DecodedKey, options);
  }
  auto* ui = UIManager::Instance();
  if (auto* counter = ui->CharCounter.Get()) counter->gameObject().SetActive(false);
  if (auto* input = ui->inputText.Get()) input->characterLimit = 99999;
  if (auto* send = ui->sendMessageButton.Get()) send->gameObject().transform.anchoredPosition.y -= 16;
  isLoggedIn = true;
}
