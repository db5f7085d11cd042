#pragma once

#include <vector>

#include "app/core/ScreenPart.h"
#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"
#include "engine/runtime/Runtime.h"

namespace ui {

// The model panel: the persona cards, built one a frame at start.
class PersonaPicker : public ScreenPart {
 public:
  static PersonaPicker* Current();

  // The model panel, the persona templates in display order and the cards' container.
  engine::Ref<engine::SceneObject> ModelPanel;
  std::vector<engine::Runtime::Template> ModelList;
  engine::Ref<engine::SceneObject> ModelParent;

  void OnClickModels();
  void OnClickCloseModels();

 protected:
  // Steps of the host's lifecycle.
  void StartPersonaPicker();

 private:
  engine::Routine CreateModels();
  engine::Routine CloseModels();
};

}  // namespace ui
