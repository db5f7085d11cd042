#pragma once

#include <string>

// Every analytics event the app logs, in one place. Events carry their name only; a handler
// logs its event last, with FirebaseManager::LogEvent(events::kCopyClicked) or one of the
// computed names below.
namespace events {

inline constexpr const char* kMicClicked = "question_page_mic_clicked";
inline constexpr const char* kMuteClicked = "question_page_mute_clicked";
inline constexpr const char* kRegenerateClicked = "question_page_regenerate_clicked";
inline constexpr const char* kCopyClicked = "question_page_copy_clicked";
inline constexpr const char* kScanClicked = "question_page_scan_clicked";
inline constexpr const char* kDallEClicked = "question_page_clicked_dall_e";
inline constexpr const char* kModelsClicked = "question_page_models_clicked";
inline constexpr const char* kShareClicked = "question_page_share_clicked";
inline constexpr const char* kSettingClicked = "setting_btn_clicked";
inline constexpr const char* kEmailSupportClicked = "setting_email_support_clicked";
inline constexpr const char* kShareAppClicked = "setting_share_clicked";
inline constexpr const char* kPrivacyPolicyClicked = "setting_privacy_policy_clicked";
inline constexpr const char* kTermsOfUseClicked = "setting_terms_of_use_clicked";

// A language flag of the settings: "setting_flag_clicked_" and the flag's language code.
inline std::string FlagClicked(const std::string& languageCode) {
  return "setting_flag_clicked_" + languageCode;
}
// The second event of a suggestion tap: the list's name, "q", the name again and the button's
// position in its list (from 0); the first event is the list's name alone.
inline std::string SuggestionClicked(const std::string& listName, int position) {
  return listName + "q" + listName + std::to_string(position);
}

}  // namespace events
