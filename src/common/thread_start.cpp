#include "common/thread_start.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace pelk {
namespace thread_pool {

// One body handed to a thread, and whether it has ended.
struct Run {
    std::function<void()> body;
    std::mutex mutex;
    std::condition_variable ended_signal;
    bool ended = false;
};

namespace {

// A thread of the pool: it runs the bodies handed to it one after another and waits in between.
struct Waiter {
    std::condition_variable handed;
    std::shared_ptr<Run> run;  // the body to run next, under the pool's mutex
};

class Pool {
public:
    // Never destroyed: its threads may still be waiting on it while the process exits.
    static Pool& shared() {
        static Pool* pool = new Pool;
        return *pool;
    }

    // False when no thread was waiting and none could be started.
    bool hand(const std::shared_ptr<Run>& run) {
        std::unique_lock lock(mutex_);
        if (!waiting_.empty()) {
            Waiter* waiter = waiting_.back();
            waiting_.pop_back();
            waiter->run = run;
            waiter->handed.notify_one();
            return true;
        }
        lock.unlock();
        try {
            std::thread([this, run] { serve(run); }).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

private:
    // The thread waits for its next body before it reports this one ended, so that the body
    // started next after a join finds it waiting.
    void serve(std::shared_ptr<Run> run) {
        Waiter self;
        for (;;) {
            run->body();
            run->body = nullptr;  // what the body holds goes now, not at the next run
            std::unique_lock lock(mutex_);
            waiting_.push_back(&self);
            {
                std::lock_guard ended_lock(run->mutex);
                run->ended = true;
            }
            run->ended_signal.notify_all();
            run.reset();
            self.handed.wait(lock, [&] { return self.run != nullptr; });
            run = std::move(self.run);
        }
    }

    std::mutex mutex_;
    std::vector<Waiter*> waiting_;
};

}  // namespace
}  // namespace thread_pool

StartedThread& StartedThread::operator=(StartedThread&& other) noexcept {
    if (this != &other) {
        join();
        run_ = std::move(other.run_);
    }
    return *this;
}

void StartedThread::join() {
    if (!run_) return;
    {
        std::unique_lock lock(run_->mutex);
        run_->ended_signal.wait(lock, [&] { return run_->ended; });
    }
    run_.reset();
}

std::optional<StartedThread> try_start_thread(std::function<void()> body) {
    auto run = std::make_shared<thread_pool::Run>();
    run->body = std::move(body);
    if (!thread_pool::Pool::shared().hand(run)) return std::nullopt;
    return StartedThread(std::move(run));
}

}  // namespace pelk
