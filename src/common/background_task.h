// One piece of work run beside the caller: on a thread of its own when one can be started, or on
// the caller's thread when the caller asks for the result and none could be. Either way the
// result is the same; only the overlap is lost.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "common/thread_start.h"

namespace pelk {

template <typename T>
class BackgroundTask {
public:
    // Starts `work` at once if a thread can be had. `work` must not throw.
    explicit BackgroundTask(std::function<T()> work) : work_(std::move(work)) {
        thread_ = try_start_thread([this] { result_.emplace(work_()); });
    }
    ~BackgroundTask() = default;  // the thread joins: the work always ends before the task goes
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // The work's result, once it has ended; call it once.
    [[nodiscard]] T wait() {
        if (thread_) {
            thread_->join();
        } else {
            result_.emplace(work_());
        }
        return std::move(*result_);
    }

private:
    std::function<T()> work_;
    std::optional<T> result_;
    std::optional<StartedThread> thread_;  // last, so that it joins before the rest goes
};

}  // namespace pelk
