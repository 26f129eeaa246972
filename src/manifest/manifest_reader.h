// The strict manifest reader: accepts every valid JSON text of the right shape (keyed or
// positional records) and refuses everything else with one message ending in
// " at line {} column {}". It takes raw bytes and nothing else, so a fuzzer can drive it.
#pragma once

#include "common/bytes.h"
#include "common/result.h"
#include "manifest/records.h"

namespace pelk {

[[nodiscard]] Result<DeltaManifest> decode_manifest(ByteView bytes);

}  // namespace pelk
