// A sink that hands its pieces to another sink on a thread of its own, so that whatever that sink
// does with them (hash them, write them to a file) overlaps with producing the next piece. At
// most two pieces wait at a time, so memory stays bounded however much passes through.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "common/byte_stream.h"
#include "common/bytes.h"
#include "common/result.h"
#include "common/thread_start.h"

namespace pelk {

class BackgroundSink final : public ByteSink {
public:
    // `next` must outlive this sink. When no thread can be started, pieces go to `next` at once.
    explicit BackgroundSink(ByteSink& next);
    // Waits for the pieces still queued to reach `next`.
    ~BackgroundSink() override;
    BackgroundSink(const BackgroundSink&) = delete;
    BackgroundSink& operator=(const BackgroundSink&) = delete;

    // Copies `piece` and queues it for `next`. Fails with the message of the first piece that
    // `next` refused, once that failure is known; nothing more reaches `next` after it.
    [[nodiscard]] Result<void> write(ByteView piece) override;

    // Waits until every queued piece has reached `next`; fails with the first failure of `next`.
    [[nodiscard]] Result<void> finish();

private:
    static constexpr std::size_t MAX_QUEUED = 1;

    void run();

    ByteSink& next_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Bytes> queued_;
    std::deque<Bytes> spare_;  // pieces already written, kept for reuse
    bool busy_ = false;        // the thread holds a piece it is writing
    bool stop_ = false;
    std::optional<std::string> failure_;
    std::optional<StartedThread> thread_;  // last, so that it stops before the rest goes
};

}  // namespace pelk
