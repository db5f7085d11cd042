#pragma once

#include <string>
#include <string_view>

namespace server {

// The body of an error reply of the OpenAI API:
// {"error":{"message":...,"type":...,"param":...,"code":...}}, where an absent `param` or
// `code` is null.
std::string OpenAIErrorBody(std::string_view message,
                            std::string_view type = "invalid_request_error",
                            const char* param = nullptr, const char* code = nullptr);

}  // namespace server
