#include "codec/chunked_search.h"

#include <algorithm>
#include <span>

#include "codec/record_cost.h"
#include "common/worker_pool.h"

namespace pelk {
namespace {

using RecordSpan = std::span<const bsdiff::ControlRecord>;

// One chunk's records as chosen: `head`, then `tail`, from old position `start_position` on.
struct ChosenRecords {
    RecordSpan head;
    RecordSpan tail;
    std::int64_t start_position = 0;
    std::int64_t next_position = 0;
};

// The search from old position 0, or the one that carried the previous chunk's alignment in
// (followed by the first one's records from where the two met) when its own records are priced
// lower than the ones they replace.
ChosenRecords choose_records(const PieceRecords& from_start, const PieceRecords& carried, ByteView old_content,
                             ByteView piece) {
    const RecordSpan own = from_start.records;
    const ChosenRecords plain{own, {}, 0, from_start.next_position};
    if (carried.records.empty()) return plain;
    const std::size_t replaced = carried.continues_at.value_or(own.size());
    if (estimated_cost(carried.records, carried.start_position, old_content, piece) >=
        estimated_cost(own.first(replaced), 0, old_content, piece))
        return plain;
    return {carried.records, own.subspan(replaced), carried.start_position, carried.next_position};
}

// Appends a chunk's records to those of the chunks before it, which leave the old position at
// `old_position`. The record before the chunk's (the previous chunk's last, which ends without
// a seek) takes the seek to the chunk's start, and when it then neither copies nor seeks, it is
// one alignment with the chunk's first record and becomes part of it.
void append_chunk(std::vector<bsdiff::ControlRecord>& joined, std::int64_t& old_position,
                  const ChosenRecords& chunk) {
    std::int64_t carried_add = 0;
    if (!joined.empty()) {
        bsdiff::ControlRecord& last = joined.back();
        last.seek += chunk.start_position - old_position;
        if (last.copy == 0 && last.seek == 0) {
            carried_add = last.add;
            joined.pop_back();
        }
    }
    old_position = chunk.start_position - carried_add;
    for (const RecordSpan part : {chunk.head, chunk.tail}) {
        for (bsdiff::ControlRecord record : part) {
            record.add += carried_add;
            carried_add = 0;
            joined.push_back(record);
            old_position += record.add + record.seek;
        }
    }
}

}  // namespace

std::vector<bsdiff::ControlRecord> search_in_chunks(const MatchSource& matches, ByteView old_content,
                                                    ByteView new_content, unsigned workers) {
    if (new_content.size() <= bsdiff::SEARCH_CHUNK_BYTES) return search_records(matches, old_content, new_content);

    const std::size_t chunk_count = (new_content.size() + bsdiff::SEARCH_CHUNK_BYTES - 1) / bsdiff::SEARCH_CHUNK_BYTES;
    const auto piece = [&](std::size_t chunk) {
        const std::size_t begin = chunk * bsdiff::SEARCH_CHUNK_BYTES;
        return new_content.subspan(begin, std::min(bsdiff::SEARCH_CHUNK_BYTES, new_content.size() - begin));
    };
    std::vector<PieceRecords> from_start(chunk_count);
    run_on_workers(chunk_count, workers, [&](std::size_t chunk) {
        from_start[chunk] = search_piece(matches, old_content, piece(chunk), chunk * bsdiff::SEARCH_CHUNK_BYTES, 0,
                                         nullptr);
    });
    // Each chunk searched again from where the previous chunk's search left its alignment, until
    // the two searches meet; both passes, and so the choice, depend on the contents alone.
    std::vector<PieceRecords> carried(chunk_count);
    run_on_workers(chunk_count, workers, [&](std::size_t chunk) {
        if (chunk == 0 || from_start[chunk - 1].next_position == 0) return;
        carried[chunk] = search_piece(matches, old_content, piece(chunk), chunk * bsdiff::SEARCH_CHUNK_BYTES,
                                      from_start[chunk - 1].next_position, &from_start[chunk]);
    });

    // Room for as many records as the searches from old position 0 found: a carried search that
    // is kept has the lower price, and seldom more records.
    std::size_t total = 0;
    for (const PieceRecords& chunk : from_start) total += chunk.records.size();
    std::vector<bsdiff::ControlRecord> joined;
    joined.reserve(total);
    std::int64_t old_position = 0;
    for (std::size_t chunk = 0; chunk < chunk_count; ++chunk) {
        append_chunk(joined, old_position, choose_records(from_start[chunk], carried[chunk], old_content, piece(chunk)));
        std::vector<bsdiff::ControlRecord>().swap(from_start[chunk].records);
        std::vector<bsdiff::ControlRecord>().swap(carried[chunk].records);
    }
    return joined;
}

}  // namespace pelk
