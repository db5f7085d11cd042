/*
 * Hands the runtime's current canvas size and scale to `arrange`, doing nothing without a callback
 * or runtime.
 */
#include "engine/widgets/CanvasLayout.h"

#include "engine/runtime/Runtime.h"
#include "engine/scene/SceneObject.h"

namespace engine {

void CanvasLayout::Arrange() {
  if (!arrange) return;
  Runtime* runtime = gameObject().runtime();
  if (!runtime) return;
  arrange(runtime->CanvasSize(), runtime->PixelsPerUnit());
}

}  // namespace engine
