#pragma once

#include "app/appearance/Appearance.h"
#include "app/chat/ChatScreen.h"
#include "app/chat/PanelNavigation.h"
#include "app/core/Singleton.h"
#include "app/docs/AttachmentChip.h"
#include "app/docs/FileDrop.h"
#include "app/docs/PdfImport.h"
#include "app/engagement/ScreenshotShare.h"
#include "app/history/HistoryList.h"
#include "app/imagegen/PictureExport.h"
#include "app/prompts/CategoryPicker.h"
#include "app/prompts/PersonaPicker.h"
#include "app/scan/ScanScreen.h"
#include "app/settings/ConnectionForm.h"
#include "app/voice/VoiceInput.h"

// The screen: the sum of its parts, each of which owns its widgets and state. The scene's
// fields and handlers are the parts' own and are reached on UIManager as before; the
// lifecycle below runs the parts' steps in a fixed order.
class UIManager : public Singleton<UIManager>,
                  public ui::ChatScreen,
                  public ui::PanelNavigation,
                  public ui::HistoryList,
                  public ui::CategoryPicker,
                  public ui::PersonaPicker,
                  public ui::ScanScreen,
                  public ui::PdfImport,
                  public ui::FileDrop,
                  public ui::AttachmentChip,
                  public ui::PictureExport,
                  public ui::VoiceInput,
                  public ui::ScreenshotShare,
                  public ui::ConnectionForm,
                  public ui::Appearance {
 public:
  using Singleton<UIManager>::Instance;
  using engine::Component::StartRoutine;

  void Start() override;
  void Update() override;
  void OnDestroy() override;

 protected:
  engine::Component& Host() override { return *this; }
};
