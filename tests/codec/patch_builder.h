// Builds bsdiff-4 patches by hand for decoder tests: control records written with the
// sign-magnitude writer, blocks compressed with libbz2, and the header filled from the block
// lengths unless a test overrides it.
#pragma once

#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "codec/bsdiff_format.h"
#include "bzip2/splice.h"
#include "common/bytes.h"

namespace pelk::test {

using Record = bsdiff::ControlRecord;

// One complete bzip2 stream with the encoder's settings (block size 6, work factor 30).
inline Bytes bzip2(ByteView data, int block_size = 6) {
    std::vector<char> out(data.size() + data.size() / 100 + 1024);
    auto out_length = static_cast<unsigned int>(out.size());
    std::vector<char> in(data.begin(), data.end());
    in.reserve(1);  // libbz2 refuses a null source, even of length 0
    if (BZ2_bzBuffToBuffCompress(out.data(), &out_length, in.data(), static_cast<unsigned int>(in.size()),
                                 block_size, 0, 30) != BZ_OK)
        throw std::runtime_error("bzip2 compression failed");
    return Bytes(out.begin(), out.begin() + out_length);
}

inline Bytes bzip2(std::string_view text) { return bzip2(as_bytes(text)); }

// One bzip2 stream of `count` blocks, each holding `block_content` (which must fit one block):
// gigabytes of output from a few kilobytes, made by compressing the block once.
inline Bytes bzip2_repeated(ByteView block_content, std::size_t count) {
    const Bytes one = bzip2(block_content);
    const std::vector<Bzip2BlockSpan> blocks(count, find_block_span(one));
    Bytes out(spliced_stream_size(blocks));
    splice_stream(blocks, 6, out.data());  // the block size bzip2() compressed at
    return out;
}

inline Bytes control_bytes(const std::vector<Record>& records) {
    Bytes out(records.size() * bsdiff::RECORD_BYTES);
    for (std::size_t i = 0; i < records.size(); ++i)
        bsdiff::write_record(records[i], out.data() + i * bsdiff::RECORD_BYTES);
    return out;
}

// Header ("BSDIFF40", C, D, N) followed by the three compressed blocks as given.
inline Bytes assemble(ByteView control, ByteView difference, ByteView extra, std::int64_t new_length = 0) {
    Bytes out(bsdiff::HEADER_BYTES + control.size() + difference.size() + extra.size());
    std::copy(bsdiff::MAGIC.begin(), bsdiff::MAGIC.end(), out.begin());
    bsdiff::write_offset(static_cast<std::int64_t>(control.size()), out.data() + 8);
    bsdiff::write_offset(static_cast<std::int64_t>(difference.size()), out.data() + 16);
    bsdiff::write_offset(new_length, out.data() + 24);
    auto at = out.begin() + bsdiff::HEADER_BYTES;
    at = std::copy(control.begin(), control.end(), at);
    at = std::copy(difference.begin(), difference.end(), at);
    std::copy(extra.begin(), extra.end(), at);
    return out;
}

// Block content given as bytes or as text; it must outlive the call it is passed to.
struct Content {
    ByteView bytes;
    Content(ByteView b) : bytes(b) {}
    Content(const Bytes& b) : bytes(b) {}
    Content(const char* text) : bytes(as_bytes(text)) {}
};

// A well-formed patch: the records, difference bytes and extra bytes, each block compressed.
inline Bytes make_patch(const std::vector<Record>& records, Content difference, Content extra) {
    return assemble(bzip2(control_bytes(records)), bzip2(difference.bytes), bzip2(extra.bytes));
}

// Overwrites the header field at `offset` (8: C, 16: D, 24: N).
inline void set_header_field(Bytes& patch, std::size_t offset, std::int64_t value) {
    bsdiff::write_offset(value, patch.data() + offset);
}

}  // namespace pelk::test
