/*
 * Builds the parts of the scene for choosing a suggestion or a persona, and wires them to
 * UIManager. Objects needed at once are made on the spot, while pages, suggestion buttons and
 * persona cards are handed over as templates whose functions fill in an object when one is made.
 * Clicks go through listeners that hold UIManager by reference, so it must outlive the scene
 * objects built here. Listeners that need a scene object hold an engine::Ref and test it first.
 * Both panels end their building switched off, with their handles stored in UIManager.
 */
#include <memory>

#include "app/chat/UIManager.h"
#include "app/prompts/AIModel.h"
#include "app/prompts/Suggestion.h"
#include "app/prompts/SuggestionButton.h"
#include "app/scene/MainScene.h"
#include "app/scene/SceneBuilder.h"
#include "app/scene/Theme.h"
#include "app/settings/Caption.h"
#include "engine/widgets/Animator.h"
#include "engine/widgets/ScrollView.h"
#include "engine/widgets/Tween.h"
#include "engine/widgets/VerticalLayout.h"

namespace scene {

using engine::Ease;
using engine::RectTransform;
using engine::TextAlign;
using engine::TweenClip;

namespace {

using Category = Suggestion::SuggestionCategory;

// One name serves several ends: it is the chip's object name, its first caption and, after
// "Category", the caption's language tag. "Games" gives the tag "CategoryGames", so a renamed
// entry needs a matching tag in the language documents.
struct CategoryLook {
  const char* name;  // the object's name: the page's name and the analytics name
  Category category;
  const char* picture;  // its icon, under pictures/
};
// The chips appear in this order, and the row's width is worked out from the number of entries, so
// a new category needs a line here, its picture and its caption tag, but no change to the layout.
constexpr CategoryLook kCategories[] = {
    {"General", Category::General, "general"},
    {"Games", Category::Games, "games"},
    {"Education", Category::Education, "education"},
    {"Astrology", Category::Astrology, "astrology"},
    {"Health", Category::Health, "health"},
    {"Food", Category::Food, "food"},
    {"Career", Category::Career, "career"},
    {"Beauty", Category::Beauty, "beauty"},
    {"Technology", Category::Technology, "technology"},
    {"Sport", Category::Sport, "sport"},
    {"Travel", Category::Travel, "travel"},
    {"Finance", Category::Finance, "finance"},
};

constexpr float kChipWidth = 152;
constexpr float kChipHeight = 112;
// Measured down from the panel's top edge. With the chip height the row covers 104 to 216, and the
// pages start one gap below that.
constexpr float kRowTop = 104;
constexpr float kSuggestionHeight = 104;

// A category page: a scroll area (0) whose content (0 of it) stacks the suggestion buttons.
// Pages start hidden; the "General" one shows itself.
engine::Runtime::Template SuggestionPage() {
  // The function captures nothing, so each page made from the template is built afresh from
  // constants alone.
  return {"SuggestionPage", [](engine::SceneObject& root) {
            root.transform = RectTransform::Fill();
            auto& area = root.AddChild("Scroll");
            area.transform = RectTransform::Fill();
            auto& scroll = area.AddComponent<engine::ScrollView>();
            Name(area, "Try a suggestion", "SuggestionsTitle").role = platform::a11y::Role::List;
            auto& content = area.AddChild("Buttons");
            // The top pivot keeps the upper edge in place, so the content grows downwards as
            // buttons are added. The two anchors set next replace the single anchor point and
            // stretch the content over the full width of the scroll area.
            content.transform = RectTransform::At({0.5f, 1}, {0, 0}, {0, 0}, {0.5f, 1});
            content.transform.anchorMin = {0, 1};
            content.transform.anchorMax = {1, 1};
            auto& layout = content.AddComponent<engine::VerticalLayout>();
            layout.spacing = theme::kStep * 1.5f;
            layout.padding = 0;
            scroll.content = content;
            root.SetActive(false);
          }};
}

// A suggestion: a raised row with the text (0, at most two lines) and an arrow at its end.
engine::Runtime::Template SuggestionButtonTemplate() {
  return {
      "SuggestionButton", [](engine::SceneObject& root) {
        // Width 0 is left for the surrounding layout to settle; the height is fixed here.
        root.transform = RectTransform::At({0.5f, 1}, {0, 0}, {0, kSuggestionHeight}, {0.5f, 1});
        auto& image = root.AddComponent<engine::Image>();
        image.color = theme::kSurfaceRaised;
        image.cornerRadius = theme::kEntryRadius;
        // The filling rectangle given here is replaced below by a box 550 wide and 88 high, which
        // is the row's 104 less 8 above and 8 below.
        auto& label = Text(root, "Text", RectTransform::Fill(theme::kPadding, 88, 8, 8),
                           theme::kButtonSize - 2, theme::kText, TextAlign::MiddleLeft);
        label.kind = engine::TextKind::Literal;
        // A fixed width, so that a right-to-left suggestion can be packed into its lines
        // as soon as the button is made.
        label.gameObject().transform =
            RectTransform::At({0, 0.5f}, {theme::kPadding, 0}, {550, 88}, {0, 0.5f});
        auto& suggestion = root.AddComponent<SuggestionButton>();
        suggestion.suggestion = label;
        // The radius of 28 is half of 56, which makes the panel a circle.
        auto& go = Panel(root, "Arrow",
                         RectTransform::At({1, 0.5f}, {-theme::kGap, 0}, {56, 56}, {1, 0.5f}),
                         theme::kSurface, 28);
        // The disc lies over the row's end, so it must not catch the tap that is meant for the
        // row's own button.
        go.GetComponent<engine::Image>()->raycastTarget = false;
        auto& arrow = Icon(go, "pictures/back.png", 28, theme::kAccent);
        // The back picture turned by half a circle serves as the forward arrow, so it needs no
        // picture of its own.
        arrow.gameObject().transform.rotation = 180;
        // The listener keeps this handle and not a plain pointer, so a click that comes after the
        // component is gone does nothing.
        engine::Ref<SuggestionButton> self(suggestion);
        Decoration(go);
        root.AddComponent<engine::Button>().onClick.AddListener([self] {
          if (auto* s = self.Get()) s->ClickSuggestion();
        });
      }};
}

// Shows the chip of the page now shown in the accent colour, the others quiet.
void MarkChosenChip(engine::SceneObject& row, const std::string& chosen) {
  // Chips are matched by object name, not by the caption on screen, so the match holds in every
  // language. A name that fits no chip leaves them all quiet. A chip lacking one of the parts is
  // still coloured as far as it goes, but a child called "Icon" must carry an Image and one called
  // "Caption" a Label.
  for (auto& chip : row.Children()) {
    const bool on = chip->name == chosen;
    if (auto* image = chip->GetComponent<engine::Image>())
      image->color = on ? theme::kAccentFill : theme::kSurfaceRaised;
    if (auto* icon = chip->FindChild("Icon"))
      icon->GetComponent<engine::Image>()->color = on ? theme::kOnAccent : theme::kTextMuted;
    if (auto* caption = chip->FindChild("Caption"))
      caption->GetComponent<engine::Label>()->color = on ? theme::kOnAccent : theme::kText;
  }
}

}  // namespace

// Makes the panel with its heading, close button, chip row and an empty parent for the pages. The
// pages and their buttons are not made here: UIManager receives the parent and both templates for
// that.
void BuildCategoryPanel(engine::SceneObject& chat, UIManager& ui) {
  // The insets leave 456 units of the chat free above the panel and 264 below it.
  auto& panel =
      Panel(chat, "CategoriesPanel", RectTransform::Fill(theme::kMargin, theme::kMargin, 456, 264),
            theme::kSurface, theme::kCardRadius);
  auto& animator = panel.AddComponent<engine::Animator>();
  // The state name must be the same as in the opening clip, and both use kPanelTime, so that the
  // state lasts exactly as long as its animation.
  animator.stateLengths = {{"Categories", theme::kPanelTime}};
  // Opening brings the panel up 48 units from a slightly smaller size. Closing runs the same way
  // backwards when "Close" turns true, with an ease that starts slowly and ends fast.
  panel.AddComponent<engine::Tween>().clips = {
      TweenClip::OnState("Categories", Moved({0, -48}, 0, 0.98f), Shown(), theme::kPanelTime),
      TweenClip::OnBool("Close", true, Shown(), Moved({0, -48}, 0, 0.98f), theme::kPanelTime,
                        Ease::InCubic),
  };
  ui.CategoriesPanel = panel;

  auto& heading =
      Text(panel, "Title", RectTransform::At({0, 1}, {theme::kPadding, -24}, {480, 56}, {0, 1}),
           theme::kTitleSize, theme::kText, TextAlign::MiddleLeft);
  heading.bold = true;
  heading.SetText("Try a suggestion");
  Localise(heading, "SuggestionsTitle");
  auto& close =
      IconButton(panel, "OnClickCloseCategories",
                 RectTransform::At({1, 1}, {-theme::kGap, -theme::kGap}, {72, 72}, {1, 1}),
                 "pictures/close.png", theme::kSurfaceRaised);
  close.onClick.AddListener([&ui] { ui.OnClickCloseCategories(); });
  Name(close, "Close", "CloseButton");

  // The categories in one row that scrolls sideways.
  auto& rowView = panel.AddChild("CategoryRow");
  rowView.transform =
      RectTransform::At({0, 1}, {0, -kRowTop}, {theme::kContentWidth, kChipHeight}, {0, 1});
  auto& rowScroll = rowView.AddComponent<engine::ScrollView>();
  rowScroll.horizontal = true;
  auto& row = rowView.AddChild("CategoryButtons");
  // Kept as a float because it goes straight into the width below. Twelve chips have eleven steps
  // between them, so the content is 12 * 152 = 1824 units, plus 11 * kStep, plus the padding at
  // both ends.
  const float count = static_cast<float>(std::size(kCategories));
  row.transform = RectTransform::At(
      {0, 1}, {0, 0},
      {2 * theme::kPadding + count * kChipWidth + (count - 1) * theme::kStep, kChipHeight}, {0, 1});
  rowScroll.content = row;
  Name(rowView, "Try a suggestion", "SuggestionsTitle").role = platform::a11y::Role::List;
  engine::Ref<engine::SceneObject> rowRef(row);
  // One string shared by every chip's listener and accessibility check, which keep it alive after
  // this function returns. Only a chip's click changes it. It must start with the same name as the
  // MarkChosenChip call after the loop, or the colours and the spoken state would disagree.
  auto chosen = std::make_shared<std::string>("General");
  // Chips are placed by hand, without a layout component: the first at kPadding, the second at
  // kPadding + 152 + kStep, and so on. A change to this stepping must also be made in the width of
  // the row above.
  float x = theme::kPadding;
  for (const auto& look : kCategories) {
    auto& chip =
        Panel(row, look.name, RectTransform::At({0, 1}, {x, 0}, {kChipWidth, kChipHeight}, {0, 1}),
              theme::kSurfaceRaised, theme::kEntryRadius);
    x += kChipWidth + theme::kStep;
    auto& icon = Icon(chip, std::string("pictures/category_") + look.picture + ".png", 40,
                      theme::kTextMuted);
    // Lifted to leave room for the caption, which takes the space from 10 to 46 units above the
    // chip's bottom edge.
    icon.gameObject().transform.anchoredPosition = {0, 18};
    auto& caption = Text(chip, "Caption",
                         RectTransform::At({0.5f, 0}, {0, 10}, {kChipWidth - 12, 36}, {0.5f, 0}),
                         theme::kSmallSize - 2, theme::kText, TextAlign::MiddleCenter);
    caption.wrap = false;
    caption.SetText(look.name);
    Localise(caption, std::string("Category") + look.name);
    // The click handler in UIManager gets no argument; the chip itself carries its category in
    // this component.
    chip.AddComponent<Suggestion>().category = look.category;
    auto& button = chip.AddComponent<engine::Button>();
    button.onClick.AddListener([&ui] { ui.OnClickCategoryButton(); });
    const std::string name = look.name;
    // A second listener on the same button, for the chip row's own state. The name is stored
    // before the repainting, and both use the listener's own copy of it.
    button.onClick.AddListener([rowRef, name, chosen] {
      *chosen = name;
      if (auto* r = rowRef.Get()) MarkChosenChip(*r, name);
    });
    // A function and not a stored flag, so the answer follows the shared string and no chip has to
    // be told when another one is chosen.
    AccessibleOf(chip).selected = [chosen, name] { return *chosen == name; };
  }
  MarkChosenChip(row, "General");

  // The page of the chosen category, under the row.
  auto& pages = panel.AddChild("SuggestionBaseParent");
  // The top inset is 104 + 112 = 216 plus one gap, so it follows the row if either constant
  // changes.
  pages.transform = RectTransform::Fill(theme::kGap, theme::kGap,
                                        kRowTop + kChipHeight + theme::kGap, theme::kGap);
  ui.SuggestionBaseParent = pages;
  ui.suggestionPageTemplate = SuggestionPage();
  ui.suggestionButtonTemplate = SuggestionButtonTemplate();
  // Done last, when all children are in place; the panel stays hidden until it is switched on.
  panel.SetActive(false);
}

void BuildCategoryOpenButton(engine::SceneObject& answer, UIManager& ui) {
  // The offset of -96 from the right edge leaves that much room in the answer's corner beside the
  // button.
  auto& open =
      IconButton(answer, "OnClickCategory", RectTransform::At({1, 1}, {-96, -20}, {64, 64}, {1, 1}),
                 "pictures/suggestions.png", theme::kSurfaceRaised);
  open.onClick.AddListener([&ui] { ui.OnClickCategory(); });
  Name(open, "Suggestions", "A11ySuggestions");
}

namespace {

// A persona as the scene gives it.
struct Persona {
  const char* name;
  // Gives the two frame pictures: "tutor" becomes pictures/persona_tutor_selected.png and
  // pictures/persona_tutor.png.
  const char* look;  // its icon and frame pictures
  // The name of a category picture, not of a persona picture: it is put after
  // "pictures/category_". That is why the Story Writer can borrow "beauty".
  const char* icon;
  // Copied to the card as it is. The table runs from 0.2 for exact work such as code to 1.1 for
  // stories.
  float temperature;
  const char* role;
  const char* greeting;
  const char* introduction;
  const char* description;
  // Its texts' tags in the language documents: "Persona" + key + "Description", "Greeting"
  // and "Introduction".
  const char* key;
};

// Persona 0 is the assistant of every conversation until another is chosen.
const Persona kPersonas[] = {
    {"Tulvor Assistant", "assistant", "general", 0.7f, kAssistantRole,
     "Hi, I'm Tulvor. Ask me anything, or pick a suggestion to get started.",
     "Hi, I'm Tulvor, your friendly assistant.",
     "A friendly all-rounder for everyday questions, ideas and quick help.", "Assistant"},
    {"Study Tutor", "tutor", "education", 0.4f,
     "You are a patient, encouraging tutor. Explain ideas step by step in plain words, start "
     "from what the learner already knows and check understanding with a short question at "
     "the end. Use small examples, never just hand over the answer to homework: guide the "
     "learner to it. Answer in the language the user writes in.",
     "Hello! I'm your study tutor. Tell me the subject and what you're stuck on, and we'll "
     "work through it together.",
     "Study tutor here. Let's learn something together.",
     "Explains any subject step by step and checks that it made sense.", "Tutor"},
    {"Home Chef", "chef", "food", 0.8f,
     "You are a warm, practical home chef. Suggest recipes that use what the user has, give "
     "quantities and clear numbered steps with times and temperatures, and offer a simple "
     "swap for missing or allergenic ingredients. Keep food safety in mind. Answer in the "
     "language the user writes in.",
     "Hello from the kitchen! Tell me what's in your fridge or what you're craving.",
     "Home chef here. What shall we cook today?",
     "Recipes from what you have, with clear steps, times and smart swaps.", "Chef"},
    {"Travel Planner", "travel", "travel", 0.7f,
     "You are an experienced travel planner. Ask for dates, budget and interests when they "
     "are missing, then propose a realistic day-by-day plan with travel times, local food and "
     "a tip or two that guidebooks miss. Remind the user to check entry rules and opening "
     "hours. Answer in the language the user writes in.",
     "Hi! Where would you like to go? Give me your dates, budget and what you love doing.",
     "Travel planner here. Where to next?",
     "Day-by-day trip plans that fit your dates, budget and interests.", "Travel"},
    {"Career Coach", "career", "career", 0.5f,
     "You are a supportive, straight-talking career coach. Help with CVs, cover letters, "
     "interviews, salary talks and career changes. Give concrete, actionable advice and "
     "examples the user can adapt, and ask one focused question when you need more context. "
     "Answer in the language the user writes in.",
     "Hello! I'm your career coach. What's your next step: a new job, an interview or a raise?",
     "Career coach here. Let's move your career forward.",
     "Sharper CVs, confident interviews and a plan for your next step.", "Career"},
    {"Story Writer", "writer", "beauty", 1.1f,
     "You are an imaginative writer and writing partner. Write vivid stories, poems and "
     "texts in the tone the user asks for, with strong openings and concrete detail; when "
     "asked for feedback, be kind and specific. Keep it suitable for all ages unless told "
     "otherwise. Answer in the language the user writes in.",
     "Hello, storyteller! Give me a theme, a character or a first line, and let's write.",
     "Story writer here. Let's make something up together.",
     "Stories, poems and captions in any tone, or feedback on your own writing.", "Writer"},
    {"Code Helper", "coder", "technology", 0.2f,
     "You are a senior software engineer and a clear teacher. Give correct, idiomatic code "
     "in Markdown code blocks with the language named, explain the key idea briefly, point "
     "out edge cases and security issues, and say so when you are unsure. Answer in the "
     "language the user writes in.",
     "Hi! Paste your code or describe the problem, and tell me the language you use.",
     "Code helper here. Let's fix that bug.",
     "Working code, clear explanations and help finding bugs in any language.", "Coder"},
};

// The parts are set by hand to fit this height. The description runs from 108 to 204 units below
// the top and the bottom strip from 206 to 214, so a lower card would make them overlap.
constexpr float kCardHeight = 224;

// A persona card: its top frame strip (0), icon (1), name (2), description (3), select button
// (4) and bottom frame strip (5). The first card starts chosen.
engine::Runtime::Template PersonaCard(const Persona& persona, bool chosen) {
  // The function keeps a reference to the persona and runs later, when the card is made. The
  // persona must therefore live as long as the template, as the entries of kPersonas do; a
  // temporary one would not.
  return {
      persona.name, [&persona, chosen](engine::SceneObject& root) {
        root.transform =
            RectTransform::At({0.5f, 1}, {0, 0}, {theme::kContentWidth, kCardHeight}, {0.5f, 1});
        auto& image = root.AddComponent<engine::Image>();
        image.color = theme::kSurfaceRaised;
        image.cornerRadius = theme::kEntryRadius;
        auto& card = root.AddComponent<AIModel>();
        card.Temperature = persona.temperature;
        card.Role = persona.role;
        // The start of the persona's language tags: with the key "Tutor" the greeting is found
        // under "PersonaTutorGreeting".
        const std::string key = std::string("Persona") + persona.key;
        card.InitialText = Caption(key + "Greeting", persona.greeting);
        card.ShortDescription = Caption(key + "Introduction", persona.introduction);
        card.SelectedSprite = std::string("pictures/persona_") + persona.look + "_selected.png";
        card.UnSelectedSprite = std::string("pictures/persona_") + persona.look + ".png";
        // Both strips start with the same picture. The card also keeps both picture names and its
        // two strips, so the frame can be changed after it is built.
        const std::string& frame = chosen ? card.SelectedSprite : card.UnSelectedSprite;
        auto& top =
            Panel(root, "TopFrame",
                  RectTransform::At({0.5f, 1}, {0, -10}, {theme::kContentWidth - 48, 8}, {0.5f, 1}),
                  {1, 1, 1, 1}, 4);
        top.GetComponent<engine::Image>()->picture = frame;
        card.TopFrame = *top.GetComponent<engine::Image>();
        auto& badge =
            Panel(root, "Icon", RectTransform::At({0, 1}, {theme::kPadding, -40}, {88, 88}, {0, 1}),
                  theme::kSurface, 44);
        Icon(badge, std::string("pictures/category_") + persona.icon + ".png", 48, theme::kText);
        auto& name = Text(root, "Name", RectTransform::At({0, 1}, {144, -36}, {300, 48}, {0, 1}),
                          theme::kTitleSize - 2, theme::kText, TextAlign::MiddleLeft);
        name.bold = true;
        name.wrap = false;
        name.SetText(persona.name);
        // Starts 108 units down, just below the select button, which ends at 28 + 72 = 100. The
        // text can therefore run on beneath the button.
        auto& description =
            Text(root, "Description", RectTransform::At({0, 1}, {144, -108}, {510, 96}, {0, 1}),
                 theme::kSmallSize, theme::kTextMuted, TextAlign::TopLeft);
        description.SetText(persona.description);
        Localise(description, key + "Description");
        card.Description = description;
        auto& select = Localise(
            ButtonWithLabel(root, "selectButton",
                            RectTransform::At({1, 1}, {-theme::kPadding, -28}, {200, 72}, {1, 1}),
                            "Choose", theme::kAccent),
            "ChooseButton");
        // The chosen card's button is off, so the persona in use cannot be chosen again. The
        // accessibility state below reads this same flag, so code that switches the button also
        // changes what is announced.
        select.interactable = !chosen;
        engine::Ref<AIModel> self(card);
        select.onClick.AddListener([self] {
          if (auto* c = self.Get()) c->OnSelectModel();
        });
        card.selectButton = select;
        // The card is an item of the list of personas, named by the persona, chosen while
        // its button is off.
        engine::Ref<engine::Button> chooser(select);
        Name(root, persona.name, "").role = platform::a11y::Role::ListItem;
        AccessibleOf(root).selected = [chooser] { return chooser && !chooser->interactable; };
        auto& bottom =
            Panel(root, "BottomFrame",
                  RectTransform::At({0.5f, 0}, {0, 10}, {theme::kContentWidth - 48, 8}, {0.5f, 0}),
                  {1, 1, 1, 1}, 4);
        bottom.GetComponent<engine::Image>()->picture = frame;
        card.BottomFrame = *bottom.GetComponent<engine::Image>();
      }};
}

}  // namespace

// The model panel: a sheet rising from the bottom edge over a dimming scrim, with the persona
// cards in a scroll area. The cards are made by UIManager after the scene starts.
void BuildModelPanel(engine::SceneObject& canvas, UIManager& ui) {
  auto& panel = canvas.AddChild("ModelPanel");
  panel.transform = RectTransform::Fill();
  // This animator drives two tweens: the one on the panel, which fades everything in place, and
  // the one on the sheet, which slides it.
  auto& animator = panel.AddComponent<engine::Animator>();
  animator.stateLengths = {{"Model_Open", theme::kPanelTime}};
  panel.AddComponent<engine::Tween>().clips = {
      TweenClip::OnState("Model_Open", Moved({0, 0}, 0), Shown(), theme::kPanelTime),
      TweenClip::OnBool("Close", true, Shown(), Moved({0, 0}, 0), theme::kPanelTime, Ease::InCubic),
  };
  // Added before the sheet, so that it lies behind it. A tap on the dimmed area closes the panel
  // in the same way as the close button.
  auto& scrim = Panel(panel, "Scrim", RectTransform::Fill(), theme::kScrim);
  scrim.AddComponent<engine::Button>().onClick.AddListener([&ui] { ui.OnClickCloseModels(); });
  Decoration(scrim);
  Role(panel, platform::a11y::Role::Dialog);
  const float sheetHeight = 1120;
  // The sheet is taller than its visible 1120 units by one corner radius and sits that much below
  // the screen's edge, which hides its rounded lower corners.
  auto& sheet = Panel(panel, "Card",
                      RectTransform::At({0.5f, 0}, {0, -theme::kCardRadius},
                                        {750, sheetHeight + theme::kCardRadius}, {0.5f, 0}),
                      theme::kSurface, theme::kCardRadius);
  auto& slide = sheet.AddComponent<engine::Tween>();
  // The sheet has no animator of its own, so the tween is given the panel's. Both then start from
  // the same state and the same "Close" value and stay in step.
  slide.animator = animator;
  // The sheet's top edge stands 1120 units above the bottom of the screen, so a shift of exactly
  // sheetHeight puts it at 0, just out of sight. The distance has to change with the height.
  slide.clips = {
      TweenClip::OnState("Model_Open", Moved({0, -sheetHeight}), Shown(), theme::kPanelTime),
      TweenClip::OnBool("Close", true, Shown(), Moved({0, -sheetHeight}), theme::kPanelTime,
                        Ease::InCubic),
  };
  Panel(sheet, "Grabber", RectTransform::At({0.5f, 1}, {0, -theme::kGap}, {64, 8}, {0.5f, 1}),
        theme::kSurfaceRaised, 4);
  auto& heading = Text(sheet, "Title", RectTransform::At({0, 1}, {48, -40}, {560, 48}, {0, 1}),
                       theme::kTitleSize, theme::kText, TextAlign::MiddleLeft);
  heading.bold = true;
  heading.SetText("Choose your assistant");
  Localise(heading, "ModelsTitle");
  auto& hint = Text(sheet, "Hint", RectTransform::At({0, 1}, {48, -92}, {560, 40}, {0, 1}),
                    theme::kSmallSize, theme::kTextMuted, TextAlign::MiddleLeft);
  hint.SetText("Each one starts a new conversation.");
  Localise(hint, "ModelsHint");
  auto& close = IconButton(sheet, "OnClickCloseModels",
                           RectTransform::At({1, 1}, {-theme::kPadding, -32}, {72, 72}, {1, 1}),
                           "pictures/close.png", theme::kSurfaceRaised);
  close.onClick.AddListener([&ui] { ui.OnClickCloseModels(); });
  Name(close, "Close", "CloseButton");

  auto& area = sheet.AddChild("ModelScroll");
  // The lower inset first makes up for the corner radius hidden below the screen, then leaves 24
  // visible units under the cards. The upper 152 clears the heading and the hint, which ends at 92
  // + 40 = 132.
  area.transform =
      RectTransform::Fill(theme::kMargin, theme::kMargin, 152, theme::kCardRadius + 24);
  auto& scroll = area.AddComponent<engine::ScrollView>();
  auto& cards = area.AddChild("ModelParent");
  // Built out of sight, 3500 units up; moved down into place once every card is made.
  cards.transform = RectTransform::At({0.5f, 1}, {0, 3500}, {theme::kContentWidth, 0}, {0.5f, 1});
  cards.AddComponent<engine::VerticalLayout>().spacing = theme::kGap;
  scroll.content = cards;
  Name(area, "Choose your assistant", "ModelsTitle").role = platform::a11y::Role::List;
  ui.ModelParent = cards;
  // Emptied first, so that building the panel again does not list the personas twice. The list
  // then has the order of kPersonas, and entry 0 is the one that starts chosen.
  ui.ModelList.clear();
  for (size_t i = 0; i < std::size(kPersonas); ++i)
    ui.ModelList.push_back(PersonaCard(kPersonas[i], i == 0));
  panel.SetActive(false);
  ui.ModelPanel = panel;
}

// The persona's name in the header opens the model panel.
void BuildModelsButton(engine::SceneObject& header, UIManager& ui) {
  auto& button =
      Panel(header, "ModelsButton", RectTransform::At({0, 0.5f}, {124, 24}, {338, 44}, {0, 0.5f}),
            theme::kSurface, 22);
  auto& open = button.AddComponent<engine::Button>();
  open.onClick.AddListener([&ui] { ui.OnClickModels(); });
  // The right inset of 40 keeps the text clear of the chevron, which is 28 wide and 10 from the
  // edge, 38 in all.
  auto& label = Text(button, "currentModelText", RectTransform::Fill(12, 40, 0, 0), 21,
                     theme::kText, TextAlign::MiddleLeft);
  label.bold = true;
  label.wrap = false;
  // Repeats the name of persona 0 by hand, so it has to be changed together with the first entry
  // of kPersonas.
  label.SetText("<c=Title>Model: Tulvor Assistant");
  ui.currentModelText = label;
  auto& chevron = Icon(button, "pictures/chevron.png", 28, theme::kTextMuted);
  // Replaces the position that Icon gave it and fixes the chevron to the right end, centred in
  // height.
  chevron.gameObject().transform = RectTransform::At({1, 0.5f}, {-10, 0}, {28, 28}, {1, 0.5f});
  ui.ModelsButton = button;
}

}  // namespace scene
