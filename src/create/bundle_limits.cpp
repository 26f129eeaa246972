/*
 * Two strict greater-than checks, so a value equal to its limit still passes; too many paths and
 * too large a manifest fail with the same text.
 */
#include "create/bundle_limits.h"

#include "manifest/records.h"

namespace pelk {
namespace {

constexpr std::string_view TOO_MANY_FILES = "delta contains too many files";

}  // namespace

Result<void> check_delta_file_count(std::size_t path_count, std::size_t limit) {
    if (path_count > limit) return fail(std::string(TOO_MANY_FILES));
    return {};
}

Result<void> check_manifest_size(std::uint64_t manifest_bytes) {
    if (manifest_bytes > MAX_MANIFEST_BYTES) return fail(std::string(TOO_MANY_FILES));
    return {};
}

}  // namespace pelk
