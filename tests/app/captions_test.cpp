#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "app/chat/UIManager.h"
#include "app/engagement/ShareSheet.h"
#include "app/prompts/AIModel.h"
#include "app/settings/Caption.h"
#include "app/settings/SettingsManager.h"
#include "engine/scene/SceneObject.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/Label.h"
#include "engine/widgets/LabelLayout.h"
#include "engine/widgets/RichTextLabel.h"
#include "engine/widgets/ScrollView.h"
#include "engine/widgets/Slider.h"
#include "platform/audio/Wav.h"
#include "platform/fs/AtomicFile.h"
#include "platform/json/ConversationJson.h"
#include "platform/xml/XmlDocument.h"

namespace {

// The texts that read the same in every language: names (of the app, the languages, the
// personas, the model of the stand-in), the texts the app keeps as written whatever the
// language (the picker's title and button the PDF import asks for, the model label's
// "Model: "), and words a language shares with English.
const std::set<std::string> kNames = {
    "Tulvor AI",      "Powered By ChatGPT",
    "English",        "Türkçe",
    "Français",       "Deutsch",
    "Español",        "日本語",
    "Italiano",       "Português",
    "العربية",        "Tulvor Assistant",
    "Study Tutor",    "Home Chef",
    "Travel Planner", "Career Coach",
    "Story Writer",   "Code Helper",
    "● test-model",   "Select",
    "Select PDF",     "Text Files (.pdf)",
    "Select Image",
};
const std::set<std::pair<std::string, std::string>> kSharedWords = {
    {"de", "Sport"},        {"fr", "Sport"},  {"it", "Sport"},  {"fr", "Finance"},
    {"es", "General"},      {"fr", "E-mail"}, {"it", "E-mail"}, {"pt", "E-mail"},
    {"fr", "Conversation"}, {"tr", "Model"},  {"de", "System"},
};
bool FixedText(const std::string& text) { return text.rfind("Model: ", 0) == 0; }

// Whether a text names keys only, as the keyboard's caps do ("Ctrl+N", "Tab / Shift+Tab").
bool KeyNames(const std::string& text) {
  static const std::regex keys(
      R"re(((Ctrl|Shift|Alt|Tab|Enter|Space|Esc|F\d+|.)(\+(Ctrl|Shift|Alt|Tab|Enter|Space|Esc|F\d+|.))*)( / ((Ctrl|Shift|Alt|Tab|Enter|Space|Esc|F\d+|.)(\+(Ctrl|Shift|Alt|Tab|Enter|Space|Esc|F\d+|.))*))*)re");
  return std::regex_match(text, keys);
}

// Whether a text has a letter (a sign or a number reads the same in every language).
bool HasLetters(const std::string& text) {
  for (unsigned char c : text)
    if (std::isalpha(c)) return true;
  for (size_t at = 0; at + 1 < text.size(); ++at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // Latin, Greek, Cyrillic, Arabic and the other two-byte scripts, or CJK and kana.
    if ((lead >= 0xC3 && lead <= 0xDB) || (lead >= 0xE3 && lead <= 0xE9)) return true;
  }
  return false;
}

// A label's text as written, without the app's own markup.
std::string Written(const engine::Label& label) {
  return std::regex_replace(label.LogicalText(), std::regex("<[^>]*>"), "");
}

// What one interface language shows: the text of every label of every panel, each top-level
// panel shown in turn with everything inside it made visible, by the label's path.
using Shown = std::map<std::string, std::string>;

class EveryPanel : public AppFixture {
 protected:
  void SeedDataFolder() override {
    std::filesystem::create_directories(dataDir);
    std::ofstream(dataDir + "/settings.conf") << "TULVOR_DEVICE_LANGUAGE=" << culture << "\n";
  }
  void SetUp() override {
    AppFixture::SetUp();
    Run("wait 4");
  }

  // Shows `object` and everything under it, lets the scene-start steps and one layout run, and
  // calls `visit` for each label then in view; then puts every object back as it was.
  void ShowWhole(engine::SceneObject& object,
                 const std::function<void(const engine::Label&)>& visit) {
    std::vector<std::pair<engine::SceneObject*, bool>> saved;
    std::function<void(engine::SceneObject&)> show = [&](engine::SceneObject& o) {
      saved.emplace_back(&o, o.ActiveSelf());
      o.SetActive(true);
      for (auto& child : o.Children()) show(*child);
    };
    show(object);
    Run("frames 2");
    std::function<void(engine::SceneObject&)> walk = [&](engine::SceneObject& o) {
      if (!o.ActiveInHierarchy()) return;
      for (auto& component : o.Components())
        if (auto* label = dynamic_cast<const engine::Label*>(component.get())) visit(*label);
      for (auto& child : o.Children()) walk(*child);
    };
    walk(object);
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) it->first->SetActive(it->second);
    Run("frames 1");
  }

  Shown Walk() {
    Shown shown;
    engine::SceneObject* canvas = host->runtime().Find("Canvas");
    EXPECT_NE(canvas, nullptr);
    if (!canvas) return shown;
    std::vector<engine::SceneObject*> panels;
    for (auto& child : canvas->Children()) panels.push_back(child.get());
    for (auto* panel : panels)
      ShowWhole(*panel, [&](const engine::Label& label) {
        const std::string text = Written(label);
        if (!text.empty()) shown[label.gameObject().Path()] = text;
      });
    // What a persona says when it is chosen: its greeting in the answer card, and the
    // introduction spoken.
    if (auto* cards = host->runtime().Find("ModelParent"))
      for (auto& child : cards->Children())
        if (auto* card = child->GetComponent<AIModel>()) {
          shown[child->Path() + " greeting"] = card->InitialText;
          shown[child->Path() + " introduction"] = card->ShortDescription;
        }
    return shown;
  }

  std::string culture = "en-US";
};

struct Language {
  std::string code;
  std::string culture;
};
void PrintTo(const Language& l, std::ostream* os) { *os << l.code; }
const Language kAllLanguages[] = {{"en", "en-US"}, {"tr", "tr-TR"}, {"fr", "fr-FR"},
                                  {"de", "de-DE"}, {"es", "es-ES"}, {"ja", "ja-JP"},
                                  {"it", "it-IT"}, {"pt", "pt-PT"}, {"ar", "ar-SA"}};

// A language's interface beside the English one, which is walked once for all of them.
class EveryLanguage : public EveryPanel, public ::testing::WithParamInterface<Language> {
 protected:
  void SetUp() override {
    static Shown english;
    if (english.empty()) {
      culture = "en-US";
      EveryPanel::SetUp();
      english = Walk();
      ASSERT_GT(english.size(), 50u);
      culture = GetParam().culture;
      SeedDataFolder();
      Restart();
      Run("wait 4");
    } else {
      culture = GetParam().culture;
      EveryPanel::SetUp();
    }
    English = &english;
  }
  const Shown* English = nullptr;
};

TEST_P(EveryLanguage, NoLabelIsLeftInEnglish) {
  Shown shown = Walk();
  ASSERT_FALSE(shown.empty());
  for (const auto& [path, text] : shown) {
    auto english = English->find(path);
    if (english == English->end() || english->second != text) continue;
    if (!HasLetters(text) || kNames.count(text) || FixedText(text) || KeyNames(text) ||
        kSharedWords.count({GetParam().code, text}))
      continue;
    ADD_FAILURE() << GetParam().code << " " << path << ": \"" << text << "\"";
  }
}

// Every language but English, which the others are held to.
INSTANTIATE_TEST_SUITE_P(Languages, EveryLanguage,
                         ::testing::ValuesIn(std::begin(kAllLanguages) + 1,
                                             std::end(kAllLanguages)),
                         [](const auto& info) { return info.param.code; });

}  // namespace

namespace {

const std::string kSource = TULVOR_SOURCE_DIR;

// A C++ string literal's text, from just after its opening quote; `at` moves past its closing
// quote. Knows the escapes the app's captions use (\n, \", \\, \uXXXX, \xHH).
std::string Literal(const std::string& code, size_t& at) {
  std::string text;
  for (; at < code.size() && code[at] != '"'; ++at) {
    if (code[at] != '\\') {
      text += code[at];
      continue;
    }
    const char next = code[++at];
    if (next == 'u' || next == 'x') {
      // \uXXXX as UTF-8; \xHH as the byte.
      const size_t digits = next == 'u' ? 4 : 2;
      const auto value = std::stoul(code.substr(at + 1, digits), nullptr, 16);
      at += digits;
      if (next == 'x' || value < 0x80) {
        text += static_cast<char>(value);
      } else if (value < 0x800) {
        text += static_cast<char>(0xC0 | (value >> 6));
        text += static_cast<char>(0x80 | (value & 0x3F));
      } else {
        text += static_cast<char>(0xE0 | (value >> 12));
        text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (value & 0x3F));
      }
      continue;
    }
    text += next == 'n' ? '\n' : next;
  }
  ++at;
  return text;
}

// Adjacent literals ("..." "...") joined, starting at the first quote at or after `at`.
std::string JoinedLiterals(const std::string& code, size_t at) {
  std::string text;
  while (at < code.size()) {
    while (at < code.size() && std::isspace(static_cast<unsigned char>(code[at]))) ++at;
    if (at >= code.size() || code[at] != '"') break;
    ++at;
    text += Literal(code, at);
  }
  return text;
}

struct Use {
  std::string file;
  std::string tag;
  std::optional<std::string> english;  // the fallback written in the code, for a caption
};

// Every tag the app's code and scene name: the captions it looks up (with their English
// fallbacks), the labels it localises and the names it gives controls.
std::vector<Use> TagsInCode() {
  std::vector<Use> uses;
  // Caption(), and the connection form's Words() and LocalText(), which are Caption().
  const std::regex caption(R"re(\b(?:Caption|Words|LocalText)\(\s*"(\w+)",)re");
  const std::regex localised(R"re(\bLocalise\((?:[^;]|\n)*?,\s*"(\w+)"\))re");
  const std::regex named(R"re(\bName\([^;]*?,\s*"(\w+)"\))re");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource + "/app")) {
    const auto extension = entry.path().extension();
    if (extension != ".cpp" && extension != ".h") continue;
    std::string code;
    if (!platform::ReadWholeFile(entry.path().string(), code)) continue;
    const std::string file = entry.path().lexically_relative(kSource).string();
    for (auto it = std::sregex_iterator(code.begin(), code.end(), caption);
         it != std::sregex_iterator(); ++it) {
      const size_t after = static_cast<size_t>(it->position(0) + it->length(0));
      // A fallback that is not written out (a named constant) is not compared.
      std::string english = JoinedLiterals(code, after);
      uses.push_back(
          {file, (*it)[1], english.empty() ? std::nullopt : std::optional<std::string>(english)});
    }
    for (const auto* pattern : {&localised, &named})
      for (auto it = std::sregex_iterator(code.begin(), code.end(), *pattern);
           it != std::sregex_iterator(); ++it)
        uses.push_back({file, (*it)[1], std::nullopt});
  }
  return uses;
}

TEST(CaptionTags, EveryTagTheCodeUsesIsInAllNineDocumentsWithItsEnglishFallback) {
  const std::vector<Use> uses = TagsInCode();
  // The scan finds what the app has: captions in managers and screens, localised labels.
  std::set<std::string> files;
  for (const auto& use : uses) files.insert(use.file);
  for (const char* file : {"app/chat/StreamResponse.cpp", "app/voice/VoiceRecognizer.cpp",
                           "app/scene/ChatScreenScene.cpp", "app/scene/PromptPanels.cpp"})
    EXPECT_TRUE(files.count(file)) << file;
  for (const char* code : SettingsManager::LANGUAGES) {
    std::string text;
    ASSERT_TRUE(
        platform::ReadWholeFile(kSource + "/resources/languages/Language_" + code + ".xml", text));
    platform::XmlDocument doc;
    ASSERT_TRUE(doc.Parse(text, nullptr)) << code;
    for (const auto& use : uses) {
      const std::string found = doc.InnerText(use.tag).value_or("");
      EXPECT_FALSE(found.empty()) << code << " lacks " << use.tag << " (" << use.file << ")";
      // The code's fallback is the English document's text, so that a missing document shows
      // what English does.
      if (std::string(code) == "en" && use.english) {
        EXPECT_EQ(found, *use.english) << use.tag << " (" << use.file << ")";
      }
    }
  }
}

// A caption's values go where each language's text places them.
TEST(CaptionTags, ValuesFillTheirPlacesInTheInterfaceLanguage) {
  auto saved = SettingsManager::languageDocument;
  auto doc = std::make_shared<platform::XmlDocument>();
  ASSERT_TRUE(
      doc->Parse("<L><Pages>{1}ページ中{0}ページ目</Pages><Odd>{9} {x} {0</Odd></L>", nullptr));
  SettingsManager::languageDocument = doc;
  EXPECT_EQ(Caption("Pages", "Reading page {0} of {1}", {"2", "5"}), "5ページ中2ページ目");
  // A place with no value, or no place at all, stays as written.
  EXPECT_EQ(Caption("Odd", "", {"a"}), "{9} {x} {0");
  // A tag the document lacks falls back to English.
  EXPECT_EQ(Caption("Missing", "Reading page {0} of {1}", {"2", "5"}), "Reading page 2 of 5");
  SettingsManager::languageDocument = nullptr;
  EXPECT_EQ(Caption("Pages", "page {0}", {"{1}"}), "page {1}") << "values are not read again";
  SettingsManager::languageDocument = saved;
}

}  // namespace

namespace {

// A window size, and the canvas it shows: always 1334 units tall, as wide as the window's
// shape allows (never narrower than the phone's 750).
struct WindowSize {
  int width;
  int height;
  engine::Vec2 Canvas() const {
    return {std::max(750.0f, 1334.0f * static_cast<float>(width) / static_cast<float>(height)),
            1334};
  }
  float PixelsPerUnit() const { return static_cast<float>(height) / 1334; }
};

struct Layout {
  Language language;
  WindowSize window;
};
void PrintTo(const Layout& l, std::ostream* os) {
  *os << l.language.code << " " << l.window.width << "x" << l.window.height;
}

// How far a text may pass its box: rounding in the font's metrics.
constexpr float kSlack = 1.5f;

// What is wrong with a label's text in its box (the label's own units): empty when the text,
// as drawn, fits.
std::string Overflow(const engine::Label& label) {
  const engine::Rect rect = label.gameObject().WorldRect();
  const engine::Vec2 scale = label.gameObject().WorldScale();
  if (scale.x <= 0 || scale.y <= 0 || rect.width <= 0 || rect.height <= 0) return {};
  const float width = rect.width / scale.x;
  const float height = rect.height / scale.y;
  // A text that scrolls, or a field's text that moves with its caret, has no box to fit.
  auto* rich = dynamic_cast<const engine::RichTextLabel*>(&label);
  if ((rich && rich->RendersMarkdown()) || engine::FieldOfLabel(label)) return {};
  for (auto* o = label.gameObject().Parent(); o; o = o->Parent())
    if (o->GetComponent<engine::ScrollView>()) return {};
  auto layout = engine::LayOutLabel(label);
  if (!layout) return {};
  std::ostringstream problem;
  if (layout->width > width + kSlack)
    problem << "is " << layout->width << " wide in " << width;
  else if (layout->height > height + kSlack)
    problem << "is " << layout->height << " tall in " << height;
  return problem.str();
}

// Every panel laid out in one language at one window size.
class EveryLayout : public EveryPanel, public ::testing::WithParamInterface<Layout> {
 protected:
  void SetUp() override {
    culture = GetParam().language.culture;
    EveryPanel::SetUp();
    host->runtime().SetCanvasSize(GetParam().window.Canvas(), GetParam().window.PixelsPerUnit());
    Run("frames 2");
  }
};

TEST_P(EveryLayout, NoLabelPassesItsBox) {
  engine::SceneObject* canvas = host->runtime().Find("Canvas");
  ASSERT_NE(canvas, nullptr);
  std::vector<engine::SceneObject*> panels;
  for (auto& child : canvas->Children()) panels.push_back(child.get());
  for (auto* panel : panels)
    ShowWhole(*panel, [&](const engine::Label& label) {
      if (Written(label).empty()) return;
      if (std::string problem = Overflow(label); !problem.empty())
        ADD_FAILURE() << label.gameObject().Path() << " \"" << Written(label) << "\" " << problem;
    });
}

// A control: what takes a tap or typing.
bool IsControl(const engine::SceneObject& object) {
  return object.GetComponent<engine::Button>() || object.GetComponent<engine::InputField>() ||
         object.GetComponent<engine::Slider>();
}

bool Contains(const engine::SceneObject& outer, const engine::SceneObject& inner) {
  for (const auto* o = &inner; o; o = o->Parent())
    if (o == &outer) return true;
  return false;
}

// The part of `rect` inside the scroll views around `object` (what can be seen of it).
engine::Rect Visible(const engine::SceneObject& object, engine::Rect rect) {
  for (auto* o = object.Parent(); o; o = o->Parent()) {
    if (!o->GetComponent<engine::ScrollView>()) continue;
    const engine::Rect view = o->WorldRect();
    const float left = std::max(rect.x, view.x);
    const float bottom = std::max(rect.y, view.y);
    const float right = std::min(rect.x + rect.width, view.x + view.width);
    const float top = std::min(rect.y + rect.height, view.y + view.height);
    rect = {left, bottom, std::max(0.f, right - left), std::max(0.f, top - bottom)};
  }
  return rect;
}

// Whether an opaque card or panel around `front` (below the ancestor it shares with `back`)
// covers `area`: a layer over `back`, as a dialog's card is over its scrim.
bool CoveredBetween(const engine::SceneObject& back, const engine::SceneObject& front,
                    const engine::Rect& area) {
  for (const auto* o = front.Parent(); o && !Contains(*o, back); o = o->Parent()) {
    const auto* image = o->GetComponent<engine::Image>();
    if (!image || image->color.a < 0.5f) continue;
    const engine::Rect r = o->WorldRect();
    if (r.x <= area.x + 0.5f && r.y <= area.y + 0.5f &&
        r.x + r.width >= area.x + area.width - 0.5f &&
        r.y + r.height >= area.y + area.height - 0.5f)
      return true;
  }
  return false;
}

TEST_P(EveryLayout, NoTwoControlsOverlap) {
  engine::SceneObject* canvas = host->runtime().Find("Canvas");
  ASSERT_NE(canvas, nullptr);
  std::vector<engine::SceneObject*> panels;
  for (auto& child : canvas->Children()) panels.push_back(child.get());
  for (auto* panel : panels) {
    // Each panel as it opens: the objects inside it as the scene leaves them.
    const bool was = panel->ActiveSelf();
    panel->SetActive(true);
    Run("frames 2");
    std::vector<std::pair<engine::SceneObject*, engine::Rect>> controls;
    std::function<void(engine::SceneObject&)> collect = [&](engine::SceneObject& o) {
      if (!o.ActiveInHierarchy()) return;
      if (IsControl(o)) {
        const engine::Rect rect = Visible(o, o.WorldRect());
        if (rect.width > 0 && rect.height > 0) controls.emplace_back(&o, rect);
      }
      for (auto& child : o.Children()) collect(*child);
    };
    collect(*panel);
    for (size_t i = 0; i < controls.size(); ++i)
      for (size_t j = i + 1; j < controls.size(); ++j) {
        const auto& [a, ra] = controls[i];
        const auto& [b, rb] = controls[j];
        if (Contains(*a, *b) || Contains(*b, *a)) continue;
        const float w = std::min(ra.x + ra.width, rb.x + rb.width) - std::max(ra.x, rb.x);
        const float h = std::min(ra.y + ra.height, rb.y + rb.height) - std::max(ra.y, rb.y);
        const engine::Rect both{std::max(ra.x, rb.x), std::max(ra.y, rb.y), w, h};
        // `a` is drawn first; a card or panel drawn over it by design hides it there.
        if (w > 0.5f && h > 0.5f && !CoveredBetween(*a, *b, both))
          ADD_FAILURE() << a->Path() << " and " << b->Path() << " overlap by " << w << "x" << h;
      }
    panel->SetActive(was);
    Run("frames 1");
  }
}

// What is drawn under `root` that a notice must keep clear of: controls, texts and pictures,
// with the part of each that can be seen.
std::vector<std::pair<engine::SceneObject*, engine::Rect>> DrawnThings(engine::SceneObject& root) {
  std::vector<std::pair<engine::SceneObject*, engine::Rect>> things;
  std::function<void(engine::SceneObject&)> collect = [&](engine::SceneObject& o) {
    if (!o.ActiveInHierarchy()) return;
    const auto* label = o.GetComponent<engine::Label>();
    const auto* image = o.GetComponent<engine::Image>();
    const bool picture = image && (!image->picture.empty() || image->texture);
    if (IsControl(o) || picture || (label && !Written(*label).empty())) {
      const engine::Rect rect = Visible(o, o.WorldRect());
      if (rect.width > 0 && rect.height > 0) things.emplace_back(&o, rect);
    }
    for (auto& child : o.Children()) collect(*child);
  };
  collect(root);
  return things;
}

// A notice, a message line or a part of a sheet over or beside what else is drawn: what it
// overlaps, outside itself and what holds it.
std::vector<std::string> Overlapped(engine::SceneObject& subject, engine::SceneObject& around) {
  std::vector<std::string> found;
  const engine::Rect mine = Visible(subject, subject.WorldRect());
  for (const auto& [other, rect] : DrawnThings(around)) {
    if (Contains(subject, *other) || Contains(*other, subject)) continue;
    const float w = std::min(mine.x + mine.width, rect.x + rect.width) - std::max(mine.x, rect.x);
    const float h = std::min(mine.y + mine.height, rect.y + rect.height) - std::max(mine.y, rect.y);
    const engine::Rect both{std::max(mine.x, rect.x), std::max(mine.y, rect.y), w, h};
    // What lies under the card or panel that holds the subject is hidden there by design.
    if (w > 0.5f && h > 0.5f && !CoveredBetween(*other, subject, both))
      found.push_back(other->Path() + " by " + std::to_string(w) + "x" + std::to_string(h));
  }
  return found;
}

// Notices and sheets in the states they show in, each keeping clear of what is around it: the
// line of a refused file, the notice with Undo after a deletion (with the suggestions open),
// and the share sheet's subject beside its picture.
class NoticeLayout : public EveryLayout {
 protected:
  void SeedDataFolder() override {
    EveryLayout::SeedDataFolder();
    std::filesystem::create_directories(dataDir + "/ChatSessions");
    ASSERT_TRUE(platform::WriteFileAtomically(
        dataDir + "/ChatSessions/2024-03-10_09-00-00.json",
        platform::EncodeConversation(
            {{"system", "s"}, {"user", "A question"}, {"assistant", "An answer"}})));
  }
  engine::SceneObject& Find(const std::string& name) {
    engine::SceneObject* object = host->runtime().Find(name);
    EXPECT_NE(object, nullptr) << name;
    return object ? *object : host->runtime().SceneRoot();
  }
  void ExpectClear(const std::string& subject, const std::string& around) {
    for (const std::string& other : Overlapped(Find(subject), Find(around)))
      ADD_FAILURE() << subject << " overlaps " << other;
  }
};

TEST_P(NoticeLayout, NoticesKeepClearOfWhatIsAroundThem) {
  ASSERT_EQ(Run("active CategoriesPanel"), "1\n") << "the suggestions are open at the start";
  const std::string refused = dataDir + "/notes.bin";
  std::ofstream(refused) << "x";
  Run("drop " + refused + "\nframes 3");
  ASSERT_EQ(Run("active importMessage"), "1\n");
  ExpectClear("importMessage", "Canvas");

  ASSERT_EQ(Run("delete 1\nframes 3"), "");
  ASSERT_EQ(Run("active HistoryNotice"), "1\n");
  ExpectClear("HistoryNotice", "Canvas");
  ExpectClear("importMessage", "Canvas");

  auto* share = host->runtime().SceneRoot().GetComponentInChildren<ShareSheet>(true);
  ASSERT_NE(share, nullptr);
  ShareRequest request;
  request.subject = "A subject long enough to need the whole line of the sheet and more, if it can";
  request.link = "https://example.org/a/link/to/share";
  request.attachmentPath = kSource + "/resources/pictures/avatar.png";
  share->Share(request, nullptr);
  Run("wait 1");
  ExpectClear("Canvas/SharePanel/Card/Subject", "Canvas/SharePanel");
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndWindows, NoticeLayout,
                         ::testing::Values(Layout{kAllLanguages[0], {480, 800}},
                                           Layout{kAllLanguages[0], {1920, 1080}},
                                           Layout{kAllLanguages[3], {480, 800}},
                                           Layout{kAllLanguages[8], {480, 800}},
                                           Layout{kAllLanguages[8], {1920, 1080}}),
                         [](const auto& info) {
                           return info.param.language.code + "_" +
                                  std::to_string(info.param.window.width) + "x" +
                                  std::to_string(info.param.window.height);
                         });

// Messages the app shows as things happen, in the German interface.
class GermanMessages : public EveryPanel {
 protected:
  void SetUp() override {
    culture = "de-DE";
    EveryPanel::SetUp();
    ConnectClient();
  }
  std::string Shown(const char* name) {
    auto* object = host->runtime().Find(name);
    auto* label = object ? object->GetComponent<engine::Label>() : nullptr;
    return label ? Written(*label) : "(none)";
  }
  std::string Problem(const char* name) {
    auto* object = host->runtime().Find(name);
    auto* label = object ? object->GetComponent<engine::Label>() : nullptr;
    return label ? Overflow(*label) : "no label";
  }
};

TEST_F(GermanMessages, AFailedAnswerIsToldInGermanWithItsReason) {
  server::ChatReply reply;
  reply.failure = server::ChatReply::Failure::Status;
  reply.status = 401;
  standIn.Endpoint().SetReply(reply);
  Run("set inputText Hallo\nclick sendMessageButton\n");
  ASSERT_TRUE(RunUntil([] { return UIManager::Instance()->sendMessageButton->interactable; }));
  const std::string shown = Shown("failureText");
  EXPECT_EQ(shown.rfind("Keine Antwort erhalten (", 0), 0u) << shown;
  EXPECT_NE(shown.find("401"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Neu erzeugen"), std::string::npos) << "names the button as it reads";
  EXPECT_EQ(Problem("failureText"), "");
}

// The offline recogniser understands English only: asked for German, the user reads why in
// German, inside the card, and not the service's own words.
TEST_F(GermanMessages, TheOfflineRecognisersRefusalIsShortGermanAndFitsItsCard) {
  platform::MonoSound tone;
  for (int i = 0; i < 16000; ++i)
    tone.samples.push_back(static_cast<int16_t>(8000 * ((i / 20) % 2 ? 1 : -1)));
  const std::string wav = dataDir + "/tone.wav";
  std::ofstream(wav, std::ios::binary) << platform::WriteWav(tone);
  Run("microphone " + wav + "\nclick microphoneButtonObj\nframes 2\n");
  ASSERT_EQ(Run("active MicrophoneConsentPanel\n"), "1\n");
  EXPECT_EQ(Shown("Canvas/MicrophoneConsentPanel/Card/Title"),
            "Darf Tulvor AI das Mikrofon verwenden?");
  Run("click OnClickAllowMicrophone\nframes 2\n");
  EXPECT_EQ(Shown("ListeningTitle"), "Ich höre zu ...");
  Run("wait 0.5\nclick OnClickStopListening\n");
  ASSERT_TRUE(RunUntil([&] { return Shown("ListeningTitle") == "Sprache nicht erkannt"; }));
  EXPECT_EQ(Shown("ListeningStatus"),
            "Die Offline-Erkennung versteht nur Englisch. Wähle Englisch in den Einstellungen oder "
            "verbinde ein Modell.");
  EXPECT_EQ(Problem("ListeningStatus"), "");
  EXPECT_EQ(Problem("ListeningTitle"), "");
}

TEST_F(GermanMessages, APersonaGreetsInGermanAndSpeaksItsIntroduction) {
  Run("click ModelsButton\nwait 1\n");
  auto* cards = host->runtime().Find("ModelParent");
  ASSERT_NE(cards, nullptr);
  ASSERT_GT(cards->ChildCount(), 2);
  auto* chef = cards->Child(2)->GetComponent<AIModel>();
  chef->OnSelectModel();
  Run("frames 2");
  EXPECT_EQ(
      UIManager::Instance()->responseText->Text(),
      "Hallo aus der Küche! Sag mir, was in deinem Kühlschrank ist oder worauf du Lust hast.");
  EXPECT_NE(Run("spoken\n").find("Hier ist dein Hobbykoch."), std::string::npos);
}

std::vector<Layout> AllLayouts() {
  std::vector<Layout> all;
  for (const Language& language : kAllLanguages)
    for (const WindowSize window :
         {WindowSize{480, 800}, WindowSize{1280, 800}, WindowSize{1920, 1080}})
      all.push_back({language, window});
  return all;
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndWindows, EveryLayout, ::testing::ValuesIn(AllLayouts()),
                         [](const auto& info) {
                           return info.param.language.code + "_" +
                                  std::to_string(info.param.window.width) + "x" +
                                  std::to_string(info.param.window.height);
                         });

}  // namespace

namespace {

// The recurring words of resources/languages/glossary.md, as the stems that every inflected
// form of the language's word holds ("Unterhaltung" in "Unterhaltungen", "محادث" in
// "محادثاتك"), and the English forms that call for them (nouns only: "to answer" is another
// word). Languages in LANGUAGES order from Turkish on.
struct GlossaryWord {
  const char* english;  // ECMAScript, case-insensitive
  std::vector<std::vector<std::string>> stems;
};
const GlossaryWord kGlossary[] = {
    {R"(\bconversations?\b)",
     {{"sohbet"},
      {"conversation"},
      {"unterhaltung"},
      {"conversaci"},
      {"会話"},
      {"conversazion"},
      {"convers"},
      {"محادث"}}},
    {R"((^|\b(an|the|your)\s)answers?\b)",
     {{"yanıt"},
      {"répon"},
      {"antwort"},
      {"respuest"},
      {"回答"},
      {"rispost"},
      {"respost"},
      {"إجاب"}}},
    {R"(\bquestions?\b)",
     {{"soru"},
      {"question"},
      {"frage"},
      {"pregunt"},
      {"質問"},
      {"domand"},
      {"pergunt"},
      {"سؤال", "أسئلة"}}},
    {R"(\bassistants?\b)",
     {{"asistan"},
      {"assistant"},
      {"assistent"},
      {"asistente"},
      {"アシスタント"},
      {"assistent"},
      {"assistente"},
      {"مساعد"}}},
    {R"(\bscan\b)",
     {{"tara"},
      {"scan"},
      {"scan"},
      {"escane"},
      {"スキャン"},
      {"scansion"},
      {"digitaliz"},
      {"مسح"}}},
};

std::string AsciiLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The interface's own texts of a document (its elements without children; the catalogue's
// lists are the model's instructions and the user's suggestions).
std::map<std::string, std::string> InterfaceTexts(const std::string& code) {
  std::string text;
  EXPECT_TRUE(
      platform::ReadWholeFile(kSource + "/resources/languages/Language_" + code + ".xml", text));
  platform::XmlDocument doc;
  EXPECT_TRUE(doc.Parse(text, nullptr)) << code;
  std::map<std::string, std::string> texts;
  // One element a line, with text and no child elements.
  const std::regex leaf(R"re(<(\w+)>[^<]*</\1>)re");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), leaf); it != std::sregex_iterator();
       ++it)
    texts[(*it)[1]] = doc.InnerText((*it)[1].str()).value_or("");
  return texts;
}

TEST(Glossary, EveryInterfaceTextNamesTheRecurringWordsAsTheGlossaryDoes) {
  const auto english = InterfaceTexts("en");
  ASSERT_GT(english.size(), 100u);
  for (size_t l = 1; l < std::size(SettingsManager::LANGUAGES); ++l) {
    const std::string code = SettingsManager::LANGUAGES[l];
    const auto translated = InterfaceTexts(code);
    for (const auto& word : kGlossary) {
      const std::regex pattern(word.english, std::regex::icase);
      for (const auto& [tag, text] : english) {
        auto it = translated.find(tag);
        if (it == translated.end() || !std::regex_search(text, pattern)) continue;
        const std::string lower = AsciiLower(it->second);
        bool named = false;
        for (const auto& stem : word.stems[l - 1]) named |= lower.find(stem) != std::string::npos;
        EXPECT_TRUE(named) << code << " " << tag << ": \"" << it->second << "\" for \"" << text
                           << "\"";
      }
    }
  }
}

}  // namespace
