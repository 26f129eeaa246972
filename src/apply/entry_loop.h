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

// Carries out one entry by what the gate planned for it (`planned`: its target, and for an entry
// that writes content its checked payload, which must still be the same file: "payload changed
// after it was checked: {entry path}" otherwise); `index` is its position in the manifest, which
// names its staging file. On failure the entry's target is untouched, or left as the staged commit
// left it. A patch is decoded by `decoder`.
[[nodiscard]] Result<void> apply_entry(const FileEntry& entry, std::uint64_t index, const PlannedEntry& planned,
                                       PatchDecoder& decoder);

// Removes the plan's debris, then takes each entry's step of the plan in manifest order. Stops at
// the first failure: earlier entries stay applied, later ones untouched; nothing is rolled back,
// and a run of the same bundle later finishes the work. The patches are decoded one after another
// by one decoder, its bzip2 blocks on `pool`; it is gone again when this returns.
[[nodiscard]] Result<void> apply_entries(const DeltaManifest& manifest, const ApplyPlan& plan, WorkerPool& pool);

}  // namespace pelk
