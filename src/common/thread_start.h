// Starting a thread can fail: the process may be out of threads, or of memory for one more stack.
// Every caller here can do the work without the thread it asked for, so the failure is a value
// rather than the std::system_error that the std::thread constructor throws.
//
// The threads come from a pool that keeps every thread whose body has ended, waiting for the next
// body. A new thread started while both cores are busy is queued behind them and can wait for
// milliseconds before it first runs; a waiting thread that is woken runs at once. An apply starts
// a thread for every block it decompresses, so that wait would recur many times over.
#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace pelk {

namespace thread_pool {
struct Run;
}  // namespace thread_pool

// A body running on a thread of its own. join waits for the body to end; the destructor joins
// too, so that nothing the body uses can go before it has ended.
class StartedThread {
public:
    explicit StartedThread(std::shared_ptr<thread_pool::Run> run) : run_(std::move(run)) {}
    StartedThread(StartedThread&&) noexcept = default;
    StartedThread& operator=(StartedThread&& other) noexcept;
    StartedThread(const StartedThread&) = delete;
    StartedThread& operator=(const StartedThread&) = delete;
    ~StartedThread() { join(); }

    void join();

private:
    std::shared_ptr<thread_pool::Run> run_;
};

// A thread running `body`, or none when the system could not start one; `body` then never runs.
[[nodiscard]] std::optional<StartedThread> try_start_thread(std::function<void()> body);

}  // namespace pelk
