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

    // Encodes the changed file of entries[entry] and sets the entry's two digests, once there is
    // room for the encode's peak; its payload number is taken now. When the walk could read no
    // path beside it (it fills the budget), it is encoded here, as the encoder's calling thread,
    // its digests computed on the pool meanwhile, and its payload is written before this returns;
    // otherwise it is encoded on the pool, its digests computed here, and it stays pending.
    // Fails as make_room does, or with the payload's write.
    [[nodiscard]] Result<void> start(std::size_t entry, Bytes old_content, Bytes new_content);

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
    [[nodiscard]] Result<void> complete(std::size_t entry, std::uint64_t payload_number, Job& job);

    WorkerPool& pool_;
    PayloadStore& payloads_;
    std::vector<FileEntry>& entries_;
    std::deque<Pending> pending_;
    std::uint64_t held_ = 0;
    std::uint64_t budget_ = 0;
};

}  // namespace pelk
