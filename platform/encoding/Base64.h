#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Standard Base64 (RFC 4648 alphabet), padded with "=" to a multiple of four characters, on
// one line.
std::string EncodeBase64(std::string_view bytes);

// Decodes standard or URL-safe Base64, with or without padding. nullopt for any other
// character, a misplaced "=", or a length no encoder gives.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace platform
