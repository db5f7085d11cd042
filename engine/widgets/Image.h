#pragma once

#include <string>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace engine {

// A filled rectangle, optionally showing a picture (a file under the resource folder) tinted
// by the colour. cornerRadius rounds the corners when drawn.
class Image : public Component {
 public:
  Color color{1, 1, 1, 1};
  std::string picture;
  float cornerRadius = 0;
  bool preserveAspect = false;
  // Whether taps stop at this image (for hit tests in the window).
  bool raycastTarget = true;
};

}  // namespace engine
