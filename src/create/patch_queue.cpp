#include "create/patch_queue.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "codec/encode/patch_encoder.h"
#include "create/patch_choice.h"

namespace pelk {
namespace {

// The patch from old to new when it is worth storing, or nothing when the whole new content
// is the better payload. A changed file is encoded even when its old content is empty, so
// every changed file costs one encoding whatever the outcome.
[[nodiscard]] Result<std::optional<Bytes>> encode_worthwhile_patch(ByteView old_content, ByteView new_content) {
    if (!patch_can_encode(old_content.size())) return std::nullopt;
    PELK_ASSIGN_OR_RETURN(Bytes patch, encode_patch(old_content, new_content));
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

Result<PatchQueue::Held> PatchQueue::start(std::size_t entry, Bytes old_content, Bytes new_content) {
    const std::uint64_t peak = encode_patch_peak_bytes(old_content.size(), new_content.size());
    PELK_TRY(make_room(peak));
    auto job = std::make_shared<Job>();
    job->old_content = std::move(old_content);
    job->new_content = std::move(new_content);
    WorkerPool::Task task = pool_.submit([job] { job->patch = encode_worthwhile_patch(job->old_content, job->new_content); });
    pending_.push_back({job, std::move(task), entry, payloads_.take_number(), peak});
    held_ += peak;
    return Held{job->old_content, job->new_content};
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
    PELK_ASSIGN_OR_RETURN(const std::optional<Bytes> patch, std::move(oldest.job->patch));
    FileEntry& entry = entries_[oldest.entry];
    entry.action = patch ? FileAction::patch : FileAction::replace;
    PELK_ASSIGN_OR_RETURN(entry.payload, payloads_.write(oldest.payload_number,
                                                         patch ? ByteView(*patch) : ByteView(oldest.job->new_content)));
    return {};
}

}  // namespace pelk
