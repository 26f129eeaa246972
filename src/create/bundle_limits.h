// What a bundle may hold so that apply accepts it: create refuses a bundle beyond these limits
// with "delta contains too many files", which a calling release pipeline takes as "ship the
// full release", instead of writing a bundle that every user's apply would refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/result.h"
#include "create/tree_union.h"
#include "manifest/records.h"

namespace pelk {

// Fails when the plan holds more than `limit` distinct paths.
[[nodiscard]] Result<void> check_delta_file_count(std::size_t path_count, std::size_t limit);

// Fails when the encoded manifest is larger than apply reads (MAX_MANIFEST_BYTES, inclusive).
[[nodiscard]] Result<void> check_manifest_size(std::uint64_t manifest_bytes);

// The most bytes the manifest of `paths` can take, known before any file is read: the size the
// manifest writer gives for `head`'s texts and one entry per path, each at the largest form the
// walk can give it. A path only in the new tree is a replace with new digest, size and payload;
// one only in the old tree a delete with old digest; one in both a replace with both digests,
// size and payload (keep and patch are shorter). Numbers not known yet are counted at their
// most digits: new_size at 2 GiB, the largest file a tree holds; target_size at 2 GiB for each
// new-tree file; payload names at the highest number the plan can reach. The real manifest is
// never larger, and smaller only by what the walk decides: up to 51 bytes for a kept file (no
// payload, "keep", a 1-digit size), 11 for a patch, 9 for a replace, nothing for a delete, and
// the digits target_size lacks. Only `head`'s texts and schema version are used.
[[nodiscard]] std::uint64_t planned_manifest_size_bound(const DeltaManifest& head,
                                                       const std::vector<UnionPath>& paths);

// check_manifest_size on planned_manifest_size_bound: fails, before any file is read, for a plan
// whose manifest could be larger than apply reads.
[[nodiscard]] Result<void> check_planned_manifest_size(const DeltaManifest& head,
                                                       const std::vector<UnionPath>& paths);

}  // namespace pelk
