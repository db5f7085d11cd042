#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/scene/MainScene.h"
#include "app/settings/SettingsManager.h"
#include "engine/runtime/Runtime.h"
#include "engine/widgets/Label.h"
#include "platform/a11y/AccessibleTree.h"
#include "platform/xml/XmlDocument.h"

namespace scene {
namespace {

// Tells a screen reader, politely, what happened where the focus is not: an answer complete,
// a failure notice shown. Reads the interface language's document for its own words.
class ScreenAnnouncements : public engine::Component {
 public:
  engine::Ref<engine::SceneObject> failureNotice;
  engine::Ref<engine::Label> failureText;

  void Start() override {
    engine::Ref<ScreenAnnouncements> self(this);
    StreamResponse::Instance()->onAnswerComplete.AddListener(
        [self](const Conversation&, const std::string&, bool) {
          if (auto* me = self.Get()) me->Say(me->Words("A11yAnswerComplete", "Answer complete"));
        });
    shown_ = failureNotice && failureNotice->ActiveInHierarchy();
  }

  // A failure notice says what it shows as it appears.
  void Update() override {
    const bool shown = failureNotice && failureNotice->ActiveInHierarchy();
    if (shown && !shown_ && failureText) Say(failureText->LogicalText());
    shown_ = shown;
  }

 private:
  std::string Words(const char* tag, const char* english) const {
    const auto& doc = SettingsManager::languageDocument;
    std::string text = doc ? doc->InnerText(tag).value_or("") : "";
    return text.empty() ? english : text;
  }
  void Say(const std::string& text) {
    if (auto* announcer = runtime().services.announcer; announcer && !text.empty())
      announcer->Announce(text);
  }
  bool shown_ = false;
};

}  // namespace

void BuildAnnouncements(engine::SceneObject& canvas, UIManager& ui) {
  auto& announcements = canvas.AddComponent<ScreenAnnouncements>();
  announcements.failureNotice = ui.failureNotice;
  announcements.failureText = ui.failureText;
}

}  // namespace scene
