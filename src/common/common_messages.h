// The message templates of common/: every text that this layer words, in one place. Each "{}"
// takes one value, in order (format.h).
#pragma once

#include <string_view>

namespace pelk::common_messages {

// An OS error text: the system's message for a code, then the code.
inline constexpr std::string_view OS_ERROR = "{} (os error {})";
// The system's message where its message table has none for the code: the code, and the error
// that the lookup itself ended with.
inline constexpr std::string_view MISSING_OS_MESSAGE = "OS Error {} (FormatMessageW() returned error {})";
// A write that took nothing of what it was given.
inline constexpr std::string_view SHORT_WRITE = "failed to write whole buffer";
// UTF-16 text that holds half of a surrogate pair.
inline constexpr std::string_view UNPAIRED_SURROGATE = "unpaired UTF-16 surrogate";
// The success line could not be written: the error of the write.
inline constexpr std::string_view WRITE_STANDARD_OUTPUT = "write standard output: {}";

inline constexpr std::string_view ALL[] = {
    OS_ERROR, MISSING_OS_MESSAGE, SHORT_WRITE, UNPAIRED_SURROGATE, WRITE_STANDARD_OUTPUT,
};

}  // namespace pelk::common_messages
