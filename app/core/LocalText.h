#pragma once

#include <string>
#include <string_view>

#include "app/settings/Caption.h"

// A text the app writes at run time, in the interface language: the language document's text
// for `tag`, else `english`. "{0}", "{1}", ... in it are replaced by `args` in order (see
// Caption, which this is).
template <class... Args>
std::string LocalText(const char* tag, const char* english, const Args&... args) {
  return Caption(tag, english, {std::string_view(args)...});
}
