/*
 * Shows one share request at a time and turns a click into a result for its caller. onResult_ is
 * set while a request is open, and the click handlers do nothing without it. An answer, a cancel
 * or a replacement goes through Finish, which empties it, starts the closing and then reports. The
 * request itself stays in lastRequest afterwards.
 */
#include "app/engagement/ShareSheet.h"

#include "app/core/AppServices.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "engine/widgets/Animator.h"
#include "platform/device/Device.h"
#include "platform/encoding/UrlEscape.h"

void ShareSheet::Share(ShareRequest request, std::function<void(const ShareResult&)> onResult) {
  // This must come before the new request is stored, so that "NotShared" goes to the earlier
  // caller. The Close() started here finds the new callback after its wait and leaves the panel
  // open.
  if (IsShowing()) Finish({"NotShared", ""});
  lastRequest = request;
  // IsShowing() reads an empty callback as a closed sheet, so one that does nothing takes its
  // place.
  onResult_ = onResult ? std::move(onResult) : [](const ShareResult&) {};
  if (auto* subject = subjectText.Get()) subject->SetText(request.subject + "\n" + request.link);
  if (auto* image = attachmentImage.Get()) {
    image->picture = request.attachmentPath;
    // A picture set by the sharer wins over the file; a new request starts without one.
    image->texture.reset();
    image->gameObject().SetActive(!request.attachmentPath.empty());
    // The subject keeps clear of the picture beside it.
    if (auto* subject = subjectText.Get()) {
      auto& width = subject->gameObject().transform.sizeDelta.x;
      // The width is taken once, before it is first narrowed; taken again, it would shrink from
      // share to share. With 600 and a picture 120 wide the subject gets 600 - 120 - 16 = 464, and
      // a request without a picture restores 600.
      if (subjectWidth_ <= 0) subjectWidth_ = width;
      width = request.attachmentPath.empty()
                  ? subjectWidth_
                  : subjectWidth_ - image->gameObject().transform.sizeDelta.x - kSubjectGap;
    }
  }
  auto* panel = SharePanel.Get();
  if (!panel) {
    // Without a panel there is no button to answer with, so the request ends at once.
    Finish({"NotShared", ""});
    return;
  }
  panel->SetActive(true);
  if (auto* animator = panel->GetComponent<engine::Animator>()) {
    animator->SetBool("Close", false);
    animator->Play("Open", 0, 0);
  }
}

void ShareSheet::OnClickCopyLink() {
  if (!IsShowing()) return;
  SoundManager::Instance()->PlayClickSound();
  if (auto* clipboard = App().services.clipboard) clipboard->SetText(lastRequest->link);
  Finish({"Shared", "Copy link"});
}

void ShareSheet::OnClickEmail() {
  if (!IsShowing()) return;
  SoundManager::Instance()->PlayClickSound();
  bool opened = false;
  // "Shared" here means that the mail link was opened, not that a mail was sent. Both fields are
  // escaped because a bare "&" would end them early.
  if (auto* urls = App().services.urls)
    opened = urls->Open("mailto:?subject=" + platform::EscapeUrl(lastRequest->subject) +
                        "&body=" + platform::EscapeUrl(lastRequest->text + lastRequest->link));
  Finish({opened ? "Shared" : "NotShared", "E-mail"});
}

void ShareSheet::OnClickCancel() {
  if (!IsShowing()) return;
  SoundManager::Instance()->PlayBackSound();
  Finish({"NotShared", ""});
}

void ShareSheet::Finish(ShareResult result) {
  auto done = std::move(onResult_);
  onResult_ = nullptr;
  StartRoutine(Close());
  if (done) done(result);
}

engine::Routine ShareSheet::Close() {
  if (auto* panel = SharePanel.Get())
    if (auto* animator = panel->GetComponent<engine::Animator>()) animator->SetBool("Close", true);
  co_await engine::Seconds(0.5);
  // A sheet opened again meanwhile stays.
  if (!IsShowing())
    if (auto* panel = SharePanel.Get()) panel->SetActive(false);
}

// Unlike Finish, this drops the callback uncalled: a share cut off by the scene's end reports no
// result.
void ShareSheet::OnDestroy() { onResult_ = nullptr; }
