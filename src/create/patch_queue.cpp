#include "create/patch_queue.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "codec/encode/patch_encoder.h"
#include "create/patch_choice.h"
#include "tree/sha256.h"

namespace pelk {
namespace {

// The patch from old to new when it is worth storing, or nothing when the whole new content
// is the better payload. A changed file is encoded even when its old content is empty, so
// every changed file costs one encoding whatever the outcome.
[[nodiscard]] Result<std::optional<Bytes>> encode_worthwhile_patch(ByteView old_content, ByteView new_content,
                                                                 WorkerPool& pool) {
    if (!patch_can_encode(old_content.size())) return std::nullopt;
    PELK_ASSIGN_OR_RETURN(Bytes patch, encode_patch(old_content, new_content, pool));
    if (!patch_is_used(old_content.size(), patch.size(), new_content.size())) return std::nullopt;
    return patch;
}

}  // namespace

// One changed file: its contents, and the encode's outcome once the task has run.
struct PatchQueue::Job {
    Bytes old_content;
    Bytes new_content;
    Result<std::optional<Bytes>> patch;
};

Result<void> PatchQueue::make_room(std::uint64_t bytes) {
    budget_ = std::max(budget_, bytes);
    while (!pending_.empty() && held_ + bytes > budget_) PELK_TRY(finish_oldest());
    return {};
}

Result<void> PatchQueue::start(std::size_t entry, Bytes old_content, Bytes new_content) {
    const std::uint64_t peak = encode_patch_peak_bytes(old_content.size(), new_content.size());
    PELK_TRY(make_room(peak));
    auto job = std::make_shared<Job>();
    job->old_content = std::move(old_content);
    job->new_content = std::move(new_content);
    const std::uint64_t payload_number = payloads_.take_number();
    const auto encode = [job, this] {
        job->patch = encode_worthwhile_patch(job->old_content, job->new_content, pool_);
    };
    FileEntry& digested = entries_[entry];
    if (held_ + peak >= budget_) {
        std::string old_sha256;
        std::string new_sha256;
        WorkerPool::Task digests = pool_.submit([&] {
            old_sha256 = sha256_hex(job->old_content);
            new_sha256 = sha256_hex(job->new_content);
        });
        encode();
        digests.wait();
        digested.old_sha256 = std::move(old_sha256);
        digested.new_sha256 = std::move(new_sha256);
        return complete(entry, payload_number, *job);
    }
    pending_.push_back({job, pool_.submit(encode), entry, payload_number, peak});
    held_ += peak;
    digested.old_sha256 = sha256_hex(job->old_content);
    digested.new_sha256 = sha256_hex(job->new_content);
    return {};
}

Result<void> PatchQueue::finish_all() {
    while (!pending_.empty()) PELK_TRY(finish_oldest());
    return {};
}

Result<void> PatchQueue::finish_oldest() {
    Pending oldest = std::move(pending_.front());
    pending_.pop_front();
    held_ -= oldest.bytes;
    oldest.task.wait();
    return complete(oldest.entry, oldest.payload_number, *oldest.job);
}

Result<void> PatchQueue::complete(std::size_t entry, std::uint64_t payload_number, Job& job) {
    PELK_ASSIGN_OR_RETURN(const std::optional<Bytes> patch, std::move(job.patch));
    FileEntry& completed = entries_[entry];
    completed.action = patch ? FileAction::patch : FileAction::replace;
    PELK_ASSIGN_OR_RETURN(completed.payload,
                          payloads_.write(payload_number, patch ? ByteView(*patch) : ByteView(job.new_content)));
    return {};
}

}  // namespace pelk
