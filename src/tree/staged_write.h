// Staged writes: new content goes to a staging file beside its destination and is renamed
// into place only once complete and flushed. Nothing is rolled back on failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace pelk {

// The destination's name with its last extension replaced by "pelk-delta-{sequence}.tmp".
[[nodiscard]] std::string staging_path(std::string_view destination, std::uint64_t sequence);

// Creates missing parents, writes the staging file, removes the old destination, renames.
// Fails at the first step that fails, leaving what the steps before it made: "create directory
// {parent}: {os error}", "temporary file already exists: {staging}" (a staging file found in
// place is never reused or removed), the message of fs::write_new_file, "replace
// {destination}: {os error}" or "commit {destination}: {os error}".
[[nodiscard]] Result<void> stage_and_commit(const std::string& destination, ByteView bytes,
                                            std::uint64_t sequence);

}  // namespace pelk
