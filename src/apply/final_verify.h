// The second half of apply, last part: the updated tree rescanned and every file in it proven
// against the manifest, together with the file count and the byte total.
#pragma once

#include <string>

#include "common/result.h"
#include "common/worker_pool.h"
#include "manifest/records.h"

namespace pelk {

// Judges the tree's files as the gate does (installed_files). Reads each file once, in pieces,
// several files at once on `pool`; the checks are made in byte order of the relative
// paths on what was read, so the failure reported is the first one in that order, as a
// file-by-file pass would report it.
[[nodiscard]] Result<void> verify_updated_tree(const DeltaManifest& manifest, const std::string& base_dir,
                                               WorkerPool& pool);

}  // namespace pelk
