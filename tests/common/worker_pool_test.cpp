#include "common/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/processor_count.h"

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

// A count that threads bring down and wait on until it reaches zero: std::latch on a mutex and a
// condition variable, as MinGW's std::latch, built on its atomic waits, can miss a wake-up.
class Countdown {
public:
    explicit Countdown(int count) : count_(count) {}

    void count_down() {
        std::lock_guard lock(mutex_);
        if (--count_ == 0) reached_zero_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        reached_zero_.wait(lock, [&] { return count_ == 0; });
    }
    void arrive_and_wait() {
        count_down();
        wait();
    }

private:
    std::mutex mutex_;
    std::condition_variable reached_zero_;
    int count_;
};

TEST(WorkerPool, EveryTaskRunsOnceWhateverThreadsThePoolHas) {
    const struct {
        std::string name;
        std::size_t count;
        unsigned threads;  // what the pool may start; 0 is what a system that refuses every thread leaves
    } cases[] = {
        {"no task", 0, 4},
        {"no thread in the pool", 200, 0},
        {"one thread", 200, 1},
        {"three threads", 200, 3},
        {"more threads than tasks", 3, 8},
        {"one task", 1, 0},
        {"a thread per processor, as a run has", 500, usable_processor_count()},
        {"more threads than a pool may have", 500, WorkerPool::MAX_WORKERS + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerPool pool(c.threads);
        const unsigned size = std::min(c.threads, WorkerPool::MAX_WORKERS);
        EXPECT_EQ(pool.capacity(), size);
        Runs runs(c.count);
        run_on_workers(pool, c.count, [&](std::size_t task) { runs.record(task); });
        EXPECT_EQ(runs.times, std::vector<int>(c.count, 1));
        EXPECT_LE(runs.threads.size(), std::size_t{size} + 1);
        EXPECT_LE(pool.started(), size);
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

// Workers start as work comes that no idle worker can take: tasks handed over one at a time, each
// run by a worker and its end waited for before the next, all run on the one worker that the
// first of them started. A worker whose task's end its submitter has seen is idle again by then.
TEST(WorkerPool, AWorkerIsStartedOnlyWhenNoneIsIdle) {
    WorkerPool pool(4);
    EXPECT_EQ(pool.started(), 0u);
    std::set<std::thread::id> ran_on;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        Countdown ran(1);
        std::thread::id id;
        WorkerPool::Task task = pool.submit([&] {
            id = std::this_thread::get_id();
            ran.count_down();
        });
        // Checked before waiting for the count, which only a worker can bring down.
        ASSERT_EQ(pool.started(), 1u);
        ran.wait();
        task.wait();
        ran_on.insert(id);
    }
    EXPECT_EQ(ran_on.size(), 1u);
    EXPECT_FALSE(ran_on.contains(std::this_thread::get_id()));
}

TEST(WorkerPool, LongestFirstHandsOutTheHeaviestTasksFirstAndEveryTaskOnce) {
    const std::vector<std::uint64_t> weights = {3, 90, 0, 7, 90, 3, 1000};
    WorkerPool threadless(0);
    std::vector<std::size_t> order;
    run_on_workers_longest_first(threadless, weights, [&](std::size_t task) { order.push_back(task); });
    EXPECT_EQ(order, (std::vector<std::size_t>{6, 1, 4, 3, 0, 5, 2}));

    WorkerPool three(3);
    Runs runs(weights.size());
    run_on_workers_longest_first(three, weights, [&](std::size_t task) { runs.record(task); });
    EXPECT_EQ(runs.times, std::vector<int>(weights.size(), 1));
}

// A burst of tasks larger than the idle workers starts more of them, up to the pool's size and
// no further. Two tasks that wait for each other leave two workers, both idle once their ends have
// been seen; then of three tasks that wait for one another, the third finds no idle worker left
// to take it and starts the third worker, and a fourth finds the pool full. Each count is read
// as submit returns, where the pool decides.
TEST(WorkerPool, ABurstBeyondTheIdleWorkersStartsMoreUpToThePoolsSize) {
    WorkerPool pool(3);
    {
        Countdown both(2);
        std::vector<WorkerPool::Task> pair;
        for (int i = 0; i < 2; ++i) pair.push_back(pool.submit([&] { both.arrive_and_wait(); }));
        const unsigned for_the_pair = pool.started();
        // With two workers, both tasks run on them (the count reaches zero once both have started), and
        // waiting for their ends here cannot take one away from them. Without, the second runs
        // here and lets the first go.
        if (for_the_pair == 2) both.wait();
        for (auto task = pair.rbegin(); task != pair.rend(); ++task) task->wait();
        ASSERT_EQ(for_the_pair, 2u);
    }
    Countdown all(3);
    std::vector<WorkerPool::Task> burst;
    std::vector<unsigned> started;
    for (int i = 0; i < 3; ++i) {
        burst.push_back(pool.submit([&] { all.arrive_and_wait(); }));
        started.push_back(pool.started());
    }
    burst.push_back(pool.submit([] {}));
    started.push_back(pool.started());
    EXPECT_EQ(started, (std::vector<unsigned>{2, 2, 3, 3}));
    // A task still queued runs here: the last of the three first, which the other two wait for.
    for (auto task = burst.rbegin(); task != burst.rend(); ++task) task->wait();
}

}  // namespace
}  // namespace pelk
