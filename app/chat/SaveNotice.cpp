/*
 * Turns the save failures of the session store and the preference store into one notice. Each
 * store's events set or clear its own errno value, where 0 means no failure outstanding, and
 * Refresh then rebuilds the text from both values. Start also takes over failures that happened
 * before it listened, and OnDestroy removes the four listeners through the handles kept.
 */
#include "app/chat/SaveNotice.h"

#include <cerrno>
#include <cstring>

#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/history/HistoryManager.h"
#include "app/settings/Caption.h"

void SaveNotice::Start() {
  engine::Ref<SaveNotice> self(*this);
  auto* history = HistoryManager::Instance();
  history_ = engine::Ref<HistoryManager>(*history);
  historyFailed_ = history->onSaveFailed.AddListener([self](int code) {
    if (auto* me = self.Get()) {
      // A failure reported with code 0 is kept as EIO, because a stored 0 would read as "saved"
      // and hide the notice.
      me->conversationCode_ = code ? code : EIO;
      me->Refresh();
    }
  });
  historyRecovered_ = history->onSaveRecovered.AddListener([self] {
    if (auto* me = self.Get()) {
      me->conversationCode_ = 0;
      me->Refresh();
    }
  });
  engine::PreferenceStore& prefs = Prefs();
  prefs_ = &prefs;
  prefsFailed_ = prefs.onSaveFailed.AddListener([self](int code) {
    if (auto* me = self.Get()) {
      me->preferencesCode_ = code ? code : EIO;
      me->Refresh();
    }
  });
  prefsRecovered_ = prefs.onSaveRecovered.AddListener([self] {
    if (auto* me = self.Get()) {
      me->preferencesCode_ = 0;
      me->Refresh();
    }
  });
  // A failure in a creation step (the settings written at start) came before this listened.
  if (prefs.SaveFailing()) preferencesCode_ = prefs.LastSaveError();
  if (history->SaveFailing()) conversationCode_ = history->LastSaveError();
  Refresh();
}

void SaveNotice::OnDestroy() {
  // The session store may already be gone when this is destroyed, so it is reached through its
  // reference.
  if (auto* history = history_.Get()) {
    history->onSaveFailed.RemoveListener(historyFailed_);
    history->onSaveRecovered.RemoveListener(historyRecovered_);
  }
  if (prefs_) {
    prefs_->onSaveFailed.RemoveListener(prefsFailed_);
    prefs_->onSaveRecovered.RemoveListener(prefsRecovered_);
  }
}

void SaveNotice::OnClickTryAgain() {
  SoundManager::Instance()->PlaySelectSound();
  // Only stores with a failure outstanding write again. The codes are not cleared here: that is
  // left to the recovered events, so the notice stays up if the retry fails too.
  if (preferencesCode_ && prefs_) prefs_->Save();
  if (auto* history = history_.Get(); history && conversationCode_) history->RetrySave();
}

std::string SaveNotice::CauseInWords(int code) {
  switch (code) {
    case ENOSPC:
    case EDQUOT:
      return Caption("SaveCauseDiskFull", "the disk is full");
    case EACCES:
    case EPERM:
      return Caption("SaveCauseNoPermission", "there is no permission to write in the data folder");
    case EROFS:
      return Caption("SaveCauseReadOnly", "the data folder is read-only");
    case EIO:
      return Caption("SaveCauseDiskError", "the disk reported an error");
    // Other codes fall back to the system's own description, which does not go through the
    // captions.
    default:
      return std::strerror(code);
  }
}

std::string SaveNotice::NoticeText(int conversationCode, int preferencesCode) {
  // When both saves failed, the conversation's code supplies the cause and the advice: with ENOSPC
  // there and EACCES for the settings, the text names both but speaks of a full disk.
  int code = conversationCode ? conversationCode : preferencesCode;
  if (!code) return {};
  const std::string cause = CauseInWords(code);
  std::string what =
      conversationCode && preferencesCode
          ? Caption("SaveFailedBoth",
                    "This conversation and your settings could not be saved: {0}.", {cause})
      : conversationCode
          ? Caption("SaveFailedConversation", "This conversation could not be saved: {0}.", {cause})
          : Caption("SaveFailedSettings", "Your settings could not be saved: {0}.", {cause});
  // The advice follows the cause: (0, EROFS) says the settings could not be saved because the
  // folder is read-only, and asks to make it writable.
  std::string advice;
  if (code == ENOSPC || code == EDQUOT)
    advice = Caption("SaveAdviceSpace", "Free some space on the disk, then choose Try again.");
  else if (code == EACCES || code == EPERM || code == EROFS)
    advice = Caption("SaveAdviceWritable", "Make the data folder writable, then choose Try again.");
  else
    advice = Caption("SaveAdviceRetry", "Choose Try again.");
  return what + " " + Caption("SaveNothingLost", "Nothing is lost while the app stays open.") +
         " " + advice;
}

void SaveNotice::Refresh() {
  std::string text = NoticeText(conversationCode_, preferencesCode_);
  // With both codes 0 the text is empty, which is what hides the notice.
  if (auto* label = noticeText.Get()) label->SetText(text);
  if (auto* object = notice.Get()) object->SetActive(!text.empty());
}
