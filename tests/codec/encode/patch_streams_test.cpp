/*
 * Checks that any byte range of a patch's control, difference or extra block comes out as the same
 * slice of the whole block. A seeded generator makes records together with the new content they
 * describe. A plain second reading of those records builds each whole block, and random ranges
 * from PatchStreams are compared with slices of it.
 */
#include "codec/encode/patch_streams.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/bsdiff_format.h"

namespace pelk {
namespace {

// Records over a small old and new content, including records that add or copy nothing.
struct Sample {
    Bytes old_content = Bytes(5000);
    Bytes new_content;
    std::vector<bsdiff::ControlRecord> records;
};

Sample make_sample() {
    std::mt19937 random(7);
    Sample s;
    for (auto& byte : s.old_content) byte = static_cast<std::uint8_t>(random());
    std::int64_t old_position = 0;
    for (int i = 0; i < 300; ++i) {
        // The cap keeps each add inside the 5000 old bytes. When i is a multiple of 35, add and
        // copy are both zero and the record only seeks.
        const std::int64_t add = i % 7 == 0 ? 0 : std::min<std::int64_t>(random() % 3000, 5000 - old_position);
        const std::int64_t copy = i % 5 == 0 ? 0 : random() % 2000;
        // Adding k makes the differences count 0, 1, 2 and on, wrapping after 255, so a slice
        // taken one byte off shows.
        for (std::int64_t k = 0; k < add; ++k)
            s.new_content.push_back(static_cast<std::uint8_t>(s.old_content[static_cast<std::size_t>(old_position + k)] + k));
        for (std::int64_t k = 0; k < copy; ++k) s.new_content.push_back(static_cast<std::uint8_t>(random()));
        const std::int64_t target = random() % 5000;
        // Seek counts from the end of the add: from 4000, an add of 500 and a target of 1000 give
        // -3500.
        s.records.push_back({add, copy, target - (old_position + add)});
        old_position = target;
    }
    return s;
}

// The whole block, built straight from the records.
Bytes expected_block(const Sample& s, PatchBlock block) {
    Bytes out;
    std::size_t new_position = 0;
    std::int64_t old_position = 0;
    for (const bsdiff::ControlRecord& r : s.records) {
        if (block == PatchBlock::control) {
            std::uint8_t bytes[24];
            bsdiff::write_offset(r.add, bytes);
            bsdiff::write_offset(r.copy, bytes + 8);
            bsdiff::write_offset(r.seek, bytes + 16);
            out.insert(out.end(), bytes, bytes + 24);
        }
        // Both loops run for every block kind, since new_position must pass the bytes that the
        // chosen block leaves out.
        for (std::int64_t k = 0; k < r.add; ++k, ++new_position) {
            if (block == PatchBlock::difference)
                out.push_back(static_cast<std::uint8_t>(s.new_content[new_position] -
                                                        s.old_content[static_cast<std::size_t>(old_position + k)]));
        }
        for (std::int64_t k = 0; k < r.copy; ++k, ++new_position) {
            if (block == PatchBlock::extra) out.push_back(s.new_content[new_position]);
        }
        old_position += r.add + r.seek;
    }
    return out;
}

TEST(PatchStreams, AnyRangeIsTheSameSliceOfTheBlockInSmallPieces) {
    const Sample s = make_sample();
    const PatchStreams streams(s.records, s.old_content, s.new_content);
    std::mt19937 random(8);
    for (const PatchBlock block : {PatchBlock::control, PatchBlock::difference, PatchBlock::extra}) {
        SCOPED_TRACE(static_cast<int>(block));
        const Bytes whole = expected_block(s, block);
        ASSERT_EQ(streams.size(block), whole.size());
        for (int i = 0; i < 25; ++i) {
            // Ranges are in bytes, so a control range may start inside a 24-byte record. The + 1
            // lets either end equal the block's size.
            std::uint64_t begin = random() % (whole.size() + 1);
            std::uint64_t end = random() % (whole.size() + 1);
            if (i == 0) begin = 0, end = whole.size();
            if (begin > end) std::swap(begin, end);
            Bytes produced;
            streams.produce(block, begin, end, [&](ByteView piece) {
                // No piece may be empty, so a range with begin equal to end must not call back at
                // all.
                EXPECT_GT(piece.size(), 0u);
                EXPECT_LE(piece.size(), PRODUCE_BUFFER_BYTES);
                produced.insert(produced.end(), piece.begin(), piece.end());
            });
            EXPECT_TRUE(produced == Bytes(whole.begin() + static_cast<std::ptrdiff_t>(begin),
                                          whole.begin() + static_cast<std::ptrdiff_t>(end)))
                << begin << ".." << end;
        }
    }
}

}  // namespace
}  // namespace pelk
