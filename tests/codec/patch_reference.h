// A plain reading of the bsdiff-4 layout for the encoder's tests: splits a patch into its header
// fields and three decompressed blocks, and rebuilds the new content from the old one by the
// format's meaning. Independent of the encoder's own code on purpose.
#pragma once

#include <bzlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/bsdiff_format.h"
#include "codec/encode/delta_search.h"
#include "common/bytes.h"

namespace pelk::test {

// Turns a finished patch back into plain data and then into new content, so a test can compare the
// result with what it encoded. decode checks the header, cuts the body into three blocks, passes
// each through bunzip and parses the control block into records; rebuild then replays those
// records over the old content. Failure comes back as an empty optional, and decode and rebuild
// also put the reason in `problem`, which they leave untouched on success.
inline std::optional<Bytes> bunzip(ByteView stream) {
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return std::nullopt;
    Bytes out;
    s.next_in = const_cast<char*>(reinterpret_cast<const char*>(stream.data()));
    s.avail_in = static_cast<unsigned>(stream.size());
    int status = BZ_OK;
    while (status == BZ_OK) {
        char buffer[65536];
        s.next_out = buffer;
        s.avail_out = sizeof buffer;
        status = BZ2_bzDecompress(&s);
        // Append before looking at the status: the call that returns BZ_STREAM_END can also
        // deliver the last bytes.
        out.insert(out.end(), buffer, buffer + (sizeof buffer - s.avail_out));
        // A truncated or empty stream keeps returning BZ_OK with no progress, so without this the
        // loop would not end. A full buffer is excepted because more output may still be pending.
        if (status == BZ_OK && s.avail_in == 0 && s.avail_out != 0) status = BZ_UNEXPECTED_EOF;
    }
    // Bytes left after the end marker count as failure, so a second stream appended to the first
    // is rejected.
    const bool whole = status == BZ_STREAM_END && s.avail_in == 0;
    BZ2_bzDecompressEnd(&s);
    if (!whole) return std::nullopt;
    return out;
}

struct DecodedPatch {
    // Taken from the header as it stands; rebuild does not compare it with the length it produces.
    std::int64_t new_size = 0;
    std::vector<bsdiff::ControlRecord> records;
    Bytes difference;
    Bytes extra;
};

// Fails the expectation in the returned text when the patch is not well formed.
inline std::optional<DecodedPatch> decode(ByteView patch, std::string& problem) {
    // The size test comes first so that the magic and the three header fields can be read within
    // the patch.
    if (patch.size() < bsdiff::HEADER_BYTES || as_text(patch.first(8)) != bsdiff::MAGIC) {
        problem = "bad header";
        return std::nullopt;
    }
    const std::int64_t control_size = bsdiff::read_offset(patch.data() + 8);
    const std::int64_t difference_size = bsdiff::read_offset(patch.data() + 16);
    DecodedPatch decoded;
    decoded.new_size = bsdiff::read_offset(patch.data() + 24);
    if (control_size < 0 || difference_size < 0 ||
        static_cast<std::uint64_t>(control_size + difference_size) > patch.size() - bsdiff::HEADER_BYTES) {
        problem = "bad block sizes";
        return std::nullopt;
    }
    const ByteView body = patch.subspan(bsdiff::HEADER_BYTES);
    const auto control = bunzip(body.first(static_cast<std::size_t>(control_size)));
    const auto difference =
        bunzip(body.subspan(static_cast<std::size_t>(control_size), static_cast<std::size_t>(difference_size)));
    // The header gives no length for the extra block: it is whatever follows the other two.
    const auto extra = bunzip(body.subspan(static_cast<std::size_t>(control_size + difference_size)));
    if (!control || !difference || !extra) {
        problem = "a block is not one whole bzip2 stream";
        return std::nullopt;
    }
    // Each record is read as three 8-byte offsets, so a partial one would be read past the end of
    // the block.
    if (control->size() % bsdiff::RECORD_BYTES != 0) {
        problem = "control block ends inside a record";
        return std::nullopt;
    }
    for (std::size_t at = 0; at < control->size(); at += bsdiff::RECORD_BYTES) {
        const std::uint8_t* r = control->data() + at;
        decoded.records.push_back({bsdiff::read_offset(r), bsdiff::read_offset(r + 8), bsdiff::read_offset(r + 16)});
    }
    decoded.difference = std::move(*difference);
    decoded.extra = std::move(*extra);
    return decoded;
}

// Rebuilds the new content; empty with `problem` set when the patch does not fit the old content.
inline std::optional<Bytes> rebuild(ByteView old_content, const DecodedPatch& patch, std::string& problem) {
    Bytes out;
    // Three independent cursors: {3, 2, -1} from zero writes five bytes and leaves the old
    // position at 2, the difference at 3 and the extra at 2.
    std::int64_t old_position = 0;
    std::size_t difference_at = 0;
    std::size_t extra_at = 0;
    for (const bsdiff::ControlRecord& r : patch.records) {
        // The position left by a seek is tested only when another record follows, so the last seek
        // may point anywhere.
        if (r.add < 0 || r.copy < 0 || difference_at + static_cast<std::size_t>(r.add) > patch.difference.size() ||
            extra_at + static_cast<std::size_t>(r.copy) > patch.extra.size() || old_position < 0 ||
            old_position + r.add > static_cast<std::int64_t>(old_content.size())) {
            problem = "record out of range";
            return std::nullopt;
        }
        // The sum wraps modulo 256: difference 0xFF on old byte 0x01 gives 0x00.
        for (std::int64_t i = 0; i < r.add; ++i)
            out.push_back(static_cast<std::uint8_t>(patch.difference[difference_at++] +
                                                    old_content[static_cast<std::size_t>(old_position++)]));
        out.insert(out.end(), patch.extra.begin() + static_cast<std::ptrdiff_t>(extra_at),
                   patch.extra.begin() + static_cast<std::ptrdiff_t>(extra_at + static_cast<std::size_t>(r.copy)));
        extra_at += static_cast<std::size_t>(r.copy);
        old_position += r.seek;
    }
    if (difference_at != patch.difference.size() || extra_at != patch.extra.size()) {
        problem = "blocks hold bytes that no record uses";
        return std::nullopt;
    }
    return out;
}

}  // namespace pelk::test
