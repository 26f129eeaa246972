#include "common/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace pelk {

unsigned hardware_worker_count() { return std::max(1u, std::thread::hardware_concurrency()); }

void run_on_workers(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& task) {
    if (workers == 0) workers = hardware_worker_count();
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) task(i);
    };
    const std::size_t helpers = std::min<std::size_t>(workers, count) - (count > 0 ? 1 : 0);
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
    work();
}

}  // namespace pelk
