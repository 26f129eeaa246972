// What the delta search asks of the old content: the longest match of a position of the new
// content. The whole old content's suffix index answers exactly; the index of identical runs and
// gaps answers from the runs where they lie and searches only the old bytes they leave out.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace pelk {

struct SuffixMatch {
    std::int64_t position = 0;  // start of the match in the old content
    std::int64_t length = 0;    // 0 when not even the first byte occurs in the old content
};

class MatchSource {
public:
    virtual ~MatchSource() = default;

    // A match of a prefix of `needle`, the new content from `new_position` on (possibly cut
    // short): old[position, position + length) == needle[0, length). It is the longest one or,
    // for an approximate source, a long one; the answer depends only on the two contents and the
    // arguments. Safe to call from several threads.
    [[nodiscard]] virtual SuffixMatch longest_match(std::uint64_t new_position, ByteView needle) const = 0;

    // longest_match, and of equally long matches one near the old position `near` where the
    // source can find one cheaply; the same contract otherwise.
    [[nodiscard]] virtual SuffixMatch longest_match_near(std::uint64_t new_position, ByteView needle,
                                                         std::int64_t /*near*/) const {
        return longest_match(new_position, needle);
    }
};

}  // namespace pelk
