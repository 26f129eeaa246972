// Starting a thread can fail: the process may be out of threads, or of memory for one more stack.
// Every caller here can do the work without the thread it asked for, so the failure is a value
// rather than the std::system_error that the std::jthread constructor throws.
#pragma once

#include <functional>
#include <optional>
#include <thread>

namespace pelk {

// A thread running `body`, or none when the system could not start one; `body` then never runs.
[[nodiscard]] std::optional<std::jthread> try_start_thread(std::function<void()> body);

}  // namespace pelk
