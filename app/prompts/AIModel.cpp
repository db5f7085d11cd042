#include "app/prompts/AIModel.h"

#include "app/chat/ChatScreen.h"
#include "app/chat/StreamResponse.h"
#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/voice/SpeechOutput.h"
#include "engine/scene/SceneObject.h"

namespace {

void SetFrames(AIModel& card, const std::string& picture) {
  if (auto* top = card.TopFrame.Get()) top->picture = picture;
  if (auto* bottom = card.BottomFrame.Get()) bottom->picture = picture;
}

}  // namespace

void AIModel::OnSelectModel() {
  auto* engine = StreamResponse::Instance();
  auto* chat = ui::ChatScreen::Current();
  // An answer still streaming belongs to the conversation that ends here: it is stopped, so
  // that what arrived is kept in that conversation's file and nothing lands in the new one.
  engine->StopResponse();
  // The finished conversation keeps its history entry and file; the live list is emptied in
  // place, the answer cleared and both session file paths reset, so that the next question
  // begins a new file.
  engine->BeginNewConversation();
  if (auto* button = selectButton.Get()) button->interactable = false;
  engine->selectedAIModel = Role;
  engine->selectedTemperature = Temperature;
  if (auto* answer = chat->responseText.Get()) answer->SetText(InitialText);
  SoundManager::Instance()->PlaySelectSound();
  SetFrames(*this, SelectedSprite);
  // The card chosen before gets this card's unselected look back and its button again; a
  // position without a card, or this card itself, is left alone.
  const engine::SceneObject* parent = gameObject().Parent();
  if (parent && lastSelectedAI >= 0 && lastSelectedAI < static_cast<int>(parent->ChildCount()))
    if (auto* previous = parent->Child(lastSelectedAI)->GetComponent<AIModel>();
        previous && previous != this) {
      SetFrames(*previous, UnSelectedSprite);
      if (auto* button = previous->selectButton.Get()) button->interactable = true;
    }
  lastSelectedAI = gameObject().SiblingIndex();
  if (auto* label = chat->currentModelText.Get())
    label->SetText("<c=Title>Model: ", gameObject().name);
  // The introduction is in the interface language, which the voice set for the answers (the
  // device's culture) may not speak.
  if (auto* speech = chat->speech.Get())
    speech->StartSpeakIn(ShortDescription, Prefs().GetString(prefs::kAppTextLanguage, "en"));
  if (auto* buttons = chat->RegeneradeCopyButtons.Get()) buttons->SetActive(false);
}
