#include "codec/encode/patch_encoder.h"

#include <optional>
#include <utility>

#include "codec/encode/chunked_search.h"
#include "codec/encode/encoder_settings.h"
#include "codec/encode/patch_compression.h"
#include "codec/encode/patch_encoder_internal.h"
#include "codec/encode/patch_streams.h"
#include "codec/encode/run_index.h"
#include "common/format.h"

namespace pelk {
namespace {

// The searches need the index; the choice between them and the merges that follow do not, and
// run after it is freed, so that their compressors never share memory with it. On the whole-index
// path the runs are freed before the suffix index is built, so that path's peak is the old and
// new content and the suffix array alone.
std::vector<bsdiff::ControlRecord> find_records(ByteView old_content, ByteView new_content, unsigned workers,
                                                OldIndex index, std::vector<IdenticalRun> runs) {
    ChunkSearches searches;
    if (index == OldIndex::runs) {
        const RunIndex run_index(old_content, std::move(runs), workers);
        searches = search_chunks(run_index, old_content, new_content, workers);
    } else {
        std::vector<IdenticalRun>().swap(runs);
        const SuffixIndex whole_index(old_content, workers);
        searches = search_chunks(whole_index, old_content, new_content, workers);
    }
    return join_chunks(std::move(searches), old_content, new_content, workers);
}

}  // namespace

OldIndex choose_old_index(std::uint64_t old_size, const std::vector<IdenticalRun>& runs) {
    std::uint64_t gap_bytes = 0;
    for (const OldGap& gap : old_gaps(old_size, runs)) gap_bytes += gap.length;
    return gap_bytes * 100 <= old_size * RUNS_INDEX_MAX_GAP_PERCENT ? OldIndex::runs : OldIndex::whole;
}

Result<Bytes> encode_patch_with(ByteView old_content, ByteView new_content, unsigned workers,
                                std::optional<OldIndex> index) {
    if (old_content.size() > MAX_PATCH_OLD_BYTES)
        return fail(format("old content of {} bytes is above the patch encoder's limit of {} bytes",
                           old_content.size(), MAX_PATCH_OLD_BYTES));
    std::vector<IdenticalRun> runs = find_identical_runs(old_content, new_content, SEARCH_CHUNK_BYTES, workers);
    const OldIndex chosen = index.value_or(choose_old_index(old_content.size(), runs));
    const std::vector<bsdiff::ControlRecord> records =
        find_records(old_content, new_content, workers, chosen, std::move(runs));
    const PatchStreams streams(records, old_content, new_content);
    return compress_patch(streams, new_content.size(), workers);
}

Result<Bytes> encode_patch(ByteView old_content, ByteView new_content, unsigned workers) {
    return encode_patch_with(old_content, new_content, workers, std::nullopt);
}

}  // namespace pelk
