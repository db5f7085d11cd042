#pragma once

#include <string>

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"
#include "engine/widgets/RichTextLabel.h"

class HistoryManager;

// The notice that what the app keeps could not be written: the conversation (session store),
// the settings (preference store) or both, with the cause in words and a "Try again" control.
// It shows while a failed save is outstanding and hides once every store has saved again; it
// never blocks the screen beneath it, and nothing is lost meanwhile (the stores keep what they
// could not write and write it at the next change).
class SaveNotice : public engine::Component {
 public:
  // The notice's object (SaveFailureNotice), hidden while nothing failed.
  engine::Ref<engine::SceneObject> notice;
  // What failed and why.
  engine::Ref<engine::RichTextLabel> noticeText;

  void Start() override;
  void OnDestroy() override;

  // "Try again": each store with a failed save writes again.
  void OnClickTryAgain();

  // The cause of a failed write in words, from its errno value.
  static std::string CauseInWords(int code);
  // What the notice says for a failed conversation save and a failed settings save (errno
  // values; 0 for one that did not fail).
  static std::string NoticeText(int conversationCode, int preferencesCode);

 private:
  void Refresh();

  // The stores listened to; the preference store outlives every scene.
  engine::Ref<HistoryManager> history_;
  engine::PreferenceStore* prefs_ = nullptr;
  int conversationCode_ = 0;
  int preferencesCode_ = 0;
  engine::Event<int>::Handle historyFailed_ = 0, prefsFailed_ = 0;
  engine::Event<>::Handle historyRecovered_ = 0, prefsRecovered_ = 0;
};
