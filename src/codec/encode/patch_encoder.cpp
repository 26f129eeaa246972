#include "codec/encode/patch_encoder.h"

#include <optional>
#include <utility>

#include "codec/codec_messages.h"
#include "codec/encode/chunked_search.h"
#include "codec/encode/encoder_settings.h"
#include "codec/encode/patch_compression.h"
#include "codec/encode/patch_encoder_internal.h"
#include "codec/encode/patch_streams.h"
#include "codec/encode/run_index.h"
#include "codec/encode/suffix_index.h"
#include "common/format.h"

namespace pelk {
namespace {

// The searches need the index; the choice between them and the merges that follow do not, and
// run after it is freed, so that their compressors never share memory with it. On the whole-index
// path the runs are freed before the suffix index is built, so that path's peak is the old and
// new content and the suffix array alone.
std::vector<bsdiff::ControlRecord> find_records(ByteView old_content, ByteView new_content, WorkerPool& pool,
                                                OldIndex index, std::vector<IdenticalRun> runs) {
    ChunkSearches searches;
    if (index == OldIndex::runs) {
        const RunIndex run_index(old_content, std::move(runs), pool);
        searches = search_chunks(run_index, old_content, new_content, pool);
    } else {
        std::vector<IdenticalRun>().swap(runs);
        const SuffixIndex whole_index(old_content, pool);
        searches = search_chunks(whole_index, old_content, new_content, pool);
    }
    return join_chunks(std::move(searches), old_content, new_content, pool);
}

}  // namespace

OldIndex choose_old_index(std::uint64_t old_size, const std::vector<IdenticalRun>& runs) {
    std::uint64_t gap_bytes = 0;
    for (const OldGap& gap : old_gaps(old_size, runs)) gap_bytes += gap.length;
    return gap_bytes * 100 <= old_size * RUNS_INDEX_MAX_GAP_PERCENT ? OldIndex::runs : OldIndex::whole;
}

Result<Bytes> encode_patch_with(ByteView old_content, ByteView new_content, WorkerPool& pool,
                                std::optional<OldIndex> index) {
    if (old_content.size() > MAX_PATCH_OLD_BYTES)
        return fail(ErrorKind::too_large,
                    format(codec_messages::OLD_CONTENT_TOO_LARGE, old_content.size(), MAX_PATCH_OLD_BYTES));
    std::vector<IdenticalRun> runs = find_identical_runs(old_content, new_content, SEARCH_CHUNK_BYTES, pool);
    const OldIndex chosen = index.value_or(choose_old_index(old_content.size(), runs));
    const std::vector<bsdiff::ControlRecord> records =
        find_records(old_content, new_content, pool, chosen, std::move(runs));
    const PatchStreams streams(records, old_content, new_content);
    return compress_patch(streams, new_content.size(), pool);
}

std::uint64_t encode_patch_peak_bytes(std::uint64_t old_size, std::uint64_t new_size) {
    return old_size + new_size + SuffixIndex::memory_bytes(old_size);
}

Result<Bytes> encode_patch(ByteView old_content, ByteView new_content, WorkerPool& pool) {
    return encode_patch_with(old_content, new_content, pool, std::nullopt);
}

}  // namespace pelk
