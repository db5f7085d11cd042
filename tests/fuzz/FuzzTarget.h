#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Every fuzz target defines this one entry point, as libFuzzer calls it: one input a call,
// returning 0. A target checks what the reader promises (no crash, no sanitizer report, the
// properties its header states) and aborts on a broken promise, so that the fuzzer keeps the
// input that broke it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Stops the run with a message when a reader broke its promise.
[[noreturn]] void Fail(const char* what);
inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

}  // namespace fuzz
