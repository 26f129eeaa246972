// POSIX side of run_binary: posix_spawn with two pipes, both drained with poll so that a
// child that fills one pipe while the other is read never blocks.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "cli/run_binary.h"

// Gives the child its standard streams through spawn file actions, collects output until each
// captured stream reaches end of file, and only then reaps the process. The order matters: the
// parent's write ends are closed before draining, and draining comes before waitpid, because a
// child blocked on a full pipe would never exit.
extern char** environ;

namespace pelk::test {
namespace {

// An end of -1 means there is no descriptor: not captured, or already closed.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
};

Pipe make_pipe() {
    int fds[2];
    // Close-on-exec keeps the raw pipe ends out of the child; the dup2 file actions make copies
    // without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
    return {fds[0], fds[1]};
}

// Takes over the read ends and closes each at end of file or on a read error; the caller must not
// close them again.
void drain(Pipe& out, Pipe& err, std::string& out_text, std::string& err_text) {
    std::array<pollfd, 2> fds = {pollfd{out.read_end, POLLIN, 0}, pollfd{err.read_end, POLLIN, 0}};
    std::array<std::string*, 2> sinks = {&out_text, &err_text};
    int open_count = 2;
    if (out.read_end < 0) {
        // poll skips negative descriptors and reports no events for them, so only standard error
        // is waited for.
        fds[0].fd = -1;
        --open_count;
    }
    char buffer[65536];
    while (open_count > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::strerror(errno));
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Any event leads to a read, not just POLLIN: a hang-up may come alone, and the read
            // then returns 0 and ends that stream.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
                continue;
            }
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
        }
    }
}

std::string describe_status(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace

RunResult run_binary(const std::string& executable, const std::vector<std::string>& args, const RunOptions& options) {
    const bool capture_stdout = !options.stdout_file && !options.close_stdout;
    Pipe out = capture_stdout ? make_pipe() : Pipe{};
    Pipe err = make_pipe();
    // Closed before the spawn, so even the child's first write finds no reader.
    if (options.stdout_reader_gone) {
        ::close(out.read_end);
        out.read_end = -1;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (capture_stdout) posix_spawn_file_actions_adddup2(&actions, out.write_end, STDOUT_FILENO);
    if (options.stdout_file)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdout_file->c_str(), O_WRONLY, 0);
    if (options.close_stdout) posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write_end, STDERR_FILENO);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a write end, the pipe never reaches end of file and drain would not
    // return.
    if (out.write_end >= 0) ::close(out.write_end);
    ::close(err.write_end);
    if (spawned != 0) {
        if (out.read_end >= 0) ::close(out.read_end);
        ::close(err.read_end);
        // posix_spawn returns the error number instead of setting errno.
        throw std::runtime_error("posix_spawn " + executable + ": " + std::strerror(spawned));
    }

    RunResult result;
    drain(out, err, result.out, result.err);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error(std::strerror(errno));
    // A child killed by signal 11 gives -1 here and "signal 11" below.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.how_it_ended = describe_status(status);
    return result;
}

}  // namespace pelk::test
