// How decoding a patch fails (patch_decoder.h): the kind of fault, told where it arises, and the
// texts of the patch's own faults. The record loop raises the bzip2 readers' texts too, for faults
// of the same kind: a record that asks past a block's end fails like a block that ends too soon.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "bzip2/failure.h"

namespace pelk {

// Why a patch could not be decoded, and the text that says what was wrong, without any context:
// the caller knows which file the patch was for.
struct PatchDecodeError {
    enum class Kind {
        format,  // the header was refused, before any block was looked at
        data,    // a record or a block is unsound
        limit,   // the output would have grown past the caller's limit
        io,      // a source or the sink failed; the detail is its own complete message
    };
    Kind kind;
    std::string detail;

    friend bool operator==(const PatchDecodeError&, const PatchDecodeError&) = default;
};

template <typename T>
using Decoded = std::expected<T, PatchDecodeError>;

inline std::unexpected<PatchDecodeError> patch_fault(PatchDecodeError::Kind kind, std::string detail) {
    return std::unexpected(PatchDecodeError{kind, std::move(detail)});
}

}  // namespace pelk

namespace pelk::patch_failure {

// Failures of the header, before any block is looked at.
// Shorter than a header, or not starting with "BSDIFF40".
inline constexpr std::string_view NOT_A_PATCH = "not a valid patch";
// A negative block length, or control and difference blocks longer than the patch holds.
inline constexpr std::string_view BAD_BLOCK_LENGTHS = "patch corrupted";

// Failures of the records and the blocks.
// A block ended before a read was complete, or X bytes lie past the end of the old content.
inline constexpr std::string_view SHORT_READ = bzip2::failure::SHORT_READ;
// Z moved the old position below 0 or past the 64-bit range.
inline constexpr std::string_view BAD_SEEK = "invalid seek to a negative or overflowing position";
// A block's bzip2 input ran out before its end-of-stream marker.
inline constexpr std::string_view TRUNCATED_STREAM = bzip2::failure::TRUNCATED;
// A block does not start with a bzip2 stream header.
inline constexpr std::string_view NOT_BZIP2 = bzip2::failure::NOT_BZIP2;
// A block's bzip2 data fails its own checks, or the control block holds more records than the
// output produced so far can need.
inline constexpr std::string_view CORRUPT_BZIP2 = bzip2::failure::CORRUPT;

}  // namespace pelk::patch_failure
