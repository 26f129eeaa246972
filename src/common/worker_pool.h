// The worker pool: runs numbered tasks on a few std::threads. Which worker runs which task is left
// to chance, so tasks write only to their own result slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace pelk {

// The number of workers the hardware suggests, at least 1.
[[nodiscard]] unsigned hardware_worker_count();

// Calls task(0) .. task(count - 1), each exactly once, on at most `workers` threads (the calling
// thread among them), and returns when all have returned. `workers` = 0 means the hardware count.
// Threads are only a help: when one cannot be started, no more are tried and the tasks are shared
// by the threads already running and the calling thread, which takes all of them when none could
// be started. Nothing is thrown for it.
void run_on_workers(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& task);

// As run_on_workers for tasks 0 .. weights.size() - 1, but they are handed out in order of falling
// weight (equal weights in task order). When a few tasks are much longer than the rest, started
// first they run beside the short ones; started last, one of them would run alone at the end.
void run_on_workers_longest_first(const std::vector<std::uint64_t>& weights, unsigned workers,
                                  const std::function<void(std::size_t)>& task);

}  // namespace pelk
