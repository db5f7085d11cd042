#pragma once

#include <ostream>
#include <string>

namespace platform {

// Writes one entry of a program's --help: `term` indented by two spaces and `summary` in a
// column at 26, wrapped at 79 characters (a long term puts the summary on the next line).
// help2man reads entries of this shape as the manual page's tagged paragraphs.
void WriteHelpEntry(std::ostream& out, const std::string& term, const std::string& summary);

}  // namespace platform
