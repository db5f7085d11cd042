#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/RichTextLabel.h"

// What is shared: a subject, a link and, optionally, a picture file that travels with it.
struct ShareRequest {
  std::string subject;
  std::string link;
  // A picture to share beside the link (a screenshot, for example): a file path, or empty.
  std::string attachmentPath;
  // A message that goes before the link; may be empty.
  std::string text;
};

// How a share ended: "Shared" or "NotShared", and the target the user chose ("Copy link",
// "E-mail"; empty when cancelled).
struct ShareResult {
  std::string name;
  std::string target;
};

// The app's own share sheet: a card over the screen with "Copy link" (the link goes on the
// clipboard), "E-mail" (the mail composer with the subject and the link) and "Cancel". It
// reports the result to the caller's callback, once. The last request is kept for the
// console's `shared`.
class ShareSheet : public engine::Component {
 public:
  // The sheet (a modal whose card holds the title, the subject, the attachment and buttons).
  engine::Ref<engine::SceneObject> SharePanel;
  engine::Ref<engine::RichTextLabel> subjectText;
  // Shows the attached picture; hidden when there is none.
  engine::Ref<engine::Image> attachmentImage;

  // The last request made in this run, shown or not.
  std::optional<ShareRequest> lastRequest;

  // Opens the sheet. A sheet already open is cancelled first.
  void Share(ShareRequest request, std::function<void(const ShareResult&)> onResult);
  bool IsShowing() const { return static_cast<bool>(onResult_); }

  void OnClickCopyLink();
  void OnClickEmail();
  void OnClickCancel();

  void OnDestroy() override;

 private:
  static constexpr float kSubjectGap = 16;
  // The subject's width without a picture beside it, as the scene lays it out.
  float subjectWidth_ = 0;
  void Finish(ShareResult result);
  engine::Routine Close();
  std::function<void(const ShareResult&)> onResult_;
};
