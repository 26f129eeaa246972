/*
 * Splits long new content at multiples of SEARCH_CHUNK_BYTES, lets each task fill its own slot of
 * per_chunk, then joins the slots in chunk order, so the order in which tasks finish does not
 * matter.
 */
#include "codec/chunked_search.h"

#include <algorithm>

#include "common/worker_pool.h"

namespace pelk {
namespace {

// The record after a chunk's own records that moves the old position back to 0.
bsdiff::ControlRecord reset_record(const std::vector<bsdiff::ControlRecord>& records) {
    std::int64_t old_position = 0;
    // Copied bytes leave the old position alone, so only add and seek count: {10, 5, -3} then {4,
    // 0, 0} sum to 11, and the closing seek is -11.
    for (const bsdiff::ControlRecord& record : records) old_position += record.add + record.seek;
    return {0, 0, -old_position};
}

}  // namespace

std::vector<bsdiff::ControlRecord> search_in_chunks(const MatchSource& matches, ByteView old_content,
                                                    ByteView new_content, unsigned workers) {
    if (new_content.size() <= bsdiff::SEARCH_CHUNK_BYTES) return search_records(matches, old_content, new_content);

    const std::size_t chunk_count = (new_content.size() + bsdiff::SEARCH_CHUNK_BYTES - 1) / bsdiff::SEARCH_CHUNK_BYTES;
    std::vector<std::vector<bsdiff::ControlRecord>> per_chunk(chunk_count);
    run_on_workers(chunk_count, workers, [&](std::size_t chunk) {
        const std::size_t begin = chunk * bsdiff::SEARCH_CHUNK_BYTES;
        const std::size_t size = std::min(bsdiff::SEARCH_CHUNK_BYTES, new_content.size() - begin);
        // Passing begin lets the search, which counts from 0 within its piece, ask for matches by
        // position in the whole new content.
        per_chunk[chunk] = search_records(matches, old_content, new_content.subspan(begin, size), begin);
        per_chunk[chunk].push_back(reset_record(per_chunk[chunk]));
    });

    std::size_t total = 0;
    for (const auto& records : per_chunk) total += records.size();
    std::vector<bsdiff::ControlRecord> joined;
    joined.reserve(total);
    for (auto& records : per_chunk) {
        joined.insert(joined.end(), records.begin(), records.end());
        // Swapping with an empty vector frees the chunk's records at once; clear() would keep
        // their capacity.
        std::vector<bsdiff::ControlRecord>().swap(records);
    }
    return joined;
}

}  // namespace pelk
