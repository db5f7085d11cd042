#include "app/history/MessageBoxScaler.h"

#include <algorithm>

#include "engine/text/Utf.h"

int MessageBoxScaler::CalculateLineCount(const std::string& message) const {
  return 6 + static_cast<int>(std::count(message.begin(), message.end(), '\n'));
}

void MessageBoxScaler::ScaleBackground(const std::string& message) {
  if (auto* label = text.Get()) label->SetText(message);
  int lines = CalculateLineCount(message);
  float h =
      static_cast<float>(engine::Utf16Length(message)) * 0.84f + static_cast<float>(lines) * 30.f;
  float background = std::max(h, 240.f);
  if (auto* o = backgroundRect.Get()) o->transform.sizeDelta.y = background;
  if (auto* o = textRect.Get()) o->transform.sizeDelta.y = std::max(h, 150.f);
  if (auto* o = parentRect.Get()) o->transform.sizeDelta.y = background;
  if (auto* image = imageRect.Get())
    if (auto* t = textRect.Get())
      image->transform.anchoredPosition.y = t->transform.anchoredPosition.y;
}
