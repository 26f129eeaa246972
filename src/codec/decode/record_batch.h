// The control records of a patch, read ahead of the decoder in batches, with the old bytes of
// their short adds gathered for many records at once. A heavily changed file's patch holds
// hundreds of thousands of adds of a few bytes each from all over the old file: read one at a
// time, each costs a read call and a page's copy, far more than the bytes it uses; gathered in
// order of their place in the old content, a batch of them costs one sweep over the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "codec/bsdiff_format.h"
#include "codec/decode/decoder_settings.h"
#include "codec/decode/old_content_cache.h"
#include "common/bytes.h"

namespace pelk {

class RecordBatch {
public:
    // A record as handed out: its X old bytes from the old position where it starts, when they
    // were gathered; empty when the record reads its old bytes itself.
    struct Entry {
        bsdiff::ControlRecord record;
        ByteView old_bytes;
    };

    // Gathers from `old` (which must outlive the batch) the adds shorter than `short_add_bytes`,
    // at most BATCH_GATHERED_BYTES of old bytes at once.
    RecordBatch(OldContentCache& old, std::size_t short_add_bytes);

    // True when every record read ahead has been handed out.
    [[nodiscard]] bool drained() const { return next_ == records_.size(); }
    // True when no more records may be read ahead until the batch is drained: it holds
    // BATCH_RECORDS (decoder_settings.h).
    [[nodiscard]] bool full() const { return records_.size() == BATCH_RECORDS; }

    // Starts the next batch once drained: forgets the records handed out.
    void clear();
    // Adds a record read from the control block to the batch, when not full().
    void push(const bsdiff::ControlRecord& record);

    // The next record of the batch, none once drained. `old_position` and `output_room` are the
    // decoder's old position and the output it may still produce, as the record starts; they
    // decide which runs the records up to the first one that cannot be sound will read. The old
    // bytes handed out stay valid until the next call.
    [[nodiscard]] std::optional<Entry> next(std::uint64_t old_position, std::uint64_t output_room);

private:
    static constexpr std::uint32_t NOT_GATHERED = UINT32_MAX;

    // What planning a record's run did: the record is planned, the gathered bytes have no room
    // for its run (it starts the next round), or it cannot be sound (the decoder fails at it, so
    // nothing from it on is gathered).
    enum class Plan { planned, full, stop };

    void gather(std::uint64_t old_position, std::uint64_t output_room);
    [[nodiscard]] Plan plan_run(std::size_t index, std::uint64_t& old_position, std::uint64_t& output_room,
                                std::size_t& used);

    OldContentCache& old_;
    std::size_t short_add_bytes_;
    std::vector<bsdiff::ControlRecord> records_;
    std::vector<std::uint32_t> slots_;  // where each record's gathered old bytes start, if they are
    std::size_t next_ = 0;              // the next record to hand out
    std::size_t planned_ = 0;           // the records up to here have had their runs gathered
    std::vector<OldContentCache::Run> runs_;
    std::unique_ptr<std::uint8_t[]> gathered_;
};

}  // namespace pelk
