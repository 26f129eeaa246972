// Validation of a decoded manifest before apply touches anything: identity, versions, entry
// count, and every entry's path, digests, size and payload name, in a fixed order.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "common/result.h"
#include "manifest/records.h"

namespace pelk {

// Checks the version pair by the upgrade rule, the identity, the expected versions, the entry
// count (1 to MAX_MANIFEST_ENTRIES), then each entry in order (path, uniqueness, the rules of
// its action). Returns the first failure: the version rule's message, "delta manifest identity
// is invalid", or an entry message naming the entry's path.
[[nodiscard]] Result<void> validate_manifest(const DeltaManifest& manifest, std::string_view expect_from,
                                             std::string_view expect_to);

enum class DigestField { old_sha256, new_sha256 };

// The entry's digest in `field` is present ("required hash missing: {path}") and 64
// hexadecimal digits ("invalid SHA-256: {path}").
[[nodiscard]] Result<void> check_sha256(const FileEntry& entry, DigestField field);

// The digest an action needs. Validation refuses entries without it already; this keeps each user
// safe on its own, with validation's message.
[[nodiscard]] Result<std::string_view> required_sha256(const FileEntry& entry, DigestField field);

// The entry's payload is present ("payload missing: {path}"), passes the path rules (their
// message), is "payload/" and one file name, and was not named by an entry before: each
// accepted name is added to `payloads_seen`, which the caller keeps across the entries of one
// manifest. Fails with "invalid or duplicate payload: {payload}" otherwise, and leaves
// `payloads_seen` unchanged on any failure.
[[nodiscard]] Result<void> check_payload_name(const FileEntry& entry, std::set<std::string>& payloads_seen);

// "payload missing: {entry path}" (format), for an entry that writes content but names no payload.
[[nodiscard]] Error payload_missing(std::string_view entry_path);

}  // namespace pelk
