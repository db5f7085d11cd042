#include "app/settings/LanguageController.h"

#include <algorithm>

#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "app/settings/SettingsManager.h"
#include "engine/scene/SceneObject.h"
#include "engine/text/TextLayout.h"
#include "engine/widgets/Label.h"
#include "platform/text/ArabicShaper.h"
#include "platform/text/RightToLeft.h"
#include "platform/xml/XmlDocument.h"

namespace {

// The right-aligned form of a left-aligned label, so that shaped lines start at the right.
engine::TextAlign RightToLeftAlignment(engine::TextAlign align) {
  switch (align) {
    case engine::TextAlign::TopLeft:
      return engine::TextAlign::TopRight;
    case engine::TextAlign::MiddleLeft:
      return engine::TextAlign::MiddleRight;
    case engine::TextAlign::BottomLeft:
      return engine::TextAlign::BottomRight;
    // Right-aligned and centred labels pass through unchanged, so applying this twice is harmless.
    default:
      return align;
  }
}

}  // namespace

void LanguageController::Start() { EditText(); }

void LanguageController::EditText() {
  const auto& doc = SettingsManager::languageDocument;
  if (!doc || languageTag.empty()) return;
  std::string Result = doc->InnerText(languageTag).value_or("");
  if (Result.empty()) return;
  const std::string written = Result;
  if (Prefs().GetString(prefs::kAppTextLanguage, "en") == "ar") {
    auto* label = gameObject().GetComponent<engine::Label>();
    float width = 0;
    platform::rtl::Measure measure;
    if (label && label->wrap) {
      engine::Rect rect = gameObject().WorldRect();
      engine::Vec2 scale = gameObject().WorldScale();
      width = scale.x != 0 ? rect.width / scale.x : 0;
      const float size = label->fontSize;
      const bool bold = label->bold;
      measure = [size, bold](std::string_view text) { return engine::TextWidth(text, size, bold); };
    }
    if (platform::ArabicShaper::HasArabicLetters(std::string_view(Result))) {
      Result = platform::rtl::ShapeMarkedUp(Result, true, width, measure);
      // Lines read from the top right; a single line keeps the place the scene gave it.
      // (A mirrored layout right-aligns it already.)
      if (label && Result.find('\n') != std::string::npos && !gameObject().LayoutMirrored())
        label->alignment = RightToLeftAlignment(label->alignment);
    }
  }
  const bool shaped = Result != written;
  EditTextComponent(std::move(Result));
  // The label keeps the text as written for what reads it rather than draws it.
  if (auto* label = gameObject().GetComponent<engine::Label>(); label && shaped)
    label->SetShapedText(label->Text(), written);
}

void LanguageController::EditTextComponent(std::string Result) {
  if (auto* label = gameObject().GetComponent<engine::Label>()) label->SetText(std::move(Result));
}
