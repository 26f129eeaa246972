#include "codec/decode/record_batch.h"

#include <algorithm>

namespace pelk {

RecordBatch::RecordBatch(OldContentCache& old, std::size_t short_add_bytes)
    : old_(old), short_add_bytes_(std::min(short_add_bytes, BATCH_GATHERED_BYTES)) {}

void RecordBatch::clear() {
    records_.clear();
    slots_.clear();
    next_ = 0;
    planned_ = 0;
}

void RecordBatch::push(const bsdiff::ControlRecord& record) {
    records_.push_back(record);
    slots_.push_back(NOT_GATHERED);
}

std::optional<RecordBatch::Entry> RecordBatch::next(std::uint64_t old_position, std::uint64_t output_room) {
    if (drained()) return std::nullopt;
    if (next_ == planned_) gather(old_position, output_room);
    const std::size_t index = next_++;
    Entry entry{records_[index], {}};
    if (slots_[index] != NOT_GATHERED)
        entry.old_bytes = ByteView(gathered_.get() + slots_[index], static_cast<std::size_t>(entry.record.add));
    return entry;
}

// Plans the runs of the records from next_ on, as the decoder will move through them, until the
// gathered bytes are full or a record cannot be sound, then reads them all at once.
void RecordBatch::gather(std::uint64_t old_position, std::uint64_t output_room) {
    planned_ = records_.size();
    if (old_.in_memory()) return;
    runs_.clear();
    std::size_t used = 0;
    for (std::size_t index = next_; index < records_.size(); ++index) {
        const Plan plan = plan_run(index, old_position, output_room, used);
        if (plan == Plan::stop) break;
        if (plan == Plan::full) {
            planned_ = index;
            break;
        }
    }
    if (runs_.empty()) return;
    // Left uninitialised: a batch of short runs touches only the bytes it gathers.
    if (!gathered_) gathered_ = std::make_unique_for_overwrite<std::uint8_t[]>(BATCH_GATHERED_BYTES);
    old_.gather(runs_, {gathered_.get(), BATCH_GATHERED_BYTES});
    for (const OldContentCache::Run& run : runs_)
        if (run.gathered) slots_[run.tag] = run.slot;
}

// The checks are the decoder's own, in its order; a record that fails one is left to the decoder,
// which reports the fault when it reaches the record.
RecordBatch::Plan RecordBatch::plan_run(std::size_t index, std::uint64_t& old_position, std::uint64_t& output_room,
                           std::size_t& used) {
    const bsdiff::ControlRecord& record = records_[index];
    if (record.add < 0 || record.copy < 0) return Plan::stop;
    const auto add = static_cast<std::uint64_t>(record.add);
    const auto copy = static_cast<std::uint64_t>(record.copy);
    if (add > output_room || copy > output_room - add) return Plan::stop;
    if (add > 0 && (old_position > old_.size() || add > old_.size() - old_position)) return Plan::stop;
    if (add > 0 && add < short_add_bytes_) {
        if (used + add > BATCH_GATHERED_BYTES) return Plan::full;
        runs_.push_back({old_position, static_cast<std::uint32_t>(add), static_cast<std::uint32_t>(used),
                         static_cast<std::uint32_t>(index), false});
        used += add;
    }
    output_room -= add + copy;
    old_position += add;
    return bsdiff::seek(old_position, record.seek) ? Plan::planned : Plan::stop;
}

}  // namespace pelk
