// The second half of apply, last part: the updated tree rescanned and every file in it proven
// against the manifest, together with the file count and the byte total.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "manifest/records.h"

namespace pelk {

// Reads each file of the tree once, in pieces, several files at once on the worker pool; the
// checks are made in byte order of the relative paths on what was read, so the failure reported
// is the first one in that order, as a file-by-file pass would report it.
[[nodiscard]] Result<void> verify_updated_tree(const DeltaManifest& manifest, const std::string& base_dir);

// The final check's judgements of a tree's figures, shared with the gate, which makes them on the
// figures the run would reach: "target file count mismatch: got {}, expected {}", "target byte
// size mismatch: got {}, expected {}", and "unexpected target file: {relative path}".
[[nodiscard]] Result<void> check_file_count(std::uint64_t count, const DeltaManifest& manifest);
[[nodiscard]] Result<void> check_total_size(std::uint64_t total, const DeltaManifest& manifest);
[[nodiscard]] std::string unexpected_target_file(const std::string& relative_path);

}  // namespace pelk
