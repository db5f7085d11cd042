#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The interface language's text for `tag` in the loaded language document, or `english` where
// the document has no text for it (or none is loaded): what the app shows that is not a
// localised label's own text (notices, states, messages). In the text, "{0}", "{1}", ... stand
// for `values`, in order, so that each language places them where its grammar wants them.
// Shaping for display is the label's business: the text comes back as written.
std::string Caption(std::string_view tag, std::string_view english,
                    std::initializer_list<std::string_view> values = {});
