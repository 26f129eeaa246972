// Generated release pairs for round trips: small trees that hold every kind of change one
// release can make to the next.
#pragma once

#include <cstdint>

#include "cli/cli_fixture.h"

namespace pelk::test {

struct ReleasePair {
    TreeContents old_tree;
    TreeContents new_tree;
};

// The same layout for every seed, with different bytes: unchanged, patched and rewritten
// files, new files in new nested directories, deleted files, a file that becomes a directory,
// empty files in every role, non-ASCII names, and a changed binary just above 512 KiB.
[[nodiscard]] ReleasePair generate_release_pair(std::uint64_t seed);

}  // namespace pelk::test
