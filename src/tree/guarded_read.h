// Guarded reads: a path is examined (never following a link) before a byte is read, and
// content is proven by size and SHA-256 where the expected values are known.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace pelk {

// The largest file the tool reads or accepts in a tree, inclusive.
inline constexpr std::uint64_t MAX_TREE_FILE_BYTES = 2147483648ull;  // 2 GiB

// Where a guarded read stopped, for callers that word their own messages: the metadata could
// not be read, the path is not a regular file within the limit, or the content could not be
// read. `os_text` is the OS error text, empty for `refused`.
enum class GuardedReadStep { metadata, refused, read };
struct GuardedReadError {
    GuardedReadStep step = GuardedReadStep::refused;
    std::string os_text;
};

// The whole content of `path` when it is a regular file of at most `limit` bytes, judged from
// its own metadata (a link, a directory or a special file is refused without being opened).
[[nodiscard]] std::expected<Bytes, GuardedReadError> read_file_within(const std::string& path, std::uint64_t limit);

// A tree file of at most MAX_TREE_FILE_BYTES. Fails with "read metadata {path}: {os error}",
// "file is absent, unsafe, or too large: {path}" or "read {path}: {os error}".
[[nodiscard]] Result<Bytes> read_guarded_file(const std::string& path);

// Size first (when given), then the digest, compared byte for byte with sha256_hex. Fails with
// "size mismatch: {label}" or "SHA-256 mismatch: {label}".
[[nodiscard]] Result<void> verify_content(ByteView bytes, std::string_view expected_sha256,
                                          std::optional<std::uint64_t> expected_size,
                                          std::string_view label);

// read_guarded_file, then verify_content labelled with the path; fails with the first failure
// of the two.
[[nodiscard]] Result<void> verify_file(const std::string& path, std::string_view expected_sha256,
                                       std::optional<std::uint64_t> expected_size);

}  // namespace pelk
