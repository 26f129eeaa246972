#include "common/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/thread_start.h"
#include "common/worker_pool_internal.h"

namespace pelk {

unsigned hardware_worker_count() { return std::max(1u, std::thread::hardware_concurrency()); }

void run_on_workers(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& task) {
    run_on_workers_started_by(count, workers, task, try_start_thread);
}

void run_on_workers_longest_first(const std::vector<std::uint64_t>& weights, unsigned workers,
                                  const std::function<void(std::size_t)>& task) {
    std::vector<std::size_t> order(weights.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return weights[a] > weights[b]; });
    run_on_workers(order.size(), workers, [&](std::size_t k) { task(order[k]); });
}

// Every thread, the caller's too, takes the next task not yet taken until none is left, so the
// tasks are done whatever number of helpers actually started.
void run_on_workers_started_by(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& task,
                               const ThreadStarter& start_thread) {
    if (workers == 0) workers = hardware_worker_count();
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) task(i);
    };
    const std::size_t helpers = std::min<std::size_t>(workers, count) - (count > 0 ? 1 : 0);
    std::vector<StartedThread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
        std::optional<StartedThread> thread = start_thread(work);
        if (!thread) break;  // the system is out of threads; asking again would not help
        threads.push_back(std::move(*thread));
    }
    work();
}

}  // namespace pelk
