// The apply command: check a bundle against the expected versions, update the installed tree
// in place entry by entry, and verify every file of the result.
#pragma once

#include <span>
#include <string>

#include "common/output.h"
#include "common/result.h"
#include "manifest/manifest_signature.h"

namespace pelk {

// With `trusted_keys` the manifest is decoded only once its signature by one of them has been
// verified; with none no signature is read. On success the verified line has been written through
// `write_line` as the last step.
[[nodiscard]] Result<void> run_apply(const std::string& base_dir, const std::string& bundle_dir,
                                     const std::string& expect_from, const std::string& expect_to,
                                     std::span<const ManifestPublicKey> trusted_keys, const LineWriter& write_line);

}  // namespace pelk
