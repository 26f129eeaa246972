// The index of the old content that the delta search asks for the longest match of every
// position of the new content: a suffix array built by libdivsufsort, one 32-bit position per
// byte plus a first slot for the empty suffix (which sorts before every other suffix), and a
// table of where each group of suffixes with the same leading bits starts in it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/encode/match_source.h"
#include "common/bytes.h"
#include "common/worker_pool.h"

namespace pelk {

class SuffixIndex : public MatchSource {
public:
    // The old content must stay alive and unchanged while the index is used, and hold at most
    // MAX_PATCH_OLD_BYTES bytes (the caller checks). The sort runs on `pool`, and the start table
    // is counted beside it.
    SuffixIndex(ByteView old_content, WorkerPool& pool);

    // The bytes an index of an old content of `old_size` bytes holds: the suffix array and the
    // tables beside it.
    [[nodiscard]] static std::uint64_t memory_bytes(std::uint64_t old_size);

    // The longest prefix of `needle` that occurs in the old content. Among several equally long
    // matches the choice depends only on the two contents. Safe to call from several threads.
    [[nodiscard]] SuffixMatch longest_match(ByteView needle) const;
    [[nodiscard]] SuffixMatch longest_match(std::uint64_t /*new_position*/, ByteView needle) const override {
        return longest_match(needle);
    }
    // A longest match as above, and of the equally long ones next to the one found the nearest
    // to old position `near`.
    [[nodiscard]] SuffixMatch longest_match_near(ByteView needle, std::int64_t near) const;
    [[nodiscard]] SuffixMatch longest_match_near(std::uint64_t /*new_position*/, ByteView needle,
                                                 std::int64_t near) const override {
        return longest_match_near(needle, near);
    }

private:
    [[nodiscard]] std::int64_t common_prefix(std::int64_t position, ByteView needle, std::int64_t skip) const;
    // A match by its place in the sorted order.
    struct Found {
        std::int64_t rank = 0;  // index into order_, or -1 when none
        std::int64_t length = 0;
    };
    [[nodiscard]] Found search(std::int64_t low, std::int64_t high, ByteView needle) const;
    [[nodiscard]] SuffixMatch match_of(Found found) const;
    [[nodiscard]] SuffixMatch short_match(ByteView needle) const;
    [[nodiscard]] SuffixMatch nearest_equal(Found found, ByteView needle, std::int64_t near) const;
    [[nodiscard]] Found find(ByteView needle) const;
    [[nodiscard]] std::uint32_t group_of(const std::uint8_t* bytes, std::size_t available) const;
    void count_groups();

    ByteView old_;
    // order_[0] is the empty suffix, order_[1..n] from sort_suffixes; left uninitialised until
    // the sort fills it, since the pages are written once anyway.
    std::size_t order_size_ = 0;
    std::unique_ptr<std::int32_t[]> order_;
    // Suffixes are grouped by their first `group_bits_` bits (the first three bytes, missing
    // bytes read as zero, cut to that many bits); that key never decreases along the sorted order,
    // so group g is the slice [group_start_[g], group_start_[g + 1]) of order_.
    unsigned group_bits_ = 0;
    std::vector<std::uint32_t> group_start_;
    // Where each byte pair and each byte occurs in the old content (-1: nowhere), for needles
    // whose group is empty or holds no three-byte match.
    std::vector<std::int32_t> pair_position_;
    std::vector<std::int32_t> byte_position_;
};

}  // namespace pelk
