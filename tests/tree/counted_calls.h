// A counting seam over the file-system layer's call table, for sweeps over a whole run: every
// call of the table is numbered as it is made (on any thread), and the call that gets the
// chosen number either fails with an injected error or ends the process at once, before it
// reaches the system. One interface, one implementation per platform (counted_calls_posix.cpp,
// counted_calls_win32.cpp). Used by the tests and by the crash tool in tests/tools/; never by
// the shipped binary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pelk::testing {

enum class AtTarget {
    fail,          // the call fails with the injected error and the run goes on
    end_process,   // the process ends with CRASH_EXIT_CODE, as abruptly as a kill
};

// The exit code of a process that the seam ended; no exit of the tool uses it.
inline constexpr int CRASH_EXIT_CODE = 86;

// The injected errors: an I/O error, a full disk and a refused access (EIO, ENOSPC, EACCES;
// on Windows ERROR_WRITE_FAULT, ERROR_DISK_FULL, ERROR_ACCESS_DENIED).
inline constexpr int INJECTED_ERROR_KINDS = 3;

struct CallTarget {
    std::uint64_t number = 0;  // 1 for the first call of the run; 0: no call is targeted
    AtTarget action = AtTarget::fail;
    int error_kind = 0;  // 0 .. INJECTED_ERROR_KINDS - 1
};

// The call that met the target.
struct TargetCall {
    std::string name;  // the table's name for it: "write", "MoveFileExW", ...
    // The path it named; for a call on an open file or listing, the path that was opened. For a
    // rename, the destination.
    std::string path;
    // Whether the layer is built to get past this failure rather than report it: a close, whose
    // failure cannot matter once the data is flushed; a request to start writing a file's data
    // early, which the flush makes good; a probe for whether something exists, whose failure
    // ends the run with the message of the step that asked; and on Windows a
    // refused access that a fallback call works around. Such a failure may let the run succeed,
    // or end it with another message than its own.
    bool may_pass = false;
    // How often the run made the same call on the same path again after it: a failed read that
    // the run makes again (the bzip2 reader decodes a stream anew from its start when a read
    // ahead fails) may let the run succeed on bytes it did read after all.
    std::uint64_t repeats = 0;
};

// Installs the counting table when constructed and puts the real calls back when destroyed.
// One at a time: the counter is shared by the whole process.
class CountedCalls {
public:
    explicit CountedCalls(CallTarget target);
    ~CountedCalls();
    CountedCalls(const CountedCalls&) = delete;
    CountedCalls& operator=(const CountedCalls&) = delete;

    // The calls made so far, the targeted one included.
    [[nodiscard]] std::uint64_t count() const;

    // The call that met the target, once one has.
    [[nodiscard]] std::optional<TargetCall> target_call() const;

    // The numbers of the first and the last call that changed a tree (created, wrote, flushed,
    // removed or renamed something); 0 when none did. Before the first and after the last, a run
    // only reads.
    [[nodiscard]] std::uint64_t first_change() const;
    [[nodiscard]] std::uint64_t last_change() const;
};

// The OS error text that the layer makes of the injected error of `kind`.
[[nodiscard]] std::string injected_error_text(int kind);

}  // namespace pelk::testing
