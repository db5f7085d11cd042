#include <utility>
#include <vector>

#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/scene/MainScene.h"
#include "app/settings/Caption.h"
#include "engine/runtime/Runtime.h"
#include "engine/widgets/Label.h"
#include "platform/a11y/AccessibleTree.h"

namespace scene {
namespace {

// Tells a screen reader, politely, what happened where the focus is not: an answer complete,
// a failure notice or a failed save's notice shown. Its own words are captions
// of the interface language.
class ScreenAnnouncements : public engine::Component {
 public:
  // A notice and its text, said as the notice appears: a request's failure, a failed save.
  struct Notice {
    engine::Ref<engine::SceneObject> panel;
    engine::Ref<engine::Label> text;
    bool shown = false;
  };
  std::vector<Notice> notices;

  void Start() override {
    engine::Ref<ScreenAnnouncements> self(this);
    StreamResponse::Instance()->onAnswerComplete.AddListener(
        [self](const Conversation&, const std::string&, bool) {
          // Said in the next frame, after the answer's last words are on its label.
          if (auto* me = self.Get()) {
            me->pending_ = Caption("A11yAnswerComplete", "Answer complete");
            me->pendingFrame_ = me->runtime().FrameCount();
            me->runtime().KeepAwake();
          }
        });
    for (auto& notice : notices) notice.shown = notice.panel && notice.panel->ActiveInHierarchy();
  }

  // A notice says what it shows as it appears.
  void Update() override {
    if (!pending_.empty() && runtime().FrameCount() > pendingFrame_)
      Say(std::exchange(pending_, std::string()));
    else if (!pending_.empty())
      runtime().KeepAwake();
    for (auto& notice : notices) {
      const bool shown = notice.panel && notice.panel->ActiveInHierarchy();
      if (shown && !notice.shown && notice.text) Say(notice.text->LogicalText());
      notice.shown = shown;
    }
  }

 private:
  void Say(const std::string& text) {
    if (auto* announcer = runtime().services.announcer; announcer && !text.empty())
      announcer->Announce(text);
  }

  std::string pending_;
  uint64_t pendingFrame_ = 0;
};

}  // namespace

void BuildAnnouncements(engine::SceneObject& canvas, UIManager& ui) {
  auto& announcements = canvas.AddComponent<ScreenAnnouncements>();
  announcements.notices.push_back({ui.failureNotice, ui.failureText});
  // The line over the question field: a dropped file refused, an import failed, a picture saved.
  if (auto* line = ui.importMessage.Get())
    announcements.notices.push_back({line->gameObject(), *line});
  if (auto* save = canvas.FindChild("SaveFailureNotice"))
    if (auto* text = save->FindChild("SaveFailureText"))
      announcements.notices.push_back({*save, text->GetComponent<engine::Label>()});
}

}  // namespace scene
