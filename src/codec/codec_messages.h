// The message templates of codec/: the texts with which decoding or encoding a patch fails, in
// one place. The decoder's texts say what was wrong without naming the file; its caller knows
// which file the patch was for. The record loop raises the bzip2 readers' texts too, for faults of
// the same kind: a record that asks past a block's end fails like a block that ends too soon.
#pragma once

#include <string_view>

#include "bzip2/bzip2_messages.h"

namespace pelk::codec_messages {

// Failures of the header, before any block is looked at.
// Shorter than a header, or not starting with "BSDIFF40".
inline constexpr std::string_view NOT_A_PATCH = "not a valid patch";
// A negative block length, or control and difference blocks longer than the patch holds.
inline constexpr std::string_view BAD_BLOCK_LENGTHS = "patch corrupted";

// Failures of the records and the blocks.
// A block ended before a read was complete, or X bytes lie past the end of the old content.
inline constexpr std::string_view SHORT_READ = bzip2_messages::SHORT_READ;
// Z moved the old position below 0 or past the 64-bit range.
inline constexpr std::string_view BAD_SEEK = "invalid seek to a negative or overflowing position";
// A block's bzip2 input ran out before its end-of-stream marker.
inline constexpr std::string_view TRUNCATED_STREAM = bzip2_messages::TRUNCATED;
// A block does not start with a bzip2 stream header.
inline constexpr std::string_view NOT_BZIP2 = bzip2_messages::NOT_BZIP2;
// A block's bzip2 data fails its own checks, or the control block holds more records than the
// output produced so far can need.
inline constexpr std::string_view CORRUPT_BZIP2 = bzip2_messages::CORRUPT;
// A record would take the output past the caller's limit: the limit.
inline constexpr std::string_view OUTPUT_LIMIT = "output would pass {} bytes";

// The encoder: old content above the most its suffix array indexes; its size, then the limit.
inline constexpr std::string_view OLD_CONTENT_TOO_LARGE =
    "old content of {} bytes is above the patch encoder's limit of {} bytes";

// The codec's own messages; the others above are bzip2's (bzip2_messages::ALL).
inline constexpr std::string_view ALL[] = {
    NOT_A_PATCH, BAD_BLOCK_LENGTHS, BAD_SEEK, OUTPUT_LIMIT, OLD_CONTENT_TOO_LARGE,
};

}  // namespace pelk::codec_messages
