#pragma once

#include <string>
#include <string_view>

namespace platform {

// Escapes text for a mailto: link's subject and body: each byte of its UTF-8 form is written
// as itself, except a space, which becomes "%20", and bytes below 32 or above 126 and the 25
// characters @&;:<>=?"'/\!#%+$,{}|^[]` (a literal plus included), which become "%" and two
// lower-case hexadecimal digits.
std::string EscapeUrl(std::string_view text);

}  // namespace platform
