// Guarded reads: a path is examined (never following a link) before a byte is read, and
// content is proven by size and SHA-256 where the expected values are known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "manifest/records.h"

namespace pelk {

inline constexpr std::uint64_t MAX_TREE_FILE_BYTES = 2147483648ull;  // 2 GiB, inclusive
inline constexpr std::uint64_t MAX_MANIFEST_BYTES = 8388608ull;      // 8 MiB, inclusive

[[nodiscard]] Result<Bytes> read_guarded_file(const std::string& path);

[[nodiscard]] Result<Bytes> read_manifest_file(const std::string& path);

// Size first (when given), then the digest, compared byte for byte with sha256_hex.
[[nodiscard]] Result<void> verify_content(ByteView bytes, std::string_view expected_sha256,
                                          std::optional<std::uint64_t> expected_size,
                                          std::string_view label);

[[nodiscard]] Result<void> verify_file(const std::string& path, std::string_view expected_sha256,
                                       std::optional<std::uint64_t> expected_size);

// The content of the payload file that `entry` names below `bundle_dir`.
[[nodiscard]] Result<Bytes> read_payload(const std::string& bundle_dir, const FileEntry& entry);

}  // namespace pelk
