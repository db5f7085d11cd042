/*
 * Turns the interface language's document into one category's page of suggestion buttons. Awake
 * makes the page from its template and loads the suggestions and role prompts of all twelve
 * categories; Start then pairs this category's two lists by index and makes a button for each
 * pair. Start depends on the container, the lists and the missing-element flag that Awake leaves
 * behind. Suggestions are kept both as displayed and as written, and the two must stay in step by
 * index.
 */
#include "app/prompts/Suggestion.h"

#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "app/prompts/CategoryPages.h"
#include "app/prompts/SuggestionButton.h"
#include "app/settings/SettingsManager.h"
#include "engine/log/DebugLog.h"
#include "engine/runtime/Runtime.h"
#include "engine/text/TextLayout.h"
#include "platform/text/ArabicShaper.h"
#include "platform/text/RightToLeft.h"
#include "platform/xml/XmlDocument.h"

namespace {

// The order must match SuggestionCategory, because the enum's value indexes the lists built from
// these names: Food is 5 and leads to "SuggestionsFood" and "RolesFood".
const char* const kCategoryNames[Suggestion::kCategoryCount] = {
    "General", "Games",  "Education",  "Astrology", "Health", "Food",
    "Career",  "Beauty", "Technology", "Sport",     "Travel", "Finance"};

}  // namespace

Suggestion::Suggestion() {
  for (const char* name : kCategoryNames) {
    SuggestionCategoryList.push_back(std::string("Suggestions") + name);
    SuggestionRolesList.push_back(std::string("Roles") + name);
  }
}

void Suggestion::Awake() {
  auto* pages = ui::CategoryPages::Current();
  auto* parent = pages->SuggestionBaseParent.Get();
  if (parent && pages->suggestionPageTemplate) {
    engine::SceneObject& page = runtime().Instantiate(pages->suggestionPageTemplate, *parent);
    // SuggestionButton reads this name from its ancestor three levels up and builds its logged
    // events from it.
    page.name = gameObject().name;
    sbase = page;
    if (auto* area = page.Child(0)) sParent = engine::Ref<engine::SceneObject>(area->Child(0));
    // General is the page shown first. Recording it as the page on show lets the first tap on
    // another category hide it.
    if (gameObject().name == "General") {
      pages->lastSuggestionBase = sbase;
      page.SetActive(true);
    }
  }
  GetSuggestionsWithLanguage(Prefs().GetString(prefs::kAppTextLanguage, "en") == "ar");
}

void Suggestion::GetSuggestionsWithLanguage(bool isArabic) {
  isArabic_ = isArabic;
  // Both tables point at this object's own members and follow the enum's order, so a new category
  // needs its entry at the same position in each.
  AllSuggestions = {&SuggestionsGeneral,   &SuggestionsGames,  &SuggestionsEducation,
                    &SuggestionsAstrology, &SuggestionsHealth, &SuggestionsFood,
                    &SuggestionsCareer,    &SuggestionsBeauty, &SuggestionsTechnology,
                    &SuggestionsSport,     &SuggestionsTravel, &SuggestionsFinance};
  AllRoles = {&RolesGeneral,    &RolesGames, &RolesEducation, &RolesAstrology,
              &RolesHealth,     &RolesFood,  &RolesCareer,    &RolesBeauty,
              &RolesTechnology, &RolesSport, &RolesTravel,    &RolesFinance};
  // Entries the scene gave the lists stay first; the document's follow.
  writtenSuggestions_.clear();
  // The copy is taken before any document entry is added, so index i means the same suggestion in
  // both lists even when the scene supplied some of them.
  for (auto* list : AllSuggestions) writtenSuggestions_.push_back(*list);
  const auto& doc = SettingsManager::languageDocument;
  // Every component loads all twelve categories; only its own category's page reports what
  // is missing, so that one fault in a document gives one line.
  const int own = static_cast<int>(category);
  std::string missing;
  for (int i = 0; i < kCategoryCount; ++i) {
    // Without a document each lookup counts as missing. A list that is present but empty does not.
    auto entries = doc ? doc->ChildElementTexts(SuggestionCategoryList[i]) : std::nullopt;
    if (!entries && i == own) missing = SuggestionCategoryList[i];
    for (auto& entry : entries.value_or(std::vector<std::string>{})) {
      // The written copy has to be stored first, since the next statement may move the entry away.
      writtenSuggestions_[i].push_back(entry);
      AllSuggestions[i]->push_back(isArabic ? platform::ArabicShaper::Shape(entry, false, true)
                                            : std::move(entry));
    }
  }
  for (int i = 0; i < kCategoryCount; ++i) {
    auto entries = doc ? doc->ChildElementTexts(SuggestionRolesList[i]) : std::nullopt;
    // When both elements are missing their names are joined, as in "SuggestionsFood and
    // RolesFood", so one warning covers the two.
    if (!entries && i == own) missing += (missing.empty() ? "" : " and ") + SuggestionRolesList[i];
    for (auto& entry : entries.value_or(std::vector<std::string>{}))
      AllRoles[i]->push_back(std::move(entry));
  }
  elementMissing_ = !missing.empty();
  if (elementMissing_)
    engine::DebugLog::Warning("The language document has no " + missing + ": the " +
                              gameObject().name + " page stays empty.");
}

std::vector<std::string>* Suggestion::FindCurrentCategory() {
  const int i = static_cast<int>(category);
  // The size check also covers a call made before the tables are filled, when they are still
  // empty.
  if (i < 0 || i >= kCategoryCount || AllSuggestions.size() != kCategoryCount) return nullptr;
  return AllSuggestions[i];
}

std::vector<std::string>* Suggestion::FindCurrentRole() {
  const int i = static_cast<int>(category);
  if (i < 0 || i >= kCategoryCount || AllRoles.size() != kCategoryCount) return nullptr;
  return AllRoles[i];
}

void Suggestion::Start() {
  auto* list = FindCurrentCategory();
  auto* roles = FindCurrentRole();
  auto* parent = sParent.Get();
  auto* pages = ui::CategoryPages::Current();
  // The lists are null for a category outside the twelve, and the container is null when no page
  // could be made; in either case no buttons are built.
  if (!list || !roles || !parent || !pages->suggestionButtonTemplate) return;
  // A page whose document lacks one of its elements stays empty (the line is logged above).
  const size_t count = elementMissing_ ? 0 : std::min(list->size(), roles->size());
  // With 10 suggestions and 8 roles, 8 buttons are made and the shortfall is logged. Surplus roles
  // are ignored without a message.
  if (roles->size() < list->size() && !elementMissing_)
    engine::DebugLog::Warning(SuggestionRolesList[static_cast<int>(category)] + " has " +
                              std::to_string(roles->size()) + " entries for " +
                              std::to_string(list->size()) +
                              " suggestions: the suggestions without a role are left out.");
  const auto& written = writtenSuggestions_[static_cast<int>(category)];
  for (size_t i = 0; i < count; ++i) {
    engine::SceneObject& object = runtime().Instantiate(pages->suggestionButtonTemplate, *parent);
    auto* button = object.GetComponent<SuggestionButton>();
    auto* label =
        object.Child(0) ? object.Child(0)->GetComponent<engine::RichTextLabel>() : nullptr;
    if (label) {
      std::string shown = (*list)[i];
      // A shaped suggestion is packed into the label's lines here, in reading order.
      const engine::SceneObject& box = label->gameObject();
      // Dividing by the scale turns the world width into the label's own units: 300 at a scale of
      // 0.5 gives 600. A scale of zero gives a width of 0, which skips the wrapping below.
      const float scale = box.WorldScale().x;
      const float width = scale != 0 ? box.WorldRect().width / scale : 0;
      if (isArabic_ && width > 0 && i < written.size()) {
        const float size = label->fontSize;
        const bool bold = label->bold;
        // Wrapping starts from the written text, not from the shaped entry, and measures with the
        // label's own size and weight. If the width is unknown, the entry shaped at loading is
        // shown instead.
        shown = platform::rtl::Wrap(
            written[i], width,
            [size, bold](std::string_view t) { return engine::TextWidth(t, size, bold); }, "\n");
      }
      // Right-to-left lines start at the right edge.
      if (isArabic_) label->alignment = engine::TextAlign::MiddleRight;
      if (isArabic_ && i < written.size())
        label->SetShapedText(std::move(shown), written[i]);
      else
        label->SetText(std::move(shown));
    }
    if (button) {
      // The loop's count is no larger than either list, so this index is in range for both.
      button->Role = (*roles)[i];
      button->text = i < written.size() ? written[i] : (*list)[i];
    }
  }
}
