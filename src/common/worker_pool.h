// The encoder's worker pool: runs numbered tasks on a few std::threads. Which worker runs which
// task is left to chance, so tasks write only to their own result slot.
#pragma once

#include <cstddef>
#include <functional>

namespace pelk {

// The number of workers the hardware suggests, at least 1.
[[nodiscard]] unsigned hardware_worker_count();

// Calls task(0) .. task(count - 1), each exactly once, on at most `workers` threads (the calling
// thread among them), and returns when all have returned. `workers` = 0 means the hardware count.
void run_on_workers(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& task);

}  // namespace pelk
