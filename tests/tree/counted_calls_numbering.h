// What the counting seams of both platforms share: the numbering of the calls, the first and
// last call that changed a tree, and the record of the targeted call and of the calls after it
// that repeat it. Each platform's seam (counted_calls_posix.cpp, counted_calls_win32.cpp) maps
// its handles to paths, fails the targeted call with its own kind of error and ends the process
// its own way (end_process).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "counted_calls.h"

namespace pelk::testing::numbering {

struct Numbering {
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::uint64_t> first_change{0};
    std::atomic<std::uint64_t> last_change{0};
    CallTarget target;
    std::mutex mutex;  // guards hit
    std::optional<TargetCall> hit;
};

// The process's one numbering.
[[nodiscard]] Numbering& numbering();

// Numbers calls afresh from 1, aiming at `target`.
void restart(CallTarget target);

// The number of the call this thread is making.
[[nodiscard]] std::uint64_t& this_call();

// Marks the call this thread is making as one that changes a tree.
void changes_tree();

// A call after the targeted one: counted as a repeat when it has the targeted call's name and path.
void note_repeat(const char* name, const std::string& path);

// Keeps the targeted call for CountedCalls::target_call.
void record_target(TargetCall call);

// Ends the process at once with CRASH_EXIT_CODE, as abruptly as a kill; one per platform.
void end_process();

// Numbers one call; true when it is the targeted one, which the caller must then fail with the
// injected error (or the process has ended, when that is the target's action). `path_of()` is
// worked out for the targeted call and those after it, `may_pass()` for the targeted call only.
template <typename PathOf, typename MayPass>
[[nodiscard]] bool number_call(const char* name, PathOf path_of, MayPass may_pass) {
    Numbering& seam = numbering();
    const std::uint64_t number = ++seam.count;
    this_call() = number;
    if (number != seam.target.number) {
        if (seam.target.number != 0 && number > seam.target.number) note_repeat(name, path_of());
        return false;
    }
    if (seam.target.action == AtTarget::end_process) end_process();
    record_target(TargetCall{.name = name, .path = path_of(), .may_pass = may_pass()});
    return true;
}

}  // namespace pelk::testing::numbering
