/*
 * Fills one line buffer with the term, then breaks the summary greedily between words.
 */
#include "platform/cli/HelpText.h"

#include <sstream>

namespace platform {

void WriteHelpEntry(std::ostream& out, const std::string& term, const std::string& summary) {
  constexpr size_t kColumn = 26;
  constexpr size_t kWidth = 79;
  std::string line = "  " + term;
  // Two spaces must separate term and summary, so a 22-character term still shares the line and a
  // 23-character one does not.
  if (line.size() + 2 > kColumn) {
    out << line << '\n';
    line.clear();
  }
  line.resize(kColumn, ' ');
  std::istringstream words(summary);
  std::string word;
  bool lineEmpty = true;
  while (words >> word) {
    if (!lineEmpty && line.size() + 1 + word.size() > kWidth) {
      out << line << '\n';
      line.assign(kColumn, ' ');
      lineEmpty = true;
    }
    if (!lineEmpty) line += ' ';
    line += word;
    lineEmpty = false;
  }
  out << line << '\n';
}

}  // namespace platform
