#include "common/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>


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

TEST(WorkerPool, EveryTaskRunsOnceWhateverThreadsThePoolHas) {
    const struct {
        std::string name;
        std::size_t count;
        unsigned workers;
        unsigned threads;  // what the pool could start; 0 is a system that refused every thread
    } cases[] = {
        {"no task", 0, 4, 4},
        {"no thread in the pool", 200, 4, 0},
        {"one thread of three", 200, 4, 1},
        {"every helper", 200, 4, 3},
        {"more workers than tasks", 3, 8, 1},
        {"one task", 1, 4, 0},
        {"as many as the pool has", 200, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerPool pool(c.threads);
        Runs runs(c.count);
        run_on_workers(pool, c.count, c.workers, [&](std::size_t task) { runs.record(task); });
        EXPECT_EQ(runs.times, std::vector<int>(c.count, 1));
        EXPECT_LE(runs.threads.size(), std::size_t{c.threads} + 1);
        if (c.threads == 0) {
            EXPECT_EQ(runs.ran_on, std::vector<std::thread::id>(c.count, std::this_thread::get_id()));
        }
    }
}

// A submitted task runs exactly once: on a worker, or on the thread that waits for it when no
// worker took it (none in the pool, or all of them held and the queue full); one that nobody
// waits for and no worker took never runs.
TEST(WorkerPool, ASubmittedTaskRunsOnceOnAWorkerOrOnItsWaiter) {
    const std::thread::id here = std::this_thread::get_id();
    {
        WorkerPool pool(0);
        std::thread::id ran_on;
        WorkerPool::Task task = pool.submit([&] { ran_on = std::this_thread::get_id(); });
        task.wait();
        EXPECT_EQ(ran_on, here);
        int runs = 0;
        { WorkerPool::Task dropped = pool.submit([&] { ++runs; }); }
        EXPECT_EQ(runs, 0);
    }
    WorkerPool pool(1);
    ASSERT_EQ(pool.capacity(), 1u);
    std::mutex gate;
    std::unique_lock held(gate);
    WorkerPool::Task blocker = pool.submit([&] { std::lock_guard wait_for_gate(gate); });
    std::vector<int> runs(WorkerPool::MAX_QUEUED + 2, 0);
    std::vector<std::thread::id> ran_on(runs.size());
    std::vector<WorkerPool::Task> tasks;
    for (std::size_t i = 0; i < runs.size(); ++i)
        tasks.push_back(pool.submit([&, i] {
            ++runs[i];
            ran_on[i] = std::this_thread::get_id();
        }));
    // The worker holds the blocker or has not yet taken it; either way the last task found the
    // queue full.
    EXPECT_TRUE(tasks.back().run_here_if_waiting());
    EXPECT_EQ(ran_on.back(), here);
    EXPECT_FALSE(tasks.back().run_here_if_waiting());
    held.unlock();
    for (WorkerPool::Task& task : tasks) task.wait();
    blocker.wait();
    EXPECT_EQ(runs, std::vector<int>(runs.size(), 1));
}

TEST(WorkerPool, HardwareSizedPoolRunsEveryTaskOnce) {
    Runs runs(500);
    run_on_workers(500, 0, [&](std::size_t task) { runs.record(task); });
    EXPECT_EQ(runs.times, std::vector<int>(500, 1));
    EXPECT_LE(runs.threads.size(), WorkerPool::shared().capacity() + 1);
}

// Workers start as work comes that no idle worker can take: tasks handed over one at a time, each
// waited for before the next, all run on the one worker the first of them started.
TEST(WorkerPool, AWorkerIsStartedOnlyWhenNoneIsIdle) {
    WorkerPool pool(4);
    std::set<std::thread::id> workers;
    for (int i = 0; i < 20; ++i) {
        std::atomic<bool> ran = false;
        std::thread::id id;
        WorkerPool::Task task = pool.submit([&] {
            id = std::this_thread::get_id();
            ran = true;
        });
        // Leave the task to a worker for a while: waiting at once could run it here.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!ran && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        task.wait();
        if (id != std::this_thread::get_id()) workers.insert(id);
    }
    EXPECT_EQ(workers.size(), 1u);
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

// A burst of tasks larger than the idle workers starts more of them: three tasks that each wait
// until all three have started all run on workers at once, the pool having two idle workers and
// room for a third when they arrive.
TEST(WorkerPool, ABurstBeyondTheIdleWorkersStartsMore) {
    WorkerPool pool(3);
    run_on_workers(pool, 2, 2, [](std::size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    std::atomic<int> started = 0;
    std::atomic<int> met = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const auto task = [&] {
        ++started;
        while (started < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        if (started == 3) ++met;
    };
    std::vector<WorkerPool::Task> tasks;
    for (int i = 0; i < 3; ++i) tasks.push_back(pool.submit(task));
    // Only look: waiting for a task no worker took would run it here and hide the fault.
    while (met < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    const int on_workers = started;
    for (WorkerPool::Task& t : tasks) t.wait();
    EXPECT_EQ(on_workers, 3);
    EXPECT_EQ(met, 3);
}

}  // namespace
}  // namespace pelk
