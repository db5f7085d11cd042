#include "app/prompts/SuggestionButton.h"

#include "app/chat/ChatScreen.h"
#include "app/chat/StreamResponse.h"
#include "app/core/SoundManager.h"
#include "app/engagement/FirebaseManager.h"
#include "app/prompts/CategoryPages.h"
#include "engine/scene/SceneObject.h"

std::string SuggestionButton::WrittenText() const {
  if (!text.empty()) return text;
  if (auto* label = suggestion.Get()) return label->Text();
  return {};
}

void SuggestionButton::ClickSuggestion() {
  auto* chat = ui::ChatScreen::Current();
  auto* engine = StreamResponse::Instance();
  // The page bearing the category's name is three levels up: button, its container, the
  // page's scroll area, the page.
  const engine::SceneObject* page = &gameObject();
  for (int level = 0; level < 3 && page; ++level) page = page->Parent();
  if (!page) return;
  const std::string pageName = page->name;
  const std::string position = std::to_string(gameObject().SiblingIndex());
  auto logEvents = [&] {
    FirebaseManager::LogEvent(pageName);
    FirebaseManager::LogEvent(pageName + "q" + pageName + position);
  };
  auto* send = chat->sendMessageButton.Get();
  auto* input = chat->inputText.Get();
  if (send && send->interactable && !engine->RequestRunning()) {
    // The finished conversation keeps its history entry and file; the suggestion begins a new
    // one, sent at once with its role prompt alone.
    engine->BeginNewConversation();
    SoundManager::Instance()->PlayClickSound();
    logEvents();
    if (input) input->SetText(" ");
    engine->selectedAIModel = Role;
    engine->isSuggestion = true;
    lastClickedSuggestion = WrittenText();
    chat->StartRoutine(chat->SendMessageRoutine());
  } else {
    // An answer streams: the suggestion only prepares the next question.
    SoundManager::Instance()->PlayClickSound();
    logEvents();
    engine->selectedAIModel = Role;
    if (input) input->SetText(WrittenText());
  }
  if (auto* panel = ui::CategoryPages::Current()->CategoriesPanel.Get()) panel->SetActive(false);
}
