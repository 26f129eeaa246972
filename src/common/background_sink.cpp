/*
 * Passes pieces to another sink through a one-slot queue: the producer copies a piece in, and the
 * worker thread takes it out and writes it with the mutex released. That mutex guards the queue,
 * the spare buffers, both flags and the first failure, and one condition variable signals changes
 * in both directions. Call finish before destruction to learn of a late failure, since the
 * destructor reports none.
 */
#include "common/background_sink.h"

#include <utility>

#include "common/thread_start.h"

namespace pelk {

BackgroundSink::BackgroundSink(ByteSink& next) : next_(next) {
    thread_ = try_start_thread([this] { run(); });
}

BackgroundSink::~BackgroundSink() {
    if (!thread_) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_->join();
}

Result<void> BackgroundSink::write(ByteView piece) {
    if (!thread_) return next_.write(piece);
    Bytes copy;
    {
        std::unique_lock lock(mutex_);
        // With one slot, a third write waits here while the first piece is being written and the
        // second is queued.
        changed_.wait(lock, [&] { return queued_.size() < MAX_QUEUED || failure_; });
        if (failure_) return fail(*failure_);
        if (!spare_.empty()) {
            copy = std::move(spare_.front());
            spare_.pop_front();
        }
    }
    copy.assign(piece.begin(), piece.end());
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(copy));
    }
    changed_.notify_all();
    return {};
}

Result<void> BackgroundSink::finish() {
    if (!thread_) return {};
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: the last piece leaves it before it is written.
    changed_.wait(lock, [&] { return (queued_.empty() && !busy_) || failure_; });
    if (failure_) return fail(*failure_);
    return {};
}

// Writes queued pieces in order until told to stop with nothing left; after a failure the rest
// is dropped unwritten.
void BackgroundSink::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !queued_.empty() || stop_; });
        if (queued_.empty()) return;
        Bytes piece = std::move(queued_.front());
        queued_.pop_front();
        busy_ = true;
        const bool write = !failure_;
        lock.unlock();
        auto written = write ? next_.write(piece) : Result<void>{};
        lock.lock();
        busy_ = false;
        if (!written && !failure_) failure_ = std::move(written).error();
        spare_.push_back(std::move(piece));
        changed_.notify_all();
    }
}

}  // namespace pelk
