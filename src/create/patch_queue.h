// The changed files' encodes, on the worker pool, while the walk goes on to the paths after them.
// Each encode owns its file's two contents. When it has ended (the oldest first) its entry gets its
// action, patch or replace, and its payload is written under the number taken when the encode
// started, so the numbers follow the manifest's order whatever the order of the ends.
//
// Memory: the encodes pending and the path the walk holds stay together within a budget, the most
// that any one path met so far needed alone (a changed file: what its encode holds at its peak).
// A path that needs more than any before it waits until every encode before it has ended, so the
// largest are never held together and the peak is what the largest path alone takes; smaller
// files run beside each other and beside the walk's reading and hashing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "common/worker_pool.h"
#include "create/payload_store.h"
#include "manifest/records.h"

namespace pelk {

class PatchQueue {
public:
    // `entries` is the walk's list, which the queue completes; it and `payloads` must outlive it.
    PatchQueue(WorkerPool& pool, PayloadStore& payloads, std::vector<FileEntry>& entries)
        : pool_(pool), payloads_(payloads), entries_(entries) {}
    // An encode still pending is waited for when it runs and dropped when it has not started.
    ~PatchQueue() = default;
    PatchQueue(const PatchQueue&) = delete;
    PatchQueue& operator=(const PatchQueue&) = delete;

    // Before the walk holds `bytes` for one path: ends the oldest encodes until these bytes fit
    // beside the others in the budget (which grows to `bytes` when no path before needed as
    // much). Fails as the first of them that fails: its payload could not be written.
    [[nodiscard]] Result<void> make_room(std::uint64_t bytes);

    // The two contents of a changed file, as the queue holds them while it encodes.
    struct Held {
        ByteView old_content;
        ByteView new_content;
    };

    // Starts the encode for entries[entry], once there is room for its peak, and takes its
    // payload number. The views stay valid until the next call of make_room, start or finish_all.
    [[nodiscard]] Result<Held> start(std::size_t entry, Bytes old_content, Bytes new_content);

    // Ends every pending encode, in the order they started.
    [[nodiscard]] Result<void> finish_all();

private:
    struct Job;
    struct Pending {
        std::shared_ptr<Job> job;
        WorkerPool::Task task;
        std::size_t entry;
        std::uint64_t payload_number;
        std::uint64_t bytes;  // what it holds at most, counted in held_
    };

    [[nodiscard]] Result<void> finish_oldest();

    WorkerPool& pool_;
    PayloadStore& payloads_;
    std::vector<FileEntry>& entries_;
    std::deque<Pending> pending_;
    std::uint64_t held_ = 0;
    std::uint64_t budget_ = 0;
};

}  // namespace pelk
