#pragma once

#include "engine/scene/SceneObject.h"

class UIManager;
class ShareSheet;
class VoiceRecognizer;
class ReviewCard;
class FilePicker;

// The main scene: every manager as a scene component, and every screen. This is the one place
// where the app is wired together, like a scene file.
namespace scene {

// The role prompt of the assistant persona: every conversation's until another persona or a
// suggestion is chosen.
inline constexpr const char* kAssistantRole =
    "You are Tulvor, a friendly and helpful assistant. Answer in the language the user writes "
    "in.";

void BuildMainScene(engine::SceneObject& root);

// One file per screen; each fills in the UIManager fields for its widgets.
void BuildManagers(engine::SceneObject& root);
void BuildWarpDrive(engine::SceneObject& canvas, UIManager& ui);
void BuildChatScreen(engine::SceneObject& canvas, UIManager& ui);
void BuildImagePanel(engine::SceneObject& panel, UIManager& ui);
void BuildImageRequestButton(engine::SceneObject& chat, UIManager& ui);
void BuildHistoryScreen(engine::SceneObject& canvas, UIManager& ui);
// The rename sheet and the notice after a deletion (with Undo) or an export, over the
// screens; exports are saved through `picker`.
void BuildHistorySheets(engine::SceneObject& canvas, UIManager& ui, FilePicker& picker);
void BuildNotices(engine::SceneObject& canvas, UIManager& ui);
void BuildSaveNotice(engine::SceneObject& canvas);
void BuildLoadingScreen(engine::SceneObject& canvas, UIManager& ui);
void BuildPanels(engine::SceneObject& canvas, UIManager& ui);
// The suggestion categories over the answer card, the button reopening them, the persona
// button in the header and the model panel over everything.
void BuildCategoryPanel(engine::SceneObject& chat, UIManager& ui);
void BuildCategoryOpenButton(engine::SceneObject& answer, UIManager& ui);
void BuildModelsButton(engine::SceneObject& header, UIManager& ui);
void BuildModelPanel(engine::SceneObject& canvas, UIManager& ui);
void BuildReviewCard(engine::SceneObject& canvas, ReviewCard& review);
void BuildShareSheet(engine::SceneObject& canvas, ShareSheet& share);
void BuildVoiceOverlay(engine::SceneObject& canvas, UIManager& ui, VoiceRecognizer& recognizer);
// The scan screen, the file picker and the PDF upload overlay.
void BuildScanScreen(engine::SceneObject& canvas, UIManager& ui);
void BuildFilePicker(engine::SceneObject& canvas, UIManager& ui, FilePicker& picker);
void BuildUploadPanel(engine::SceneObject& canvas, UIManager& ui);
// What the screen tells assistive technology of its own accord: an answer complete, a failure,
// a failed save.
void BuildAnnouncements(engine::SceneObject& canvas, UIManager& ui);

}  // namespace scene
