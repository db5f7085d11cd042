/*
 * Builds a readable report of a failed call, starting with the error's name when there is no
 * message.
 */
#include "platform/playfab/PlayFabError.h"

namespace platform {

std::string PlayFabError::GenerateErrorReport() const {
  std::string report = ErrorMessage.empty() ? Error : ErrorMessage;
  // Fields come in the map's sorted order; one without messages adds no line.
  for (const auto& [field, messages] : ErrorDetails) {
    for (const auto& message : messages) {
      report += '\n';
      report += field;
      report += ": ";
      report += message;
    }
  }
  return report;
}

}  // namespace platform
