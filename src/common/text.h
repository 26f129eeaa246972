// The few text rules every message shares: how a path is shown and how an operating-system error
// is written, so that no caller spells them differently (the templates: common_messages.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelk {

// The path's text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string display_path(std::string_view path);

// "{message} (os error {code})": the system's text for an error code, then the code.
std::string os_error_text(std::string_view message, std::int64_t code);

// The message part of an OS error text when the system has no text for the code, with the
// error that the message lookup itself ended with:
// "OS Error {code} (FormatMessageW() returned error {lookup_error})".
std::string missing_os_message(std::int64_t code, std::int64_t lookup_error);

}  // namespace pelk
