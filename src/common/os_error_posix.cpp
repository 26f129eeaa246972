// POSIX: errno values, with strerror's text.
#include <cerrno>
#include <cstring>

#include "common/os_error.h"
#include "common/text.h"

namespace pelk {

ErrorKind os_error_kind(std::uint32_t code) {
    switch (code) {
        case ENOENT:
        case ENOTDIR: return ErrorKind::not_found;
        case EACCES:
        case EPERM:
        case EROFS: return ErrorKind::access;
        case EBUSY:
        case ETXTBSY: return ErrorKind::held;
        case ENOSPC:
        case EDQUOT: return ErrorKind::no_space;
        default: return ErrorKind::io;
    }
}

Error os_error(std::uint32_t code) {
    Error error = make_error(os_error_kind(code), os_error_text(std::strerror(static_cast<int>(code)), code));
    // Kept beside the kind because several codes share one: EACCES and EROFS both become access.
    error.os_code = code;
    return error;
}

// errno is read before strerror or any other call can change it; call this straight after the
// failing call, since a library call in between may overwrite errno.
Error last_os_error() { return os_error(static_cast<std::uint32_t>(errno)); }

}  // namespace pelk
