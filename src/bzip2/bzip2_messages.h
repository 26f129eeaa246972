// The message templates of bzip2/: the texts with which reading or writing a bzip2 stream fails,
// in one place. The readers' texts are libbz2's own words for its faults, so that a stream
// refused by our block decoder and then by libbz2 reads the same.
#pragma once

#include <string_view>

namespace pelk::bzip2_messages {

// A read asked for more bytes than the stream holds.
inline constexpr std::string_view SHORT_READ = "failed to fill whole buffer";
// The compressed bytes ran out before the end-of-stream marker.
inline constexpr std::string_view TRUNCATED = "decompression not finished but EOF reached";
// The bytes do not start with a bzip2 stream header.
inline constexpr std::string_view NOT_BZIP2 = "bzip2: bz2 header missing";
// The stream fails its own checks.
inline constexpr std::string_view CORRUPT = "bzip2: invalid data";
// libbz2 could not have the memory it needs for a stream (reading or writing).
inline constexpr std::string_view OUT_OF_MEMORY = "bzip2: out of memory";
// libbz2 refused a compression call: a fault of the calls made to it, never of the input.
inline constexpr std::string_view COMPRESSION_FAILED = "bzip2: compression failed";

inline constexpr std::string_view ALL[] = {
    SHORT_READ, TRUNCATED, NOT_BZIP2, CORRUPT, OUT_OF_MEMORY, COMPRESSION_FAILED,
};

}  // namespace pelk::bzip2_messages
