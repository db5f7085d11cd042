/*
 * Drives the settings panel through console commands and checks what it shows, stores, opens and
 * logs. The main fixture writes the device language and preferences before the app launches, then
 * opens the panel, so its tests start with the panel on screen. Fixtures derived from it fill in
 * the culture or the stored preferences first and call the base seeding last, since that is what
 * writes the files. The font fixture stands apart because it needs the panel still closed after
 * start-up. Results are read back through the console, the scene's objects, and the event and
 * debug logs in the data folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AppFixture.h"
#include "app/chat/UIManager.h"
#include "app/core/AppServices.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/engagement/ShareSheet.h"
#include "app/richtext/LinkController.h"
#include "app/settings/SettingsManager.h"
#include "app/voice/SpeechOutput.h"
#include "engine/log/DebugLog.h"
#include "engine/text/TextLayout.h"
#include "engine/widgets/AudioSource.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/LabelLayout.h"
#include "platform/fonts/FontLibrary.h"
#include "platform/fs/AtomicFile.h"

namespace {

// The app after start-up with touch input on, on a device language and stored preferences
// written before the launch.
class SettingsPanel : public AppFixture {
 protected:
  // The preferences file is a header line followed by records of type letter, name and value,
  // separated by tabs and each ended by a newline. With no stored preferences the file is not
  // written at all, so the app starts on its defaults.
  void SeedDataFolder() override {
    std::filesystem::create_directories(dataDir);
    std::ofstream(dataDir + "/settings.conf") << "TULVOR_DEVICE_LANGUAGE=" << culture << "\n";
    if (!storedPrefs.empty())
      std::ofstream(dataDir + "/preferences.txt") << "tulvor-preferences 1\n" << storedPrefs;
  }
  void SetUp() override {
    AppFixture::SetUp();
    Run("wait 5\nclick OnClickSetting\nwait 1");
  }
  std::string Caption() { return SettingsManager::Instance()->SoundText->Text(); }
  bool MusicPlaying() { return SoundManager::Instance()->MusicSource->IsPlaying(); }
  // Reads the log afresh on each call, so events written since the last call are included. A log
  // that does not exist gives an empty string.
  std::string Events() {
    std::ifstream in(dataDir + "/analytics.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Gives the address opened last, with a newline after it; an earlier one no longer appears once
  // another page is opened.
  std::string Opened() { return Run("opened\n"); }

  std::string culture = "en-US";
  std::string storedPrefs;
};

// One language and stored sound state, with the exact captions expected at launch and after each
// of two clicks. The first click leads to the opposite of soundOn and the second back to it.
struct CaptionCase {
  std::string name, culture;
  bool soundOn;
  std::string atStartUp, afterSwitch, afterSecondSwitch;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of its raw bytes.
void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.name; }

class SoundCaptions : public SettingsPanel, public ::testing::WithParamInterface<CaptionCase> {
 protected:
  // The fields must be set before the base call, which writes them to disk. Sound on is left
  // unstored, so those cases also cover the default of a first start.
  void SeedDataFolder() override {
    culture = GetParam().culture;
    if (!GetParam().soundOn) storedPrefs = "i\tsoundEnabled\t0\n";
    SettingsPanel::SeedDataFolder();
  }
};

TEST_P(SoundCaptions, FollowTheSystemLanguageAndTheSwitchStartsAndStopsTheMusic) {
  const CaptionCase& c = GetParam();
  EXPECT_EQ(Caption(), c.atStartUp);
  EXPECT_EQ(MusicPlaying(), c.soundOn);
  Run("click OnClickSoundOnOff");
  EXPECT_EQ(Caption(), c.afterSwitch);
  // The stored flag is the new state: a case that starts with sound on must store 0 after one
  // click.
  EXPECT_EQ(Run("pref soundEnabled\n"), c.soundOn ? "0\n" : "1\n");
  EXPECT_EQ(MusicPlaying(), !c.soundOn);
  EXPECT_EQ(SettingsManager::Instance()->soundEnabled, !c.soundOn);
  Run("click OnClickSoundOnOff");
  EXPECT_EQ(Caption(), c.afterSecondSwitch);
  EXPECT_EQ(MusicPlaying(), c.soundOn);
}

// The captions are compared letter for letter, and the one at launch may differ from the one for
// the same state after a click. Portuguese and Arabic start in their own language and show English
// once switched, while Italian and Turkish keep theirs; zh-CN is English throughout.
INSTANTIATE_TEST_SUITE_P(
    Languages, SoundCaptions,
    ::testing::Values(
        CaptionCase{"English", "en-US", true, "Sound : On", "Sound : Off", "Sound : On"},
        CaptionCase{"ChineseIsEnglish", "zh-CN", true, "Sound : On", "Sound : Off", "Sound : On"},
        CaptionCase{"PortugueseOff", "pt-PT", false, "Som: Desligado", "Sound : On", "Sound : Off"},
        CaptionCase{"PortugueseOn", "pt-BR", true, "Som ligado", "Sound : Off", "Sound : On"},
        CaptionCase{"ArabicOn", "ar-SA", true, "الصوت مفعل", "Sound : Off", "Sound : On"},
        CaptionCase{"ArabicOff", "ar-EG", false, "الصوت مقفل", "Sound : On", "Sound : Off"},
        CaptionCase{"Italian", "it-IT", false, "Audio Disattivato", "Suono acceso",
                    "Audio Disattivato"},
        CaptionCase{"Turkish", "tr-TR", true, "Ses : Açık", "Ses : Kapalı", "Ses : Açık"}),
    [](const auto& info) { return info.param.name; });

TEST_F(SettingsPanel, TheSliderStoresTheSpeedAndHandsItToSpeechWithTheDeviceCulture) {
  Run("slide SpeechSpeedSlider 1.5");
  EXPECT_EQ(Run("pref readSpeed\n"), "1.5\n");
  auto* speech = SceneComponent<SpeechOutput>();
  EXPECT_FLOAT_EQ(speech->rate, 1.5f);
  EXPECT_FLOAT_EQ(speech->pitch, 1);
  EXPECT_EQ(speech->language, "en-US");
  // Clamped to the slider's range, as a drag is; the panel shows the stored speed again.
  Run("slide SpeechSpeedSlider 9\nclick OnClickCloseSetting\nwait 1\nclick OnClickSetting");
  EXPECT_EQ(Run("pref readSpeed\n"), "2\n");
  // The panel was closed and opened again, so this value is the one the slider was given on
  // showing: 9 was stored as 2, the top of its range.
  EXPECT_FLOAT_EQ(UIManager::Instance()->SpeechSpeedSlider->Value(), 2);
  EXPECT_EQ(Run("slide SpeechSpeedSlider fast\n"), "error: not a number: fast\n");
}

// What stands in the file as a whole record, or nothing, and the speed the app must report for it,
// written as the console prints it.
struct SpeedCase {
  std::string name, stored;
  std::string cleaned;
};
void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

class StoredSpeed : public SettingsPanel, public ::testing::WithParamInterface<SpeedCase> {
 protected:
  void SeedDataFolder() override {
    // The language record comes after the speed record, so it is read only if loading goes on past
    // a bad speed.
    storedPrefs = GetParam().stored + "i\tlanguageIndex\t2\n";
    SettingsPanel::SeedDataFolder();
  }
};

TEST_P(StoredSpeed, IsUsedOnlyWhenAFiniteNumberInTheSliderRange) {
  EXPECT_EQ(Run("pref readSpeed\n"), GetParam().cleaned + "\n");
  EXPECT_FLOAT_EQ(SceneComponent<SpeechOutput>()->rate, std::stof(GetParam().cleaned));
  // Other preferences of the same file survive an unreadable one.
  EXPECT_EQ(Run("pref languageIndex\n"), "2\n");
}

// A stored speed out of range falls back to 1 and is not moved to the nearest end, unlike a drag:
// 7 gives 1, not 2. The value 1e39 is beyond the largest float, about 3.4e38, and a string record
// under the same name does not count as a number.
INSTANTIATE_TEST_SUITE_P(Values, StoredSpeed,
                         ::testing::Values(SpeedCase{"Absent", "", "1"},
                                           SpeedCase{"InRange", "f\treadSpeed\t0.75\n", "0.75"},
                                           SpeedCase{"TooFast", "f\treadSpeed\t7\n", "1"},
                                           SpeedCase{"Negative", "f\treadSpeed\t-1\n", "1"},
                                           SpeedCase{"NotANumber", "f\treadSpeed\tnan\n", "1"},
                                           SpeedCase{"Unreadable", "f\treadSpeed\t1e39\n", "1"},
                                           SpeedCase{"WrongType", "s\treadSpeed\tfast\n", "1"}),
                         [](const auto& info) { return info.param.name; });

// Works on bytes, not characters: é is C3 A9 in UTF-8 and becomes %c3%a9, with lower-case hex
// digits. A space becomes %20 rather than a plus, and a real plus becomes %2b, so the two stay
// apart.
TEST(MyEscapeURL, EscapesTheUtf8BytesOfTheMailLink) {
  EXPECT_EQ(SettingsManager::MyEscapeURL("Tulvor Ai"), "Tulvor%20Ai");
  EXPECT_EQ(SettingsManager::MyEscapeURL("A B+C"), "A%20B%2bC");
  EXPECT_EQ(SettingsManager::MyEscapeURL("Café"), "Caf%c3%a9");
  EXPECT_EQ(SettingsManager::MyEscapeURL("a\nb\tc\x7f"), "a%0ab%09c%7f");
  EXPECT_EQ(SettingsManager::MyEscapeURL("@&;:<>=?\"'/\\!#%+$,{}|^[]`"),
            "%40%26%3b%3a%3c%3e%3d%3f%22%27%2f%5c%21%23%25%2b%24%2c%7b%7d%7c%5e%5b%5d%60");
  EXPECT_EQ(SettingsManager::MyEscapeURL("keep-these_.~*()"), "keep-these_.~*()");
}

TEST_F(SettingsPanel, SupportMailCarriesTheDeviceAndPlayerExactly) {
  // Set before the click, because the mail is put together then. The space and the plus show that
  // the model is escaped too: A%20B%2bC.
  AppServices::Current().deviceModel = "A B+C";
  AppServices::Current().osDescription = "Debian GNU/Linux 12";
  const std::string id = PlayfabController::Instance()->myID;
  Run("click OnClickContactUs");
  EXPECT_EQ(
      Opened(),
      "mailto:support@tulvor.ai?subject=Tulvor%20Ai&body=Please%20Enter%20your%20message"
      "%20here%3a%0a%0a%0a%0a__%0a%0aPlease%20Do%20Not%20Modify%20This%0a%0aModel%3a%20A%20B%2bC"
      "%0a%0aID%3a%20" +
          SettingsManager::MyEscapeURL(id) + "%0a%0aOS%3a%20Debian%20GNU%2fLinux%2012%0a%0a__\n");
  // An empty id would match the address above just as well, so the test also asks for one that is
  // filled in.
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(SoundManager::Instance()->EffectSource->LastOneShot(), "click");
}

TEST_F(SettingsPanel, PrivacyAndTermsOpenTheirPagesAndLogAfterwards) {
  Run("click OnClickPrivacyPolicy");
  EXPECT_EQ(Opened(), AppServices::Current().config.privacyPolicyPage + "\n");
  Run("click OnClickTerms");
  EXPECT_EQ(Opened(), AppServices::Current().config.termsPage + "\n");
  EXPECT_NE(Opened().find("/termstulvor.html"), std::string::npos);
  std::string events = Events();
  size_t privacy = events.find("setting_privacy_policy_clicked");
  size_t terms = events.find("setting_terms_of_use_clicked");
  ASSERT_NE(privacy, std::string::npos);
  // A missing event gives npos, the largest size_t, which would pass the order check below as
  // standing last; hence the ASSERT.
  ASSERT_NE(terms, std::string::npos);
  EXPECT_LT(privacy, terms);
}

TEST_F(SettingsPanel, FlagsChooseTheSpeechLanguageAndMoveTheHighlight) {
  auto* settings = SettingsManager::Instance();
  // Looks the flag up in the scene on each call, so it also finds the new objects after the
  // restart further down.
  auto flagImage = [](const char* name) {
    return App()
        .Find(std::string("Canvas/SettingPanel/Card/languagesParent/") + name + "/Flag")
        ->GetComponent<engine::Image>();
  };
  EXPECT_EQ(Run("pref language\n"), "en-US\n") << "the device culture at first start";
  EXPECT_EQ(flagImage("Flag_en")->picture, "pictures/flag_en_selected.png");
  Run("click Flag_de");
  // The language code and the flag's position are two separate preferences; a flag sets both, and
  // German stands at position 3.
  EXPECT_EQ(Run("pref language\npref languageIndex\n"), "de-DE\n3\n");
  EXPECT_EQ(settings->speechToTextLanguage, "de-DE");
  EXPECT_EQ(flagImage("Flag_en")->picture, "pictures/flag_en.png");
  EXPECT_EQ(flagImage("Flag_de")->picture, "pictures/flag_de_selected.png");
  EXPECT_NE(Events().find("setting_flag_clicked_de-DE"), std::string::npos);
  EXPECT_EQ(SoundManager::Instance()->EffectSource->LastOneShot(), "select");
  // The device's language: the stored language changes, the highlight stays.
  Run("click OnClickDeviceLanguage");
  EXPECT_EQ(Run("pref language\npref languageIndex\n"), "en-US\n3\n");
  EXPECT_EQ(flagImage("Flag_de")->picture, "pictures/flag_de_selected.png");
  // The next start highlights the stored flag and applies the stored language.
  Run("click Flag_ja");
  Restart();
  EXPECT_EQ(flagImage("Flag_ja")->picture, "pictures/flag_ja_selected.png");
  // The pointer taken at the top dates from before the restart, so the instance is asked for
  // again.
  EXPECT_EQ(SettingsManager::Instance()->speechToTextLanguage, "ja-JP");
}

// Each flag's own name stands on one line under it, the same line for all of them, and drawn
// inside its own cell with room to spare, so that no two names touch.
TEST_F(SettingsPanel, FlagNamesStandOnOneLineWithoutTouching) {
  auto* flags = App().Find("Canvas/SettingPanel/Card/languagesParent");
  ASSERT_TRUE(flags);
  // Starts far to the left so that the first name passes the gap check. The loop relies on the
  // flags being children in left-to-right order.
  float right = -1e9f;
  float middle = 0;
  bool first = true;
  for (const auto& flag : flags->Children()) {
    auto* name = flag->FindChild("Name")->GetComponent<engine::Label>();
    const engine::Rect box = name->gameObject().WorldRect();
    // Lays the name out with the label's own text and style for its box, so the measured line is
    // the one that is drawn.
    auto layout = engine::LayOutLabelText(*name, engine::LabelDisplayText(*name, box.width),
                                          engine::LabelTextStyle(*name, box.width, box.height));
    ASSERT_GE(layout->lines.size(), 1u) << flag->name;
    // Further lines may exist as long as they are empty; a width above 0 means the name has
    // wrapped.
    for (size_t l = 1; l < layout->lines.size(); ++l)
      EXPECT_EQ(layout->lines[l].width, 0) << flag->name << " goes on to a second line";
    const engine::TextLine& line = layout->lines[0];
    const float left = box.x + engine::LabelOriginX(*name, *layout, box.width) + line.x;
    EXPECT_GE(left - right, 4) << flag->name << " touches the name before it";
    right = left + line.width;
    const float lineMiddle = box.y + box.height - (line.top + line.height / 2);
    if (first) middle = lineMiddle;
    EXPECT_NEAR(lineMiddle, middle, 0.5f) << flag->name;
    first = false;
  }
}

// The language list names Japanese in its own script, and the face that draws it is a large
// file: it is opened when the list first shows, not at start, and the names are sized as if it
// had been open all along.
class LanguageListFonts : public AppFixture {
 protected:
  // Runs before the app starts, so the opened state noted here is the one left by earlier tests in
  // the process. If several faces share the path, the last index is kept; -1 means that the font
  // is not there.
  void SeedDataFolder() override {
    platform::FontLibrary& fonts = platform::FontLibrary::Shared();
    for (int i = 0; i < fonts.FaceCount(); ++i)
      if (fonts.FacePath(i) == kJapaneseFace) japanese = i;
    openBeforeStart = japanese >= 0 && fonts.FaceOpened(japanese);
  }
  static constexpr const char* kJapaneseFace =
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  int japanese = -1;
  bool openBeforeStart = false;
};

TEST_F(LanguageListFonts, TheJapaneseFaceOpensWhenTheListFirstShows) {
  if (japanese < 0) GTEST_SKIP() << kJapaneseFace << " is not installed";
  // ctest runs each test in a process of its own; run together, an earlier test may have.
  if (openBeforeStart) GTEST_SKIP() << "an earlier test in this process opened the face";
  platform::FontLibrary& fonts = platform::FontLibrary::Shared();
  Run("wait 5");
  EXPECT_FALSE(fonts.FaceOpened(japanese)) << "opened at start";
  Run("click OnClickSetting\nwait 1");
  EXPECT_TRUE(fonts.FaceOpened(japanese));
  // One size for all the names: the largest at which the widest leaves 8 of its cell free.
  auto* flags = App().Find("Canvas/SettingPanel/Card/languagesParent");
  ASSERT_TRUE(flags);
  float widest = 0;
  float size = -1;
  for (const auto& flag : flags->Children()) {
    auto* name = flag->FindChild("Name")->GetComponent<engine::Label>();
    if (size < 0) size = name->fontSize;
    EXPECT_EQ(name->fontSize, size) << flag->name;
    // The world rectangle includes the scale of the label's parents; dividing by it brings the
    // cell back to the units of the font size.
    const float cell = name->gameObject().WorldRect().width / name->gameObject().WorldScale().x;
    widest = std::max(widest, engine::TextWidth(name->Text(), 16) / (cell - 8));
  }
  EXPECT_LT(size, 16) << "the names are not sized";
  // The ratio is the name's width at size 16 over the room it may take. A name 75 wide in a cell
  // of 68 gives 75 / 60 = 1.25 and so size 12.8, at which it is 60 wide and leaves 8 free.
  EXPECT_NEAR(size, 16 / widest, 0.01f);
}

// Starts the app with a stored flag position beyond the list. The start must survive it, and a
// click on a flag must replace it with a valid position.
class OutOfRangeFlag : public SettingsPanel {
 protected:
  void SeedDataFolder() override {
    storedPrefs = "i\tlanguageIndex\t42\n";
    SettingsPanel::SeedDataFolder();
  }
};

TEST_F(OutOfRangeFlag, IsLoggedAndTheFlagsStillWork) {
  std::string log;
  platform::ReadWholeFile(dataDir + "/debug.log", log);
  EXPECT_NE(log.find("No language flag at position 42."), std::string::npos);
  Run("click Flag_fr");
  EXPECT_EQ(Run("pref languageIndex\n"), "2\n");
}

TEST_F(SettingsPanel, SharingTheAppOpensOurSheetAndReportsTheResult) {
  EXPECT_EQ(Run("shared\n"), "\n");
  engine::DebugLog::Capture capture;
  Run("click OnClickShareApp\nwait 1");
  EXPECT_EQ(Run("active SharePanel\n"), "1\n");
  const std::string link = AppServices::Current().config.storePage;
  // Attachment, title, text and link stand between tabs; here the attachment and the text are
  // empty.
  EXPECT_EQ(Run("shared\n"), "\tTulvor AI!\t\t" + link + "\n");
  Run("click OnClickCancelShare\nwait 1");
  EXPECT_EQ(Run("active SharePanel\n"), "0\n");
  // Compares the whole list, so nothing else may be logged between opening the sheet and
  // cancelling it. The later checks use Contains because the same capture goes on collecting.
  EXPECT_EQ(capture.Messages(),
            std::vector<std::string>{"Share result: NotShared, selected app: "});
  Run("click OnClickShareApp\nwait 1\nclick OnClickCopyLink\nwait 1");
  EXPECT_EQ(host->runtime().services.clipboard->GetText(), link);
  EXPECT_TRUE(capture.Contains("Share result: Shared, selected app: Copy link"));
  Run("click OnClickShareApp\nwait 1\nclick OnClickEmail");
  // The link goes into the mail's body escaped, by the same function as the support mail; the
  // title's exclamation mark becomes %21.
  EXPECT_EQ(Opened(),
            "mailto:?subject=Tulvor%20AI%21&body=" + SettingsManager::MyEscapeURL(link) + "\n");
  EXPECT_TRUE(capture.Contains("Share result: Shared, selected app: E-mail"));
  EXPECT_NE(Events().find("setting_share_clicked"), std::string::npos);
}

TEST_F(SettingsPanel, TheShareSheetShowsAnAttachedPicture) {
  // Filled in by the callback when the sheet closes. The lambda holds a reference to this local,
  // so the sheet has to be closed before the test returns.
  ShareResult got;
  SceneComponent<ShareSheet>()->Share({"Look", "https://example.org/a", "/tmp/shot.png", ""},
                                      [&got](const ShareResult& r) { got = r; });
  Run("wait 1");
  EXPECT_EQ(Run("active Canvas/SharePanel/Card/Attachment\n"), "1\n");
  EXPECT_EQ(SceneComponent<ShareSheet>()->attachmentImage->picture, "/tmp/shot.png");
  Run("click OnClickCancelShare");
  EXPECT_EQ(got.name, "NotShared");
}

TEST_F(SettingsPanel, TheLegalLinesLinksOpenThePrivacyAndTermsPages) {
  auto* legal = App().Find("Canvas/SettingPanel/Card/LegalLine");
  ASSERT_NE(legal, nullptr);
  EXPECT_EQ(legal->GetComponent<engine::RichTextLabel>()->PlainText(),
            "By using Tulvor AI you agree to our Privacy Policy and Terms of Use.");
  auto* links = legal->GetComponent<LinkController>();
  // The areas follow the order of the links in the sentence: index 0 is the privacy policy and
  // index 1 the terms. The count is asserted because index 1 is used next.
  ASSERT_EQ(links->linkObjects.size(), 2u);
  // The console reaches an area by its name, as a tap would.
  Run("click " + links->linkObjects[1]->gameObject().name);
  EXPECT_EQ(Opened(), AppServices::Current().config.termsPage + "\n");
  Run("click Canvas/SettingPanel/Card/LegalLine/#0");
  EXPECT_EQ(Opened(), AppServices::Current().config.privacyPolicyPage + "\n");
  EXPECT_NE(Events().find("setting_privacy_policy_clicked"), std::string::npos);
}

}  // namespace
