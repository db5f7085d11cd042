#pragma once

#include <memory>

#include "platform/audio/Microphone.h"

namespace platform {

// The system's default capture device through SDL2, asked for 16 kHz mono 16-bit (SDL
// converts whatever the device gives). Open fails with a plain message when SDL's audio or
// any capture device is missing.
std::unique_ptr<Microphone> MakeSdlMicrophone();

}  // namespace platform
