#include "common/worker_pool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/thread_start.h"
#include "common/worker_pool_internal.h"

namespace pelk {
namespace {

// Which thread ran each task, and how often each task ran.
struct Runs {
    std::mutex mutex;
    std::vector<int> times;
    std::set<std::thread::id> threads;
    std::vector<std::thread::id> ran_on;

    explicit Runs(std::size_t count) : times(count, 0), ran_on(count) {}

    void record(std::size_t task) {
        std::lock_guard lock(mutex);
        ++times[task];
        ran_on[task] = std::this_thread::get_id();
        threads.insert(std::this_thread::get_id());
    }
};

// Starts real threads for the first `granted` requests and refuses every later one, as a system
// out of threads would.
ThreadStarter granting(std::size_t granted) {
    return [granted, started = std::size_t{0}](std::function<void()> body) mutable -> std::optional<StartedThread> {
        if (started == granted) return std::nullopt;
        ++started;
        return try_start_thread(std::move(body));
    };
}

TEST(WorkerPool, EveryTaskRunsOnceWhateverThreadsCouldBeStarted) {
    const struct {
        std::string name;
        std::size_t count;
        unsigned workers;
        std::size_t granted;
    } cases[] = {
        {"no task", 0, 4, 4},
        {"every thread refused", 200, 4, 0},
        {"one helper of three", 200, 4, 1},
        {"every helper", 200, 4, 3},
        {"more workers than tasks, one refused", 3, 8, 1},
        {"one task", 1, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Runs runs(c.count);
        run_on_workers_started_by(c.count, c.workers, [&](std::size_t task) { runs.record(task); },
                                  granting(c.granted));
        EXPECT_EQ(runs.times, std::vector<int>(c.count, 1));
        EXPECT_LE(runs.threads.size(), c.granted + 1);
        if (c.granted == 0) {
            EXPECT_EQ(runs.ran_on, std::vector<std::thread::id>(c.count, std::this_thread::get_id()));
        }
    }
}

TEST(WorkerPool, HardwareSizedPoolRunsEveryTaskOnce) {
    Runs runs(500);
    run_on_workers(500, 0, [&](std::size_t task) { runs.record(task); });
    EXPECT_EQ(runs.times, std::vector<int>(500, 1));
    EXPECT_LE(runs.threads.size(), hardware_worker_count());
}

TEST(WorkerPool, LongestFirstHandsOutTheHeaviestTasksFirstAndEveryTaskOnce) {
    const std::vector<std::uint64_t> weights = {3, 90, 0, 7, 90, 3, 1000};
    std::vector<std::size_t> order;
    run_on_workers_longest_first(weights, 1, [&](std::size_t task) { order.push_back(task); });
    EXPECT_EQ(order, (std::vector<std::size_t>{6, 1, 4, 3, 0, 5, 2}));

    Runs runs(weights.size());
    run_on_workers_longest_first(weights, 4, [&](std::size_t task) { runs.record(task); });
    EXPECT_EQ(runs.times, std::vector<int>(weights.size(), 1));
}

}  // namespace
}  // namespace pelk
