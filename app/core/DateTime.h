#pragma once

#include <ctime>
#include <optional>
#include <string_view>

// Reads the 19 characters "yyyy-MM-ddTHH:mm:ss" at the start of `text` as a calendar time with
// its daylight-saving flag unknown (-1). Returns nullopt when they are not such a date-time.
std::optional<std::tm> ParseIsoDateTimePrefix(std::string_view text);
