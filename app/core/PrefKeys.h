#pragma once

// The names under which the app keeps its preferences. The names are stored on disk and read
// back at the next start, so they never change; add a new constant rather than renaming one.
namespace prefs {

// Integer, default 1: the sound switch (1 on, 0 off). Written by SettingsManager's sound switch.
inline constexpr const char* kSoundEnabled = "soundEnabled";
// Float, default 1: the read-aloud speech rate. Written by SettingsManager (slider, creation step).
inline constexpr const char* kReadSpeed = "readSpeed";
// Text, default "en": the interface language code. Written by SettingsManager at every start.
inline constexpr const char* kAppTextLanguage = "AppTextLanguage";
// Text, default the device culture's name: the speech recognition language. Written by
// SettingsManager (language flags, device-language button, creation step).
inline constexpr const char* kLanguage = "language";
// Integer, default 0: position of the highlighted language flag. Written by SettingsManager.
inline constexpr const char* kLanguageIndex = "languageIndex";
// Integer, default 0: answers completed so far, for the review prompt. Written by StreamResponse.
inline constexpr const char* kQuestionCount = "questionCount";
// Integer, default 0: 1 once the scan tutorial is acknowledged. Written by the scan screen.
inline constexpr const char* kScanTutorial = "ScanTutorial";
// Text, default the current local date-time: when the app was last paused. Written by
// GameManager on pause.
inline constexpr const char* kPauseTime = "PauseTime";
// Text, never read: the player's display name. Written by PlayfabController.
inline constexpr const char* kNickName = "NickName";
// Text, default "": "granted" or "denied", the answer to the microphone consent prompt. Written
// by the voice input's consent buttons.
inline constexpr const char* kMicrophonePermission = "microphonePermission";
// Text, absent until the user saves a connection: the language-model server's base address
// ("" for the official service). Written by ConnectionManager.
inline constexpr const char* kConnectionAddress = "connectionAddress";
// Text: the model of the saved connection. Written by ConnectionManager.
inline constexpr const char* kConnectionModel = "connectionModel";
// Text: the model last chosen for a server; the key is this prefix followed by the server's
// address. Written by ConnectionManager.
inline constexpr const char* kConnectionModelFor = "connectionModel@";

// Text, default "system": the theme chosen in the settings, "system", "light" or "dark".
// Written by the appearance part of the screen.
inline constexpr const char* kThemeChoice = "themeChoice";
// Float, default 1: how much larger than laid out the interface is drawn, one of the zoom
// steps. Written by the appearance part of the screen.
inline constexpr const char* kInterfaceZoom = "interfaceZoom";

}  // namespace prefs
