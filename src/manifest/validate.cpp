#include "manifest/validate.h"

#include <algorithm>

#include "common/format.h"
#include "manifest/version.h"
#include "tree/relative_path.h"

namespace pelk {
namespace {

constexpr std::string_view IDENTITY_INVALID = "delta manifest identity is invalid";
constexpr std::size_t SHA256_HEX_LENGTH = 64;

// Entry paths in these messages have passed validate_relative_path, so they are valid UTF-8
// and shown as they are.

Result<void> check_identity(const DeltaManifest& manifest) {
    if (manifest.schema_version != MANIFEST_SCHEMA_VERSION || manifest.product != MANIFEST_PRODUCT ||
        manifest.target != MANIFEST_TARGET)
        return fail(std::string(IDENTITY_INVALID));
    return {};
}

// The caller's version may carry a leading "v"; the manifest must hold the normalized text.
Result<void> check_expected_version(std::string_view expected, std::string_view in_manifest) {
    PELK_ASSIGN_OR_RETURN(const std::string normalized, parse_stable_version(expected));
    if (normalized != in_manifest) return fail(std::string(IDENTITY_INVALID));
    return {};
}

Result<void> check_entry_count(const DeltaManifest& manifest) {
    if (manifest.files.empty() || manifest.files.size() > MAX_MANIFEST_ENTRIES) return fail(std::string(IDENTITY_INVALID));
    return {};
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The rules of each action, in their fixed order; the final condition comes last.
Result<void> check_action_rules(const FileEntry& entry, std::set<std::string>& payloads_seen) {
    switch (entry.action) {
        case FileAction::keep:
            PELK_TRY(check_sha256(entry, DigestField::old_sha256));
            PELK_TRY(check_sha256(entry, DigestField::new_sha256));
            if (*entry.old_sha256 != *entry.new_sha256 || !entry.new_size || entry.payload)
                return fail(format("invalid keep entry: {}", entry.path));
            return {};
        case FileAction::patch:
            PELK_TRY(check_sha256(entry, DigestField::old_sha256));
            PELK_TRY(check_sha256(entry, DigestField::new_sha256));
            PELK_TRY(check_payload(entry, payloads_seen));
            if (!entry.new_size) return fail(format("patch size missing: {}", entry.path));
            return {};
        case FileAction::replace:
            // old_sha256 is not examined: a new path has none, and apply compares it when present.
            PELK_TRY(check_sha256(entry, DigestField::new_sha256));
            PELK_TRY(check_payload(entry, payloads_seen));
            if (!entry.new_size) return fail(format("replacement size missing: {}", entry.path));
            return {};
        case FileAction::delete_:
            PELK_TRY(check_sha256(entry, DigestField::old_sha256));
            if (entry.new_sha256 || entry.new_size || entry.payload)
                return fail(format("invalid delete entry: {}", entry.path));
            return {};
    }
    return {};
}

// `paths_seen` holds views of the manifest's own paths; it lives no longer than the manifest.
Result<void> check_entry(const FileEntry& entry, std::set<std::string_view>& paths_seen,
                         std::set<std::string>& payloads_seen) {
    PELK_TRY(validate_relative_path(entry.path));
    if (!paths_seen.insert(entry.path).second) return fail(format("duplicate delta path: {}", entry.path));
    return check_action_rules(entry, payloads_seen);
}

}  // namespace

Result<void> validate_manifest(const DeltaManifest& manifest, std::string_view expect_from, std::string_view expect_to) {
    // The upgrade rule comes first, so a bundle that is no upgrade is reported as such even
    // when it is also for another product.
    PELK_TRY(check_version_upgrade(manifest.from_version, manifest.to_version));
    PELK_TRY(check_identity(manifest));
    PELK_TRY(check_expected_version(expect_from, manifest.from_version));
    PELK_TRY(check_expected_version(expect_to, manifest.to_version));
    PELK_TRY(check_entry_count(manifest));
    std::set<std::string_view> paths_seen;
    std::set<std::string> payloads_seen;
    for (const FileEntry& entry : manifest.files) PELK_TRY(check_entry(entry, paths_seen, payloads_seen));
    return {};
}

Result<void> check_sha256(const FileEntry& entry, DigestField field) {
    const std::optional<std::string>& digest = field == DigestField::old_sha256 ? entry.old_sha256 : entry.new_sha256;
    if (!digest) return fail(format("required hash missing: {}", entry.path));
    if (digest->size() != SHA256_HEX_LENGTH || !std::all_of(digest->begin(), digest->end(), is_hex_digit))
        return fail(format("invalid SHA-256: {}", entry.path));
    return {};
}

// A payload name is "payload/" and one file name, used by one entry only.
Result<void> check_payload(const FileEntry& entry, std::set<std::string>& payloads_seen) {
    if (!entry.payload) return fail(format("payload missing: {}", entry.path));
    const std::string& payload = *entry.payload;
    PELK_TRY(validate_relative_path(payload));
    constexpr std::string_view directory = "payload/";
    const bool one_file_in_directory = payload.starts_with(directory) &&
                                       payload.find('/', directory.size()) == std::string::npos;
    if (!one_file_in_directory || !payloads_seen.insert(payload).second)
        return fail(format("invalid or duplicate payload: {}", payload));
    return {};
}

}  // namespace pelk
