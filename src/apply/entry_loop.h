// The second half of apply, first part: the manifest's entries carried out one at a time in
// their stored order. Each entry verifies what it relies on, produces and verifies its new
// content, and commits it (or deletes the old file) before the next entry starts. What the gate
// found done is left as it is: kept files, and whatever an earlier run finished.
#pragma once

#include <cstdint>

#include "apply/gate.h"
#include "codec/decode/patch_decoder.h"
#include "common/result.h"
#include "common/worker_pool.h"
#include "manifest/records.h"

namespace pelk {

// Carries out one entry by what the gate planned for it: `planned` names its target and, for an
// entry that writes content, the payload the gate checked, which must be the same file when it is
// opened again ("payload changed after it was checked: {entry path}" otherwise); `index`, the
// entry's position in the manifest, names its staging file. An installed file that the entry
// replaces or deletes is hashed again first, and one that is not what the manifest says stops the
// entry before it is touched ("SHA-256 mismatch: {label}"); a patched one is not, since an old
// file that changed cannot give the new content its digest, which is checked before the commit.
// On failure the target holds its old content (under the entry's spelling where the installed
// name differed only in letter case), or the old file is already removed: by a delete whose name
// another program keeps, or by a commit whose rename then failed, which leaves the complete new
// content in the staging file for a later run to rename into place. A patch is decoded by
// `decoder`.
[[nodiscard]] Result<void> apply_entry(const FileEntry& entry, std::uint64_t index, const PlannedEntry& planned,
                                       PatchDecoder& decoder);

// Removes the plan's debris, then takes each entry's step of the plan in manifest order. Stops at
// the first failure: earlier entries stay applied, later ones untouched; nothing is rolled back,
// and a run of the same bundle later finishes the work. The patches are decoded one after another
// by one decoder, its bzip2 blocks on `pool`; it is gone again when this returns.
[[nodiscard]] Result<void> apply_entries(const DeltaManifest& manifest, const ApplyPlan& plan, WorkerPool& pool);

}  // namespace pelk
