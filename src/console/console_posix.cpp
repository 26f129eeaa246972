// Console for POSIX systems: argv is used as it comes; the streams are file descriptors 1 and 2.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "common/text.h"
#include "console/console.h"

namespace pelk::console {
namespace {

Result<void> write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return fail(os_error_text(std::strerror(errno), errno));
        if (written == 0) return fail("failed to write whole buffer");
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

Result<std::vector<std::string>> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

Result<void> write_standard_output(std::string_view text) { return write_all(STDOUT_FILENO, text); }

Result<void> write_standard_error(std::string_view text) { return write_all(STDERR_FILENO, text); }

}  // namespace pelk::console
