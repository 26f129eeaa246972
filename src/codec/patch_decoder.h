// The bsdiff-4 patch decoder: header checks, then the patch applied while its three bzip2
// blocks are decompressed as streams. The output never grows beyond the limit the caller sets.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "common/bytes.h"

namespace pelk {

// Why a patch could not be decoded, and the text that says what was wrong, without any context:
// the caller knows which file the patch was for.
struct PatchDecodeError {
    enum class Kind {
        format,  // the header was refused, before any block was looked at
        data,    // a record or a block is unsound
        limit,   // the output would have grown past the caller's limit
    };
    Kind kind;
    std::string detail;

    friend bool operator==(const PatchDecodeError&, const PatchDecodeError&) = default;
};

// The new content that `patch` builds from `old_content`, at most `output_limit` bytes of it.
// The header's new size is not consulted; the limit is the caller's word on how large the
// output may be. On failure, with the detail texts of patch_failure.h:
// - format: NOT_A_PATCH (shorter than a header, or another magic) or BAD_BLOCK_LENGTHS;
// - data: SHORT_READ, BAD_SEEK, TRUNCATED_STREAM, NOT_BZIP2 or CORRUPT_BZIP2, for the first
//   record or block read that fails;
// - limit: "output would pass {output_limit} bytes", as soon as a record claims more than the
//   limit leaves room for, before anything is read or allocated for that record.
// Bytes after a block's end-of-stream marker and block data that no record asks for are never
// looked at, so they cannot fail a patch.
[[nodiscard]] std::expected<Bytes, PatchDecodeError> decode_patch(ByteView old_content, ByteView patch,
                                                                  std::uint64_t output_limit);

}  // namespace pelk
