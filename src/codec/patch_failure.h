// The texts with which applying a patch can fail. The decoder wraps each one as
// "apply patch {path}: {text}"; they are kept in one place because the bzip2 reader and the
// record loop both raise the first one.
#pragma once

#include <string_view>

namespace pelk::patch_failure {

// A block ended before a read was complete, or X bytes lie past the end of the old content.
inline constexpr std::string_view SHORT_READ = "failed to fill whole buffer";
// Z moved the old position below 0 or past the 64-bit range.
inline constexpr std::string_view BAD_SEEK = "invalid seek to a negative or overflowing position";
// A block's bzip2 input ran out before its end-of-stream marker.
inline constexpr std::string_view TRUNCATED_STREAM = "decompression not finished but EOF reached";
// A block does not start with a bzip2 stream header.
inline constexpr std::string_view NOT_BZIP2 = "bzip2: bz2 header missing";
// A block's bzip2 data fails its own checks.
inline constexpr std::string_view CORRUPT_BZIP2 = "bzip2: invalid data";

}  // namespace pelk::patch_failure
