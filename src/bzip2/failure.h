// The texts with which reading a bzip2 stream can fail. They are libbz2's own words for its
// faults, so that a stream refused by our block decoder and then by libbz2 reads the same.
#pragma once

#include <string_view>

namespace pelk::bzip2::failure {

// A read asked for more bytes than the stream holds.
inline constexpr std::string_view SHORT_READ = "failed to fill whole buffer";
// The compressed bytes ran out before the end-of-stream marker.
inline constexpr std::string_view TRUNCATED = "decompression not finished but EOF reached";
// The bytes do not start with a bzip2 stream header.
inline constexpr std::string_view NOT_BZIP2 = "bzip2: bz2 header missing";
// The stream fails its own checks.
inline constexpr std::string_view CORRUPT = "bzip2: invalid data";

}  // namespace pelk::bzip2::failure
