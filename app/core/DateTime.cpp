/*
 * Converts between local wall-clock text and time points. The prefix parser checks the layout and
 * the range of each field, the full parser builds on it and lets mktime settle time zone and
 * calendar, and the formatter writes the same 19-character form back.
 */
#include "app/core/DateTime.h"

#include <cctype>
#include <chrono>

namespace {
// The number in text[from, from + digits), or -1 when a character is not a digit.
int Digits(std::string_view text, size_t from, size_t digits) {
  int value = 0;
  for (size_t i = from; i < from + digits; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}
}  // namespace

std::optional<std::tm> ParseIsoDateTimePrefix(std::string_view text) {
  // The length test comes first, as it keeps the fixed positions below in range.
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  // A non-digit arrives as -1 and fails here. Day 31 passes for any month, and second 60 allows a
  // leap second.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return tm;
}

std::string FormatLocalIsoDateTime(std::chrono::system_clock::time_point time) {
  // Flooring matters before 1970: half a second before the epoch becomes -1, not 0.
  std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

std::optional<std::chrono::system_clock::time_point> ParseLocalIsoDateTime(std::string_view text) {
  auto parsed = ParseIsoDateTimePrefix(text);
  if (!parsed || text.size() != 19) return std::nullopt;
  // mktime normalises its argument in place, so it gets a copy to compare with the parsed fields.
  std::tm local = *parsed;
  std::time_t seconds = std::mktime(&local);
  // mktime carries a day past the month's end into the next month: such a date does not exist.
  if (seconds == -1 || local.tm_mday != parsed->tm_mday || local.tm_mon != parsed->tm_mon)
    return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds);
}
