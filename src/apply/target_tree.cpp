#include "apply/target_tree.h"

#include "common/format.h"

namespace pelk {

Result<void> check_file_count(std::uint64_t count, const DeltaManifest& manifest) {
    if (count != manifest.target_file_count)
        return fail(format("target file count mismatch: got {}, expected {}", count, manifest.target_file_count));
    return {};
}

Result<void> check_total_size(std::uint64_t total, const DeltaManifest& manifest) {
    if (total != manifest.target_size)
        return fail(format("target byte size mismatch: got {}, expected {}", total, manifest.target_size));
    return {};
}

std::string unexpected_target_file(const std::string& relative_path) {
    return format("unexpected target file: {}", relative_path);
}

}  // namespace pelk
