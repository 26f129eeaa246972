#include "codec/encode/chunked_search.h"

#include <algorithm>
#include <utility>

#include "codec/encode/encoder_settings.h"
#include "codec/encode/record_merge.h"
#include "common/worker_pool.h"

namespace pelk {
namespace {

// One chunk's records as chosen, from old position `start_position` on.
struct ChosenRecords {
    std::vector<bsdiff::ControlRecord> records;
    std::int64_t start_position = 0;
};

// The search from old position 0, or the one that carried the previous chunk's alignment in
// (followed by the first one's records from where the two met) when it is priced lower once
// both are merged by RECORD_PRICES; then merged by the prices that compress best, of which
// RECORD_PRICES are the first, so the merge made for the price is not made again.
ChosenRecords choose_records(const PieceRecords& from_start, const PieceRecords& carried, ByteView old_content,
                             ByteView piece) {
    ChosenRecords chosen{from_start.records, 0};
    std::vector<bsdiff::ControlRecord> merged =
        merge_costly_records(chosen.records, chosen.start_position, old_content, piece, RECORD_PRICES);
    if (!carried.records.empty()) {
        const std::size_t replaced = carried.continues_at.value_or(from_start.records.size());
        ChosenRecords other{carried.records, carried.start_position};
        other.records.insert(other.records.end(), from_start.records.begin() + static_cast<std::ptrdiff_t>(replaced),
                             from_start.records.end());
        std::vector<bsdiff::ControlRecord> other_merged =
            merge_costly_records(other.records, other.start_position, old_content, piece, RECORD_PRICES);
        if (estimated_cost(other_merged, other.start_position, old_content, piece, RECORD_PRICES) <
            estimated_cost(merged, chosen.start_position, old_content, piece, RECORD_PRICES)) {
            chosen = std::move(other);
            merged = std::move(other_merged);
        }
    }
    chosen.records = cheapest_merge(chosen.records, std::move(merged), chosen.start_position, old_content, piece);
    return chosen;
}

// Appends a chunk's records to those of the chunks before it, which leave the old position at
// `old_position`. The record before the chunk's (the previous chunk's last) takes the seek to
// the chunk's start, and when it then neither copies nor seeks, it is one alignment with the
// chunk's first record and becomes part of it.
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
    for (bsdiff::ControlRecord record : chunk.records) {
        record.add += carried_add;
        carried_add = 0;
        joined.push_back(record);
        old_position += record.add + record.seek;
    }
}

ByteView chunk_piece(ByteView new_content, std::size_t chunk) {
    const std::size_t begin = chunk * SEARCH_CHUNK_BYTES;
    return new_content.subspan(begin, std::min(SEARCH_CHUNK_BYTES, new_content.size() - begin));
}

// Where each chunk's second search starts: where the previous chunk's search from old position
// 0 left its alignment or, when that search found no anchor (a chunk that no long match
// reaches, such as a table whose addresses all moved), where the alignment carried into the
// previous chunk would run on to. The first chunk has none (0).
std::vector<std::int64_t> carried_starts(const std::vector<PieceRecords>& from_start, std::int64_t old_size) {
    std::vector<std::int64_t> starts(from_start.size(), 0);
    for (std::size_t chunk = 1; chunk < from_start.size(); ++chunk) {
        const PieceRecords& before = from_start[chunk - 1];
        starts[chunk] = before.early_states.empty()
                            ? std::min<std::int64_t>(starts[chunk - 1] + SEARCH_CHUNK_BYTES, old_size)
                            : before.next_position;
    }
    return starts;
}

}  // namespace

ChunkSearches search_chunks(const MatchSource& matches, ByteView old_content, ByteView new_content,
                            WorkerPool& pool) {
    const std::size_t chunk_count = (new_content.size() + SEARCH_CHUNK_BYTES - 1) / SEARCH_CHUNK_BYTES;
    ChunkSearches searches;
    searches.from_start.resize(chunk_count);
    run_on_workers(pool, chunk_count, [&](std::size_t chunk) {
        searches.from_start[chunk] = search_piece(matches, old_content, chunk_piece(new_content, chunk),
                                                  chunk * SEARCH_CHUNK_BYTES, 0, nullptr);
    });
    // Each chunk searched again from where the previous chunk's search left its alignment, until
    // the two searches meet; both passes, and so the choice, depend on the contents alone.
    const std::vector<std::int64_t> starts =
        carried_starts(searches.from_start, static_cast<std::int64_t>(old_content.size()));
    searches.carried.resize(chunk_count);
    run_on_workers(pool, chunk_count, [&](std::size_t chunk) {
        if (starts[chunk] == 0) return;
        searches.carried[chunk] = search_piece(matches, old_content, chunk_piece(new_content, chunk),
                                               chunk * SEARCH_CHUNK_BYTES, starts[chunk],
                                               &searches.from_start[chunk]);
    });
    return searches;
}

std::vector<bsdiff::ControlRecord> join_chunks(ChunkSearches searches, ByteView old_content, ByteView new_content,
                                               WorkerPool& pool) {
    const std::size_t chunk_count = searches.from_start.size();
    std::vector<ChosenRecords> chosen(chunk_count);
    run_on_workers(pool, chunk_count, [&](std::size_t chunk) {
        chosen[chunk] = choose_records(searches.from_start[chunk], searches.carried[chunk], old_content,
                                       chunk_piece(new_content, chunk));
        std::vector<bsdiff::ControlRecord>().swap(searches.from_start[chunk].records);
        std::vector<bsdiff::ControlRecord>().swap(searches.carried[chunk].records);
    });

    std::size_t total = 0;
    for (const ChosenRecords& chunk : chosen) total += chunk.records.size();
    std::vector<bsdiff::ControlRecord> joined;
    joined.reserve(total);
    std::int64_t old_position = 0;
    for (ChosenRecords& chunk : chosen) {
        append_chunk(joined, old_position, chunk);
        std::vector<bsdiff::ControlRecord>().swap(chunk.records);
    }
    return joined;
}

}  // namespace pelk
