#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"

// One category of ready-made prompts, on its category button: builds the category's page of
// suggestion buttons from the interface language's document. Entry i of a category's roles
// list is the role prompt of its suggestion i.
class Suggestion : public engine::Component {
 public:
  enum class SuggestionCategory : std::int32_t {
    General = 0,
    Games = 1,
    Education = 2,
    Astrology = 3,
    Health = 4,
    Food = 5,
    Career = 6,
    Beauty = 7,
    Technology = 8,
    Sport = 9,
    Travel = 10,
    Finance = 11,
  };
  static constexpr int kCategoryCount = 12;

  // This category's page (made at the creation step) and the container of its buttons.
  engine::Ref<engine::SceneObject> sbase;
  engine::Ref<engine::SceneObject> sParent;
  // The document's element names, in the order of SuggestionCategory.
  std::vector<std::string> SuggestionCategoryList;
  std::vector<std::string> SuggestionRolesList;
  // The twelve suggestion lists and the twelve role lists below, in category order; filled at
  // the creation step.
  std::vector<std::vector<std::string>*> AllSuggestions;
  std::vector<std::vector<std::string>*> AllRoles;
  SuggestionCategory category = SuggestionCategory::General;

  std::vector<std::string> SuggestionsGeneral, RolesGeneral;
  std::vector<std::string> SuggestionsGames, RolesGames;
  std::vector<std::string> SuggestionsEducation, RolesEducation;
  std::vector<std::string> SuggestionsAstrology, RolesAstrology;
  std::vector<std::string> SuggestionsHealth, RolesHealth;
  std::vector<std::string> SuggestionsFood, RolesFood;
  std::vector<std::string> SuggestionsCareer, RolesCareer;
  std::vector<std::string> SuggestionsBeauty, RolesBeauty;
  std::vector<std::string> SuggestionsTechnology, RolesTechnology;
  std::vector<std::string> SuggestionsSport, RolesSport;
  std::vector<std::string> SuggestionsTravel, RolesTravel;
  std::vector<std::string> SuggestionsFinance, RolesFinance;

  Suggestion();

  // Makes the page under UIManager's SuggestionBaseParent and loads the catalogue.
  void Awake() override;
  // Fills the page with one button per suggestion that has a role prompt.
  void Start() override;

 private:
  void GetSuggestionsWithLanguage(bool isArabic);
  // This category's lists; nothing for a category outside the twelve.
  std::vector<std::string>* FindCurrentCategory();
  std::vector<std::string>* FindCurrentRole();
  // The suggestions as written in the document (before shaping), in step with AllSuggestions:
  // what a button hands on as its text.
  std::vector<std::vector<std::string>> writtenSuggestions_;
  bool isArabic_ = false;
  // The document lacks this category's suggestions or roles element.
  bool elementMissing_ = false;
};
