// What the manifest says the updated tree is, judged against a tree's figures: by the gate on the
// figures the run would reach, by the final check on the tree the run left.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "manifest/records.h"

namespace pelk {

// Fail with "target file count mismatch: got {}, expected {}" and "target byte size mismatch: got
// {}, expected {}" when the figure is not the manifest's.
[[nodiscard]] Result<void> check_file_count(std::uint64_t count, const DeltaManifest& manifest);
[[nodiscard]] Result<void> check_total_size(std::uint64_t total, const DeltaManifest& manifest);

// "unexpected target file: {relative path}", for a file of the tree that no entry leaves.
[[nodiscard]] std::string unexpected_target_file(const std::string& relative_path);

}  // namespace pelk
