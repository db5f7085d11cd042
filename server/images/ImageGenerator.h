#pragma once

#include <string>

#include "platform/image/Texture.h"

namespace server {

// The offline stand-in for an image model: a picture drawn from the prompt alone. The same
// prompt (and variant) always gives the same picture; other prompts get other colours and
// shapes. It says plainly what it is: "OFFLINE PICTURE" across the top and the prompt's words
// along the bottom, in a built-in pixel font (letters, digits and common punctuation; other
// characters show as '?').
platform::Texture GenerateOfflinePicture(const std::string& prompt, int size, int variant = 0);

}  // namespace server
