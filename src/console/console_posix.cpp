// Console for POSIX systems: argv is used as it comes; the streams are file descriptors 1 and 2.
#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "common/os_error.h"
#include "common/write_all.h"
#include "console/console.h"

namespace pelk::console {
namespace {

// A reader that went away makes the write fail with EPIPE, reported like any other failure
// with exit code 1, instead of a signal that ends the process without its exit code.
[[maybe_unused]] const bool broken_pipe_is_an_error = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

// One write call; an interrupted call that wrote nothing is repeated.
[[nodiscard]] Result<std::size_t> write_some(int fd, ByteView bytes) {
    for (;;) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written >= 0) return static_cast<std::size_t>(written);
        if (errno != EINTR) return fail(last_os_error());
    }
}

[[nodiscard]] Result<void> write_stream(int fd, std::string_view text) {
    return write_all(as_bytes(text), [&](ByteView rest) { return write_some(fd, rest); });
}

}  // namespace

Result<std::vector<std::string>> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

Result<void> write_standard_output(std::string_view text) { return write_stream(STDOUT_FILENO, text); }

Result<void> write_standard_error(std::string_view text) { return write_stream(STDERR_FILENO, text); }

}  // namespace pelk::console
