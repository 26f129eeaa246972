/*
 * Makes a patch in three steps: control records are searched, laid out as streams, then
 * compressed.
 */
#include "codec/patch_encoder.h"

#include "codec/chunked_search.h"
#include "codec/patch_compression.h"
#include "codec/patch_streams.h"
#include "common/format.h"

namespace pelk {
namespace {

std::vector<bsdiff::ControlRecord> find_records(ByteView old_content, ByteView new_content, unsigned workers) {
    // The index lives only in this function, so its memory is released before the streams are
    // built and compressed.
    const SuffixIndex index(old_content, workers);
    return search_in_chunks(index, old_content, new_content, workers);
}

}  // namespace

Result<Bytes> encode_patch(ByteView old_content, ByteView new_content, unsigned workers) {
    // Checked before the costly index is built; content of exactly the limit passes.
    if (old_content.size() > MAX_PATCH_OLD_BYTES)
        return fail(format("old content of {} bytes is above the patch encoder's limit of {} bytes",
                           old_content.size(), MAX_PATCH_OLD_BYTES));
    const std::vector<bsdiff::ControlRecord> records = find_records(old_content, new_content, workers);
    const PatchStreams streams(records, old_content, new_content);
    return compress_patch(streams, new_content.size(), workers);
}

}  // namespace pelk
