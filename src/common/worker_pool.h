// The one way work runs in parallel: a set of worker threads of fixed size fed from one bounded
// queue. A worker is started when work is queued that no idle worker is there to take, until the
// set is full, so a run that never hands work to the pool starts no thread (with many processors,
// starting them all costs a small run more than its work). Each pipeline makes one pool for its
// run, sized from the processors it may use, and hands it to every stage that works in parallel;
// nothing below the pipelines makes a pool or keeps one. A test makes pools of its own, one with
// no thread at all being what a system that refuses every thread leaves.
//
// A worker only ever helps. A task that no worker has taken when its submitter waits for it
// (the pool has no thread, the queue was full, every worker was busy) runs on the waiting
// thread, so every task runs exactly once whatever the pool could start.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pelk {

class WorkerPool {
public:
    class Task;

    // A pool of up to `threads` workers, never more than MAX_WORKERS, started as work comes;
    // fewer, or none, when the system refuses them. Nothing is thrown for it.
    explicit WorkerPool(unsigned threads);
    // Stops and joins the workers. No Task of this pool may be left.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The most workers the pool may have: its size, less any the system refused.
    [[nodiscard]] unsigned capacity() const {
        std::lock_guard lock(mutex_);
        return static_cast<unsigned>(capacity_);
    }

    // The workers started so far: none until work is queued that no idle worker takes.
    [[nodiscard]] unsigned started() const {
        std::lock_guard lock(mutex_);
        return static_cast<unsigned>(threads_.size());
    }

    // Queues `work` for a worker; when the queue is full (or there is no worker), it waits for
    // the Task's wait. `work` must not throw.
    [[nodiscard]] Task submit(std::function<void()> work);

    static constexpr unsigned MAX_WORKERS = 16;
    // Tasks queued beyond this many wait for their submitter instead.
    static constexpr std::size_t MAX_QUEUED = 64;

private:
    struct Job;
    void serve();
    void start_worker_if_needed();

    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false;
    std::size_t capacity_;
    std::size_t idle_ = 0;  // workers waiting for a job
    std::vector<std::thread> threads_;
};

// One submitted piece of work.
class WorkerPool::Task {
public:
    Task(Task&&) noexcept = default;
    Task& operator=(Task&&) noexcept;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    // A task no worker has taken is dropped unrun; one that is running is waited for.
    ~Task();

    // Runs the work here if no worker has taken it, else waits until it has ended.
    void wait();

    // Runs the work here if no worker has taken it; false (and nothing done) otherwise.
    bool run_here_if_waiting();

private:
    friend class WorkerPool;
    Task(WorkerPool* pool, std::shared_ptr<Job> job) : pool_(pool), job_(std::move(job)) {}
    void release();

    WorkerPool* pool_;
    std::shared_ptr<Job> job_;
};

// Calls task(0) .. task(count - 1), each exactly once, on the threads of `pool` and the calling
// thread, and returns when all have returned.
void run_on_workers(WorkerPool& pool, std::size_t count, const std::function<void(std::size_t)>& task);

// As run_on_workers for tasks 0 .. weights.size() - 1, but they are handed out in order of falling
// weight (equal weights in task order). When a few tasks are much longer than the rest, started
// first they run beside the short ones; started last, one of them would run alone at the end.
void run_on_workers_longest_first(WorkerPool& pool, const std::vector<std::uint64_t>& weights,
                                  const std::function<void(std::size_t)>& task);

}  // namespace pelk
