#include "app/history/MessageBoxScaler.h"

#include <algorithm>
#include <string_view>

#include "engine/text/Utf.h"

int MessageBoxScaler::CalculateLineCount(const std::string& message) const {
  return 6 + static_cast<int>(std::count(message.begin(), message.end(), '\n'));
}

void MessageBoxScaler::ScaleBackground(const std::string& message) {
  auto* label = text.Get();
  // A message that goes on from the one measured last (the label still holds that one, set
  // here) is measured only from where that one ended: a growing answer costs its new part.
  // A tail that begins inside a character is measured whole again.
  const bool grows = label && label->Revision() == measuredRevision_ &&
                     message.size() >= measuredBytes_ && label->Text().size() == measuredBytes_ &&
                     std::string_view(message).substr(0, measuredBytes_) == label->Text() &&
                     (measuredBytes_ == message.size() ||
                      (static_cast<unsigned char>(message[measuredBytes_]) & 0xC0) != 0x80);
  if (!grows) measuredBytes_ = measuredUnits_ = measuredLineBreaks_ = 0;
  const std::string_view tail = std::string_view(message).substr(measuredBytes_);
  measuredUnits_ += engine::Utf16Length(tail);
  measuredLineBreaks_ += static_cast<size_t>(std::count(tail.begin(), tail.end(), '\n'));
  measuredBytes_ = message.size();
  if (label) {
    label->SetText(message);
    measuredRevision_ = label->Revision();
  }
  const int lines = 6 + static_cast<int>(measuredLineBreaks_);
  float h = static_cast<float>(measuredUnits_) * 0.84f + static_cast<float>(lines) * 30.f;
  float background = std::max(h, 240.f);
  if (auto* o = backgroundRect.Get()) o->transform.sizeDelta.y = background;
  if (auto* o = textRect.Get()) o->transform.sizeDelta.y = std::max(h, 150.f);
  if (auto* o = parentRect.Get()) o->transform.sizeDelta.y = background;
  if (auto* image = imageRect.Get())
    if (auto* t = textRect.Get())
      image->transform.anchoredPosition.y = t->transform.anchoredPosition.y;
}

void ShowMessageInBubble(engine::SceneObject& bubble, const std::string& message) {
  auto* frame = bubble.Child(0);
  auto* text = bubble.Child(1);
  if (auto* scaler = frame ? frame->GetComponent<MessageBoxScaler>() : nullptr)
    scaler->ScaleBackground(message);
  else if (auto* label = text ? text->GetComponent<engine::RichTextLabel>() : nullptr)
    label->SetText(message);
}
