// The first half of apply: everything that happens before the installed tree is touched. The
// validated manifest is the plan; its entries are carried out in their stored order.
#pragma once

#include <string>

#include "common/result.h"
#include "manifest/records.h"

namespace pelk {

// Checks both directories, reads, decodes and validates the bundle's manifest against the
// expected versions, and gates the whole installed tree with a scan. Creates, changes and
// removes nothing, whatever the outcome.
[[nodiscard]] Result<DeltaManifest> load_and_plan(const std::string& base_dir, const std::string& bundle_dir,
                                                  const std::string& expect_from, const std::string& expect_to);

}  // namespace pelk
