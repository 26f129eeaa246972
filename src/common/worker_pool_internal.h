// The worker pool with the way it starts its threads passed in, so that a test can refuse threads
// and see the tasks still run, each exactly once.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "common/thread_start.h"

namespace pelk {

// Starts a thread running its argument, or returns none, as try_start_thread does.
using ThreadStarter = std::function<std::optional<StartedThread>(std::function<void()>)>;

// run_on_workers, with each helper thread asked of `start_thread`.
void run_on_workers_started_by(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& task,
                               const ThreadStarter& start_thread);

}  // namespace pelk
