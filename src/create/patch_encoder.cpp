/*
 * Encodes new content as a patch against old content. Matches found through a suffix index become
 * records, the records become three streams, and each stream is compressed on its own before all
 * are joined behind one header.
 */
#include "create/patch_encoder.h"

#include <algorithm>
#include <array>

#include "common/bsdiff_format.h"
#include "common/format.h"
#include "create/bzip2_writer.h"
#include "create/chunked_search.h"
#include "create/patch_streams.h"

namespace pelk {
namespace {

// The index is destroyed on return, so its memory is free again before compression starts.
std::vector<PatchRecord> find_records(ByteView old_content, ByteView new_content, unsigned workers) {
    const SuffixIndex index(old_content, workers);
    return search_in_chunks(index, old_content, new_content, workers);
}

Bytes compress_block(const PatchStreams& streams, PatchBlock block) {
    Bzip2Writer writer;
    // Covers the whole stream, from 0 to its size; finish() comes last because it yields the
    // compressed block.
    streams.produce(block, 0, streams.size(block), [&](ByteView piece) { writer.write(piece); });
    return writer.finish();
}

// The 32-byte header, then the three streams.
Bytes assemble(const Bytes& control, const Bytes& difference, const Bytes& extra, std::uint64_t new_size) {
    Bytes patch(bsdiff::HEADER_BYTES + control.size() + difference.size() + extra.size());
    std::copy(bsdiff::MAGIC.begin(), bsdiff::MAGIC.end(), patch.begin());
    // These two fields hold compressed lengths. Extra has none of its own: with 50 control and 200
    // difference bytes it starts at 32 + 50 + 200 = 282 and runs to the end.
    bsdiff::write_offset(static_cast<std::int64_t>(control.size()), patch.data() + 8);
    bsdiff::write_offset(static_cast<std::int64_t>(difference.size()), patch.data() + 16);
    // Unlike the two fields before it, this is an uncompressed length.
    bsdiff::write_offset(static_cast<std::int64_t>(new_size), patch.data() + 24);
    auto out = patch.begin() + bsdiff::HEADER_BYTES;
    out = std::copy(control.begin(), control.end(), out);
    out = std::copy(difference.begin(), difference.end(), out);
    std::copy(extra.begin(), extra.end(), out);
    return patch;
}

}  // namespace

Result<Bytes> encode_patch(ByteView old_content, ByteView new_content, unsigned workers) {
    // Tested before the index is built, since the index leaves this limit to its caller.
    if (old_content.size() > MAX_PATCH_OLD_BYTES)
        return fail(format("old content of {} bytes is above the patch encoder's limit of {} bytes",
                           old_content.size(), MAX_PATCH_OLD_BYTES));
    const std::vector<PatchRecord> records = find_records(old_content, new_content, workers);
    const PatchStreams streams(records, old_content, new_content);
    const Bytes control = compress_block(streams, PatchBlock::control);
    const Bytes difference = compress_block(streams, PatchBlock::difference);
    const Bytes extra = compress_block(streams, PatchBlock::extra);
    return assemble(control, difference, extra, new_content.size());
}

}  // namespace pelk
