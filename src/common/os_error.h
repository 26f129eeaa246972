// The failure of a system call as the lowest call returns it: the kind its code falls in, the
// code, and the system's text for the code as detail and message, for a caller to word with the
// operation and the path. One interface, one implementation per platform (os_error_posix.cpp:
// errno and strerror; os_error_win32.cpp: Windows error codes and FormatMessageW).
#pragma once

#include <cstdint>

#include "common/error.h"

namespace pelk {

// The kind of a system error code: not_found, access, held, no_space, or io for every other code.
[[nodiscard]] ErrorKind os_error_kind(std::uint32_t code);

// The error of a call that failed with `code`; its text is os_error_text's "{system message}
// (os error {code})".
[[nodiscard]] Error os_error(std::uint32_t code);

// The error the calling thread's last call left (errno; GetLastError() on Windows).
[[nodiscard]] Error last_os_error();

}  // namespace pelk
