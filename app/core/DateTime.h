#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// Reads the 19 characters "yyyy-MM-ddTHH:mm:ss" at the start of `text` as a calendar time with
// its daylight-saving flag unknown (-1). Returns nullopt when they are not such a date-time.
std::optional<std::tm> ParseIsoDateTimePrefix(std::string_view text);

// "yyyy-MM-ddTHH:mm:ss" of a moment in local time (whole seconds, rounded down).
std::string FormatLocalIsoDateTime(std::chrono::system_clock::time_point time);
// The moment a local "yyyy-MM-ddTHH:mm:ss" names (the whole text must be that). nullopt when
// it is not such a date-time.
std::optional<std::chrono::system_clock::time_point> ParseLocalIsoDateTime(std::string_view text);
