/*
 * Generates byte ranges of a patch's three uncompressed blocks from its control records and the
 * two contents, so that no block is ever held whole. One walk over the records at construction
 * notes the running offsets at regular intervals; a request for difference or extra bytes searches
 * those checkpoints, steps forward record by record, and hands the bytes to the sink a buffer at a
 * time. Control bytes need no search, since their records have a fixed size. Producing changes no
 * member, so the workers can ask for different ranges at once.
 */
#include "codec/encode/patch_streams.h"

#include <algorithm>
#include <array>

#include "codec/bsdiff_format.h"

namespace pelk {

// Copied bytes come from the new content alone, so they leave the old position where it is. With
// add 10, copy 3 and seek -4, the new position grows by 13, the old one by 6, the difference
// offset by 10 and the extra offset by 3.
void PatchStreams::advance(Place& place, const bsdiff::ControlRecord& record) {
    place.new_position += static_cast<std::uint64_t>(record.add + record.copy);
    place.old_position += record.add + record.seek;
    place.difference_offset += static_cast<std::uint64_t>(record.add);
    place.extra_offset += static_cast<std::uint64_t>(record.copy);
}

PatchStreams::PatchStreams(const std::vector<bsdiff::ControlRecord>& records, ByteView old_content,
                           ByteView new_content)
    : records_(records), old_(old_content), new_(new_content) {
    checkpoints_.reserve(records.size() / RECORDS_PER_CHECKPOINT + 1);
    Place place;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Stored before the record is applied: checkpoint k is the place where record k *
        // RECORDS_PER_CHECKPOINT starts, which first_record_for relies on.
        if (i % RECORDS_PER_CHECKPOINT == 0) checkpoints_.push_back(place);
        advance(place, records[i]);
    }
    end_ = place;
}

std::uint64_t PatchStreams::size(PatchBlock block) const {
    switch (block) {
        case PatchBlock::control:
            return records_.size() * bsdiff::RECORD_BYTES;
        case PatchBlock::difference:
            return end_.difference_offset;
        case PatchBlock::extra:
            return end_.extra_offset;
    }
    return 0;
}

void PatchStreams::produce(PatchBlock block, std::uint64_t begin, std::uint64_t end, const Sink& sink) const {
    // An empty range never reaches the sink. It must also stop here because first_record_for needs
    // an offset that some record covers, and an empty block has none.
    if (begin >= end) return;
    if (block == PatchBlock::control) {
        produce_control(begin, end, sink);
    } else {
        produce_data(block, begin, end, sink);
    }
}

void PatchStreams::produce_control(std::uint64_t begin, std::uint64_t end, const Sink& sink) const {
    std::array<std::uint8_t, PRODUCE_BUFFER_BYTES> buffer{};
    std::size_t filled = 0;
    for (std::uint64_t record = begin / bsdiff::RECORD_BYTES; record * bsdiff::RECORD_BYTES < end; ++record) {
        std::array<std::uint8_t, bsdiff::RECORD_BYTES> bytes{};
        bsdiff::write_record(records_[record], bytes.data());
        const std::uint64_t start = record * bsdiff::RECORD_BYTES;
        // Clips the first and last record to the range: with 24-byte records, the range 30 to 50
        // takes bytes 6 to 23 of record 1 and bytes 0 and 1 of record 2.
        for (std::uint64_t at = std::max(start, begin); at < std::min(start + bsdiff::RECORD_BYTES, end); ++at) {
            buffer[filled++] = bytes[at - start];
            if (filled == buffer.size()) {
                // The view points into the local buffer, which is refilled afterwards, so a sink
                // has to use or copy the bytes before it returns.
                sink(ByteView(buffer.data(), filled));
                filled = 0;
            }
        }
    }
    if (filled > 0) sink(ByteView(buffer.data(), filled));
}

// The record whose share of `block` holds `offset` (the last such record when several records
// share nothing of it), and its place.
std::size_t PatchStreams::first_record_for(PatchBlock block, std::uint64_t offset, Place& place) const {
    const auto block_offset = [block](const Place& p) {
        return block == PatchBlock::difference ? p.difference_offset : p.extra_offset;
    };
    // Finds the first checkpoint beyond the offset; the one before it is the last that starts at
    // or below it.
    const auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), offset,
                                        [&](std::uint64_t value, const Place& p) { return value < block_offset(p); });
    const auto checkpoint = static_cast<std::size_t>(after - checkpoints_.begin()) - 1;
    place = checkpoints_[checkpoint];
    std::size_t record = checkpoint * RECORDS_PER_CHECKPOINT;
    for (;; ++record) {
        const bsdiff::ControlRecord& r = records_[record];
        const auto share = static_cast<std::uint64_t>(block == PatchBlock::difference ? r.add : r.copy);
        // The strict comparison passes over records with no share. For shares 5, 0, 7 and offset
        // 5, records 0 and 1 both end at 5, and record 2 is returned. Nothing else ends the loop,
        // so the offset must lie below the block's size.
        if (offset < block_offset(place) + share) return record;
        advance(place, r);
    }
}

void PatchStreams::produce_data(PatchBlock block, std::uint64_t begin, std::uint64_t end, const Sink& sink) const {
    const bool difference = block == PatchBlock::difference;
    std::array<std::uint8_t, PRODUCE_BUFFER_BYTES> buffer{};
    std::size_t filled = 0;
    Place place;
    std::uint64_t at = begin;
    for (std::size_t record = first_record_for(block, begin, place); at < end; ++record) {
        const bsdiff::ControlRecord& r = records_[record];
        const std::uint64_t start = difference ? place.difference_offset : place.extra_offset;
        const auto share = static_cast<std::uint64_t>(difference ? r.add : r.copy);
        const std::uint64_t stop = std::min(start + share, end);
        while (at < stop) {
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::uint64_t>(stop - at, buffer.size() - filled));
            const std::uint64_t skip = at - start;
            std::uint8_t* out = buffer.data() + filled;
            if (difference) {
                const std::uint8_t* n = new_.data() + place.new_position + skip;
                const std::uint8_t* o = old_.data() + place.old_position + static_cast<std::int64_t>(skip);
                // The subtraction wraps modulo 256: new 3 less old 5 gives 254, and adding 5 again
                // gives 3.
                for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(n[i] - o[i]);
            } else {
                // A record's copied bytes follow its added bytes in the new content, hence the
                // extra step of r.add.
                std::copy_n(new_.data() + place.new_position + static_cast<std::uint64_t>(r.add) + skip, count, out);
            }
            filled += count;
            at += count;
            if (filled == buffer.size()) {
                sink(ByteView(buffer.data(), filled));
                filled = 0;
            }
        }
        advance(place, r);
    }
    if (filled > 0) sink(ByteView(buffer.data(), filled));
}

}  // namespace pelk
