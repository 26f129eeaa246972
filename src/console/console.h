// The process side of the driver: arguments as UTF-8 text and the two standard streams,
// written byte for byte (no newline translation). console_posix.cpp / console_win32.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace pelk::console {

// The command line as UTF-8 arguments, element 0 the program name. POSIX uses argv as it
// comes; Windows splits GetCommandLineW() and refuses text that is not valid UTF-16.
[[nodiscard]] Result<std::vector<std::string>> arguments(int argc, char** argv);

// Writes all of `text`; the error is the OS error text.
[[nodiscard]] Result<void> write_standard_output(std::string_view text);
[[nodiscard]] Result<void> write_standard_error(std::string_view text);

}  // namespace pelk::console
