/*
 * Builds the "Managers" object with one named child for each service component, then connects
 * those components to one another. BuildMainScene calls it before any screen is built, because the
 * screen builders get their managers by looking up these children by name. Sound comes with its
 * sources and clips filled in, while the shared speech, recogniser, share sheet and file picker
 * are handed out at the end, once both sides of each link exist.
 */
#include "app/backend/PlayfabController.h"
#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/core/AppServices.h"
#include "app/core/FilePicker.h"
#include "app/core/SoundManager.h"
#include "app/engagement/FirebaseManager.h"
#include "app/engagement/GameManager.h"
#include "app/engagement/InAppReview.h"
#include "app/engagement/InternetConnection.h"
#include "app/engagement/NotificationManager.h"
#include "app/engagement/ReviewCard.h"
#include "app/engagement/ShareSheet.h"
#include "app/history/HistoryManager.h"
#include "app/imagegen/DallE.h"
#include "app/scan/GoogleCloudVision.h"
#include "app/scene/MainScene.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/ConnectionManager.h"
#include "app/settings/SettingsManager.h"
#include "app/voice/SpeechOutput.h"
#include "app/voice/VoiceRecognizer.h"
#include "engine/widgets/AudioSource.h"

namespace scene {
namespace {

// The name is a lookup key: BuildMainScene and BuildPanels dereference what FindChild returns for
// names such as "UIManager" or "SettingsManager" without a null check, so renaming a child here
// means changing those lookups too.
template <class T>
T& Manager(engine::SceneObject& managers, const std::string& name) {
  return managers.AddChild(name).AddComponent<T>();
}

// The name doubles as the file name: Clip("typing", 1.2) points to "sounds/typing.wav". The length
// is given by hand rather than read from the file, so a replaced recording needs its number here
// updated.
engine::AudioClip Clip(const std::string& name, double length) {
  return engine::AudioClip{name, "sounds/" + name + ".wav", length};
}

// Each source sits on a child of its own, so its clip, loop flag and volume are set apart from the
// others'.
engine::Ref<engine::AudioSource> Source(engine::SceneObject& parent, const std::string& name) {
  return parent.AddChild(name).AddComponent<engine::AudioSource>();
}

}  // namespace

void BuildManagers(engine::SceneObject& root) {
  auto& managers = root.AddChild("Managers");
  // SettingsManager comes first: its creation step writes the interface language that the
  // other managers' steps read.
  auto& settings = Manager<SettingsManager>(managers, "SettingsManager");
  Manager<ApplicationSettings>(managers, "ApplicationSettings");
  auto& share = Manager<ShareSheet>(managers, "ShareSheet");

  auto& sound = Manager<SoundManager>(managers, "SoundManager");
  auto& sources = sound.gameObject();
  sound.EffectSource = Source(sources, "EffectSource");
  sound.EffectSource1 = Source(sources, "EffectSource1");
  sound.EffectSource2 = Source(sources, "EffectSource2");
  sound.typeSource = Source(sources, "typeSource");
  sound.typeSource->clip = Clip("typing", 1.2);
  sound.typeSource->loop = true;
  sound.typeSource->volume = 0.35f;
  sound.SplashSource = Source(sources, "SplashSource");
  sound.SplashSource->clip = Clip("splash", 1.4);
  sound.RobotIntroSource = Source(sources, "RobotIntroSource");
  sound.RobotIntroSource->clip = Clip("robot_intro", 1.0);
  sound.MusicSource = Source(sources, "MusicSource");
  sound.MusicSource->loop = true;
  sound.MusicSource->clip = Clip("music", 8.0);
  sound.MusicSource->volume = 0.3f;
  sound.clickSound = Clip("click", 0.12);
  sound.clickModel = Clip("select", 0.18);
  sound.clickBack = Clip("back", 0.15);
  sound.sendMessageSound = Clip("send", 0.35);
  sound.captureSound = Clip("capture", 0.3);
  sound.switchSound = Clip("switch", 0.2);
  sound.scanSound = Clip("scan", 0.8);
  sound.scanOpenSound = Clip("scan_open", 0.4);
  sound.soundOnsound = Clip("sound_on", 0.25);
  sound.soundOffsound = Clip("sound_off", 0.25);
  sound.robotAnimCircleSound = Clip("robot_circle", 0.9);
  sound.robotAnimFlySound = Clip("robot_fly", 0.9);
  sound.robotAnimMiddleSound = Clip("robot_middle", 0.9);
  sound.StartSoundRecord = Clip("record_start", 0.25);
  sound.StopSoundRecord = Clip("record_stop", 0.25);

  Manager<HistoryManager>(managers, "HistoryManager");
  auto& engine = Manager<StreamResponse>(managers, "StreamResponse");
  // Despite its name, this field takes the role prompt, not a model identifier.
  engine.selectedAIModel = kAssistantRole;
  engine.selectedTemperature = 0.7f;
  auto& ui = Manager<UIManager>(managers, "UIManager");
  Manager<PlayfabController>(managers, "PlayfabController");
  Manager<ConnectionManager>(managers, "ConnectionManager");
  auto& review = Manager<InAppReview>(managers, "InAppReview");
  auto& card = Manager<ReviewCard>(managers, "ReviewCard");
  Manager<DallE>(managers, "DallE");
  auto& speech = Manager<SpeechOutput>(managers, "SpeechOutput");
  auto& recognizer = Manager<VoiceRecognizer>(managers, "VoiceRecognizer");
  // The client is looked up on every call instead of being captured once, so a replaced one is
  // picked up. The result is null when StreamResponse is gone or holds no client, and the pointer
  // stays owned by StreamResponse.
  recognizer.languageModel =
      [chat = engine::Ref<StreamResponse>(engine)]() -> platform::OpenAIClient* {
    return chat ? chat->openai.get() : nullptr;
  };
  managers.AddChild("FirebaseManager").AddComponent<FirebaseManager>();
  Manager<InternetConnection>(managers, "InternetConnection");
  auto& game = Manager<GameManager>(managers, "GameManager");
  managers.AddChild("NotificationManager").AddComponent<NotificationManager>();
  Manager<GoogleCloudVision>(managers, "GoogleCloudVision").url = AppServices::Current().visionUrl;
  auto& picker = Manager<FilePicker>(managers, "FilePicker");

  // The app's own components that are not scene singletons, handed to those that use them.
  engine.speech = speech;
  ui.speech = speech;
  settings.speech = speech;
  game.speech = speech;
  ui.voiceRecognizer = recognizer;
  settings.voiceRecognizer = recognizer;
  ui.shareSheet = share;
  settings.shareSheet = share;
  // UIManager has a filePicker in each of these three bases, so the qualified names say which one
  // is set. All three must get the same picker, the one BuildFilePicker later gives its screen.
  ui.ui::ScanScreen::filePicker = picker;
  ui.ui::PdfImport::filePicker = picker;
  ui.ui::PictureExport::filePicker = picker;
  // The card has no panel yet at this point; BuildReviewCard sets it once the canvas exists.
  review.reviewCard = card;
}

}  // namespace scene
