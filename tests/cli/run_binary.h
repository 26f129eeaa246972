// Runs an executable with an argument vector and captures what a calling program sees: the
// bytes on standard output and standard error and the exit code. One interface, one
// implementation per platform (run_binary_posix.cpp; a Windows build adds run_binary_win32.cpp
// on CreateProcessW with the arguments quoted by the C runtime's rules).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelk::test {

struct RunResult {
    int exit_code = -1;      // the process's exit code; -1 when it did not exit normally
    std::string out;         // everything written to standard output
    std::string err;         // everything written to standard error
    std::string how_it_ended;  // "exit 0", "signal 11", ...: for failure messages
};

struct RunOptions {
    // Standard output goes to this file (opened for writing) instead of being captured.
    std::optional<std::string> stdout_file;
    // The child starts with no standard output at all.
    bool close_stdout = false;
    // Standard output is a pipe whose reading end is already closed.
    bool stdout_reader_gone = false;
};

// `args` are the arguments after the program name. Standard input is empty.
RunResult run_binary(const std::string& executable, const std::vector<std::string>& args,
                     const RunOptions& options = {});

}  // namespace pelk::test
