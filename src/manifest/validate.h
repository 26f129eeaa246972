// Validation of a decoded manifest before apply touches anything: identity, versions, entry
// count, and every entry's path, digests, size and payload name, in a fixed order.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "common/result.h"
#include "manifest/records.h"

namespace pelk {

[[nodiscard]] Result<void> validate_manifest(const DeltaManifest& manifest, std::string_view expect_from,
                                             std::string_view expect_to);

enum class DigestField { old_sha256, new_sha256 };

[[nodiscard]] Result<void> check_sha256(const FileEntry& entry, DigestField field);

[[nodiscard]] Result<void> check_payload(const FileEntry& entry, std::set<std::string>& payloads_seen);

}  // namespace pelk
