// Windows: error codes as GetLastError() returns them, with the system message table's text.
#include <windows.h>

#include "common/os_error.h"
#include "common/windows_error.h"

namespace pelk {

ErrorKind os_error_kind(std::uint32_t code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ErrorKind::not_found;
        case ERROR_ACCESS_DENIED: return ErrorKind::access;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return ErrorKind::held;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ErrorKind::no_space;
        // Codes not listed above, 0 included, count as a general I/O failure.
        default: return ErrorKind::io;
    }
}

Error os_error(std::uint32_t code) {
    // windows_error_text already appends the code to the text, so nothing more is formatted here.
    Error error = make_error(os_error_kind(code), windows_error_text(code));
    error.os_code = code;
    return error;
}

// The code is taken as the argument, before the message lookup inside os_error can replace the
// thread's last error; call this straight after the failing call.
Error last_os_error() { return os_error(GetLastError()); }

}  // namespace pelk
