#pragma once

#include <memory>
#include <string>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "platform/image/Texture.h"

namespace engine {

// A filled rectangle, optionally showing a picture tinted by the colour: the in-memory
// `texture` when it is set and not empty, else the file `picture` (under the resource folder,
// or an absolute path). cornerRadius rounds the corners when drawn.
class Image : public Component {
 public:
  Color color{1, 1, 1, 1};
  std::string picture;
  // Shared with whoever fills it (a camera preview, a decoded file); the renderer uploads it
  // again whenever its version changes.
  std::shared_ptr<platform::Texture> texture;
  float cornerRadius = 0;
  bool preserveAspect = false;
  // Whether taps stop at this image (for hit tests in the window).
  bool raycastTarget = true;
  // Whether the picture points a direction (an arrow): drawn flipped in a mirrored layout.
  bool mirrorsWithLayout = false;
};

}  // namespace engine
