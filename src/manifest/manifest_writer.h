// The one byte layout of delta-manifest.json: two-space indentation, LF only, no final LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "manifest/records.h"

namespace pelk {

[[nodiscard]] std::string encode_manifest(const DeltaManifest& manifest);

// The sizes below are counted by the same code that writes the text, without building it, so
// that a plan can be measured before its entries exist. For every manifest M:
//   encode_manifest(M).size() == encoded_manifest_size(M)
//                             == encoded_head_size(M, M.files.size()) + sum of encoded_entry_size(E)

[[nodiscard]] std::uint64_t encoded_manifest_size(const DeltaManifest& manifest);

// One entry's text as it stands in the list: from its indented opening brace to its closing
// brace, without the ",\n" that separates it from the next entry.
[[nodiscard]] std::uint64_t encoded_entry_size(const FileEntry& entry);

// Every byte of a manifest with `manifest`'s members and `entry_count` entries but the entries'
// own texts: the members, the list's brackets and the separators between entries.
// `manifest.files` is not looked at.
[[nodiscard]] std::uint64_t encoded_head_size(const DeltaManifest& manifest, std::size_t entry_count);

}  // namespace pelk
