#include "common/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

namespace pelk {

// The work, and where it stands. A job leaves the queue when a worker or its submitter takes it.
struct WorkerPool::Job {
    enum class State { waiting, running, ended };
    std::function<void()> work;
    // Read and written under the pool's mutex_, while work itself runs outside it.
    State state = State::waiting;
    std::condition_variable ended;
};

WorkerPool::WorkerPool(unsigned threads) : capacity_(std::min(threads, MAX_WORKERS)) { threads_.reserve(capacity_); }

// Called with the lock held, for a job just queued: a worker is started when the queue holds more
// jobs than there are idle workers to take them (woken ones that have not yet taken theirs count
// as idle).
void WorkerPool::start_worker_if_needed() {
    if (queue_.size() <= idle_ || threads_.size() >= capacity_) return;
    try {
        threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
        capacity_ = threads_.size();  // the system is out of threads; asking again would not help
    }
}

WorkerPool::~WorkerPool() {
    {
        // Without the lock, a worker that had just found stopping_ false but was not yet asleep
        // could miss the notification, and join would hang.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

WorkerPool::Task WorkerPool::submit(std::function<void()> work) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    {
        std::lock_guard lock(mutex_);
        if (capacity_ == 0 || queue_.size() >= MAX_QUEUED) return Task(this, std::move(job));
        queue_.push_back(job);
        start_worker_if_needed();
    }
    queued_.notify_one();
    return Task(this, std::move(job));
}

void WorkerPool::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        queued_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        --idle_;
        if (queue_.empty()) return;
        std::shared_ptr<Job> job = std::move(queue_.front());
        queue_.pop_front();
        job->state = Job::State::running;
        lock.unlock();
        job->work();
        job->work = nullptr;  // what the work holds goes now, not with the last handle
        lock.lock();
        job->state = Job::State::ended;
        job->ended.notify_all();
    }
}

WorkerPool::Task& WorkerPool::Task::operator=(Task&& other) noexcept {
    if (this != &other) {
        // Comes first because it needs the old pool_ to lock the mutex that guards the old job.
        release();
        pool_ = other.pool_;
        job_ = std::move(other.job_);
    }
    return *this;
}

WorkerPool::Task::~Task() { release(); }

// Takes the job from the queue if it is still waiting there.
bool WorkerPool::Task::run_here_if_waiting() {
    if (!job_) return false;
    {
        std::lock_guard lock(pool_->mutex_);
        if (job_->state != Job::State::waiting) return false;
        job_->state = Job::State::running;
        // Removes nothing when the job never fitted into the queue.
        std::erase(pool_->queue_, job_);
    }
    job_->work();
    job_->work = nullptr;
    std::lock_guard lock(pool_->mutex_);
    job_->state = Job::State::ended;
    return true;
}

void WorkerPool::Task::wait() {
    if (!job_ || run_here_if_waiting()) return;
    std::unique_lock lock(pool_->mutex_);
    job_->ended.wait(lock, [&] { return job_->state == Job::State::ended; });
}

void WorkerPool::Task::release() {
    if (!job_) return;
    {
        std::unique_lock lock(pool_->mutex_);
        if (job_->state == Job::State::waiting) {
            std::erase(pool_->queue_, job_);
            // Marks the dropped job ended, so the wait below returns at once; only a running job
            // holds the caller here.
            job_->state = Job::State::ended;
        }
        job_->ended.wait(lock, [&] { return job_->state == Job::State::ended; });
    }
    job_.reset();
}

// Every thread, the caller's too, takes the next task not yet taken until none is left, so the
// tasks are done whatever number of helpers a worker actually took up.
void run_on_workers(WorkerPool& pool, std::size_t count, const std::function<void(std::size_t)>& task) {
    if (count == 0) return;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) task(i);
    };
    std::vector<WorkerPool::Task> helpers;
    const std::size_t helper_count = std::min<std::size_t>(pool.capacity(), count - 1);
    helpers.reserve(helper_count);
    for (std::size_t i = 0; i < helper_count; ++i) helpers.push_back(pool.submit(work));
    work();
    for (WorkerPool::Task& helper : helpers) helper.wait();
}

void run_on_workers_longest_first(WorkerPool& pool, const std::vector<std::uint64_t>& weights,
                                  const std::function<void(std::size_t)>& task) {
    std::vector<std::size_t> order(weights.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return weights[a] > weights[b]; });
    run_on_workers(pool, order.size(), [&](std::size_t k) { task(order[k]); });
}

}  // namespace pelk
