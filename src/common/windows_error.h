// The OS error text of a Windows error code: the system's message for it (FormatMessageW,
// system message table, default language, trailing white space removed) followed by
// " (os error {code})". Implemented on Windows only (windows_error_win32.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace pelk {

[[nodiscard]] std::string windows_error_text(std::uint32_t code);

// The same for the calling thread's last error (GetLastError()).
[[nodiscard]] std::string last_windows_error_text();

}  // namespace pelk
