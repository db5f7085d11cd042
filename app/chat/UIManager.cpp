#include "app/chat/UIManager.h"

// Each part's class-wide lookup: the part of the scene's UIManager.
namespace ui {
ChatScreen* ChatScreen::Current() { return UIManager::Instance(); }
PanelNavigation* PanelNavigation::Current() { return UIManager::Instance(); }
HistoryList* HistoryList::Current() { return UIManager::Instance(); }
CategoryPicker* CategoryPicker::Current() { return UIManager::Instance(); }
PersonaPicker* PersonaPicker::Current() { return UIManager::Instance(); }
ScanScreen* ScanScreen::Current() { return UIManager::Instance(); }
PdfImport* PdfImport::Current() { return UIManager::Instance(); }
FileDrop* FileDrop::Current() { return UIManager::Instance(); }
AttachmentChip* AttachmentChip::Current() { return UIManager::Instance(); }
PictureExport* PictureExport::Current() { return UIManager::Instance(); }
VoiceInput* VoiceInput::Current() { return UIManager::Instance(); }
ScreenshotShare* ScreenshotShare::Current() { return UIManager::Instance(); }
ConnectionForm* ConnectionForm::Current() { return UIManager::Instance(); }
Appearance* Appearance::Current() { return UIManager::Instance(); }
ConversationView* ConversationView::Current() { return UIManager::Instance(); }
CategoryPages* CategoryPages::Current() { return UIManager::Instance(); }
}  // namespace ui

// The parts start in this order: the chat screen first (it subscribes to the conversation
// engine before the history list does, so its half of each step runs first), then the history
// list (which lists the stored conversations), the categories, the panels, the voice input, the
// scan screen and the persona cards.
void UIManager::Start() {
  StartChatScreen();
  StartHistoryList();
  StartCategoryPicker();
  StartPanelNavigation();
  StartVoiceInput();
  StartScanScreen();
  StartPersonaPicker();
  StartConnectionForm();
  StartFileDrop();
  StartAttachmentChip();
  StartAppearance();
}

void UIManager::Update() {
  UpdateHistoryList();
  UpdateCameraPreview();
  UpdateChatScreen();
  UpdateAttachmentChip();
  UpdatePictureExport();
}

void UIManager::OnDestroy() {
  DestroyScanScreen();
  DestroyFileDrop();
  DestroyAppearance();
}
