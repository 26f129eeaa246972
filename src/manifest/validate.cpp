#include "manifest/validate.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/format.h"
#include "common/text.h"
#include "manifest/manifest_messages.h"
#include "manifest/version.h"
#include "tree/relative_path.h"

namespace pelk {
namespace {

constexpr std::size_t SHA256_HEX_LENGTH = 64;

// Entry paths in these messages have passed validate_relative_path, so they are valid UTF-8
// and shown as they are.

// A manifest for another product, target or version.
[[nodiscard]] std::unexpected<Error> identity_invalid() {
    return fail(ErrorKind::data, std::string(manifest_messages::IDENTITY_INVALID));
}

// An entry, or its payload name, that breaks a rule of the manifest's form: `pattern` names it.
[[nodiscard]] std::unexpected<Error> refuse(std::string_view pattern, std::string_view name) {
    return fail(ErrorKind::format, format(pattern, name));
}

[[nodiscard]] Result<void> check_identity(const DeltaManifest& manifest) {
    if (manifest.schema_version != MANIFEST_SCHEMA_VERSION || manifest.product != MANIFEST_PRODUCT ||
        manifest.target != MANIFEST_TARGET)
        return identity_invalid();
    return {};
}

// The caller's version may carry a leading "v"; the manifest must hold the normalized text.
[[nodiscard]] Result<void> check_expected_version(std::string_view expected, std::string_view in_manifest) {
    PELK_ASSIGN_OR_RETURN(const std::string normalized, parse_stable_version(expected));
    if (normalized != in_manifest) return identity_invalid();
    return {};
}

[[nodiscard]] Result<void> check_entry_count(const DeltaManifest& manifest) {
    if (manifest.files.empty() || manifest.files.size() > MAX_MANIFEST_ENTRIES) return identity_invalid();
    return {};
}

constexpr std::array<bool, 256> HEX_DIGITS = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view("0123456789abcdefABCDEF")) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

bool is_hex_digit(char c) { return HEX_DIGITS[static_cast<unsigned char>(c)]; }

// The paths of the entries checked so far. While they come in ascending byte order, as create
// writes them, a path above the previous one cannot have occurred before and nothing needs to
// be stored; the first path out of order puts all earlier ones into an ordered set.
class PathsSeen {
public:
    explicit PathsSeen(const std::vector<FileEntry>& files) : files_(files) {}

    // False when the path of files[index] occurred in an earlier entry. Called for each index
    // in turn, from 0.
    bool insert(std::size_t index) {
        const std::string_view path = files_[index].path;
        if (ascending_) {
            if (index == 0 || std::string_view(files_[index - 1].path) < path) return true;
            ascending_ = false;
            for (std::size_t i = 0; i < index; ++i) set_.insert(files_[i].path);
        }
        return set_.insert(path).second;
    }

private:
    const std::vector<FileEntry>& files_;
    bool ascending_ = true;
    std::set<std::string_view> set_;
};

// The rules of each action, in their fixed order; the final condition comes last.
[[nodiscard]] Result<void> check_action_rules(const FileEntry& entry, std::set<std::string>& payloads_seen) {
    switch (entry.action) {
        case FileAction::keep:
            PELK_TRY(check_sha256(entry, DigestField::old_sha256));
            PELK_TRY(check_sha256(entry, DigestField::new_sha256));
            if (*entry.old_sha256 != *entry.new_sha256 || !entry.new_size || entry.payload)
                return refuse(manifest_messages::INVALID_KEEP, entry.path);
            return {};
        case FileAction::patch:
            PELK_TRY(check_sha256(entry, DigestField::old_sha256));
            PELK_TRY(check_sha256(entry, DigestField::new_sha256));
            PELK_TRY(check_payload_name(entry, payloads_seen));
            if (!entry.new_size) return refuse(manifest_messages::PATCH_SIZE_MISSING, entry.path);
            return {};
        case FileAction::replace:
            // old_sha256 is not examined: a new path has none, and apply compares it when present.
            PELK_TRY(check_sha256(entry, DigestField::new_sha256));
            PELK_TRY(check_payload_name(entry, payloads_seen));
            if (!entry.new_size) return refuse(manifest_messages::REPLACEMENT_SIZE_MISSING, entry.path);
            return {};
        case FileAction::delete_:
            PELK_TRY(check_sha256(entry, DigestField::old_sha256));
            if (entry.new_sha256 || entry.new_size || entry.payload)
                return refuse(manifest_messages::INVALID_DELETE, entry.path);
            return {};
    }
    return {};
}

[[nodiscard]] Result<void> check_entry(const std::vector<FileEntry>& files, std::size_t index, PathsSeen& paths_seen,
                         std::set<std::string>& payloads_seen) {
    const FileEntry& entry = files[index];
    PELK_TRY(validate_relative_path(entry.path));
    if (!paths_seen.insert(index)) return refuse(manifest_messages::DUPLICATE_PATH, entry.path);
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
    PathsSeen paths_seen(manifest.files);
    std::set<std::string> payloads_seen;
    for (std::size_t i = 0; i < manifest.files.size(); ++i)
        PELK_TRY(check_entry(manifest.files, i, paths_seen, payloads_seen));
    return {};
}

Result<void> check_sha256(const FileEntry& entry, DigestField field) {
    const std::optional<std::string>& digest = field == DigestField::old_sha256 ? entry.old_sha256 : entry.new_sha256;
    if (!digest) return refuse(manifest_messages::HASH_MISSING, entry.path);
    if (digest->size() != SHA256_HEX_LENGTH || !std::all_of(digest->begin(), digest->end(), is_hex_digit))
        return refuse(manifest_messages::INVALID_SHA256, entry.path);
    return {};
}

// A payload name is "payload/" and one file name, used by one entry only.
Result<void> check_payload_name(const FileEntry& entry, std::set<std::string>& payloads_seen) {
    if (!entry.payload) return fail(payload_missing(entry.path));
    const std::string& payload = *entry.payload;
    PELK_TRY(validate_relative_path(payload));
    const std::string directory = format("{}/", PAYLOAD_DIR_NAME);
    const auto refused = [&] { return refuse(manifest_messages::INVALID_PAYLOAD, payload); };
    if (!payload.starts_with(directory) || payload.find('/', directory.size()) != std::string::npos) return refused();
    // create numbers payloads in entry order, so a new name usually belongs at the end.
    const std::size_t before = payloads_seen.size();
    payloads_seen.emplace_hint(payloads_seen.end(), payload);
    if (payloads_seen.size() == before) return refused();
    return {};
}

Error payload_missing(std::string_view entry_path) {
    return make_error(ErrorKind::format, format(manifest_messages::PAYLOAD_MISSING, display_path(entry_path)));
}

Result<std::string_view> required_sha256(const FileEntry& entry, DigestField field) {
    PELK_TRY(check_sha256(entry, field));
    return std::string_view(field == DigestField::old_sha256 ? *entry.old_sha256 : *entry.new_sha256);
}

}  // namespace pelk
