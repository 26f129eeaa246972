// The one byte layout of delta-manifest.json: two-space indentation, LF only, no final LF.
#pragma once

#include <string>

#include "manifest/records.h"

namespace pelk {

[[nodiscard]] std::string encode_manifest(const DeltaManifest& manifest);

}  // namespace pelk
