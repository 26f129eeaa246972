// Console for POSIX systems: argv is used as it comes; the streams are file descriptors 1 and 2.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "common/text.h"
#include "console/console.h"

namespace pelk::console {
namespace {

// A reader that went away makes the write fail with EPIPE, reported like any other failure
// with exit code 1, instead of a signal that ends the process without its exit code.
[[maybe_unused]] const bool broken_pipe_is_an_error = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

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
