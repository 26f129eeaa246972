// The index of the old content that the delta search asks for the longest match of every
// position of the new content: a suffix array built by libdivsufsort, one 32-bit position per
// byte plus a first slot for the empty suffix (which sorts before every other suffix).
#pragma once

#include <cstdint>
#include <vector>

#include "common/bytes.h"

namespace pelk {

struct SuffixMatch {
    std::int64_t position = 0;  // start of the match in the old content
    std::int64_t length = 0;    // 0 when not even the first byte occurs in the old content
};

class SuffixIndex {
public:
    // The old content must stay alive and unchanged while the index is used, and hold at most
    // MAX_PATCH_OLD_BYTES bytes (the caller checks).
    explicit SuffixIndex(ByteView old_content);

    // The longest prefix of `needle` that occurs in the old content. Among several equally long
    // matches the choice depends only on the two contents. Safe to call from several threads.
    [[nodiscard]] SuffixMatch longest_match(ByteView needle) const;

private:
    [[nodiscard]] std::int64_t common_prefix(std::int64_t position, ByteView needle, std::int64_t skip) const;

    ByteView old_;
    std::vector<std::int32_t> order_;  // order_[0] is the empty suffix, order_[1..n] from divsufsort
};

}  // namespace pelk
