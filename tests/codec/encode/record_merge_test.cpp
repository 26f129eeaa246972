#include "codec/encode/record_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/random_bytes.h"
#include "codec/patch_samples.h"

namespace pelk {
namespace {

using bsdiff::ControlRecord;
using test::concat;
using test::random_bytes;
using test::slice;

// Of every five bytes, the first three changed and the last two kept.
Bytes two_in_five_kept(Bytes bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (i % 5 < 3) bytes[i] ^= 0xA5;
    return bytes;
}

// Whether the records can rebuild new content of `new_size` from old content of `old_size`
// from old position `old_position`: every add range lies within the old content and the new
// bytes add up.
bool fits(const std::vector<ControlRecord>& records, std::size_t old_size, std::size_t new_size,
          std::int64_t old_position = 0) {
    std::int64_t produced = 0;
    for (const ControlRecord& r : records) {
        if (r.add < 0 || r.copy < 0 || old_position < 0 ||
            old_position + r.add > static_cast<std::int64_t>(old_size))
            return false;
        produced += r.add + r.copy;
        old_position += r.add + r.seek;
    }
    return produced == static_cast<std::int64_t>(new_size);
}

struct MergeCase {
    std::string name;
    Bytes new_content;
    std::vector<ControlRecord> records;  // as a search would give them
    std::vector<ControlRecord> expected;
};

TEST(RecordMerge, DropsWhatCostsMoreThanItSaves) {
    const Bytes old_content = random_bytes(4000, 1);
    const Bytes unrelated = random_bytes(500, 2);
    // 14 bytes that half agree with old[2500, 2514), in place of old[1000, 1014).
    Bytes detour = slice(old_content, 2500, 2514);
    for (std::size_t i = 0; i < detour.size(); i += 2) detour[i] ^= 0x11;
    const std::vector<MergeCase> cases = {
        {"a short costly alignment elsewhere, inside one alignment: one record remains",
         concat(concat(slice(old_content, 0, 1000), detour), slice(old_content, 1014, 4000)),
         {{1000, 0, 1500}, {14, 0, -1500}, {2986, 0, 0}},
         {{4000, 0, 0}}},
        {"long alignments around unrelated bytes stay as they are",
         concat(concat(slice(old_content, 0, 2000), unrelated), slice(old_content, 2000, 4000)),
         {{2000, 500, 0}, {2000, 0, 0}},
         {{2000, 500, 0}, {2000, 0, 0}}},
        {"literal bytes that the alignment matches in two of five become differences",
         concat(concat(slice(old_content, 0, 1000), two_in_five_kept(slice(old_content, 1000, 1500))), unrelated),
         {{1000, 1000, 0}},
         {{1500, 500, -500}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fits(c.records, old_content.size(), c.new_content.size()));
        const std::vector<ControlRecord> merged =
            merge_costly_records(c.records, 0, old_content, c.new_content, RECORD_PRICES);
        EXPECT_TRUE(fits(merged, old_content.size(), c.new_content.size()));
        EXPECT_EQ(merged, c.expected);
    }
}

// A short alignment far off and back, whose bytes agree: kept where a record is priced alone,
// turned into literal bytes where its seek there and the one back are priced by their bytes.
TEST(RecordMerge, ShortAlignmentFarOffPaysForItsSeeks) {
    const Bytes old_content = random_bytes(100000, 7);
    const Bytes new_content =
        concat(concat(slice(old_content, 0, 1000), slice(old_content, 80000, 80030)), slice(old_content, 1030, 4000));
    const std::vector<ControlRecord> records = {{1000, 0, 79000}, {30, 0, -79000}, {2970, 0, 0}};
    ASSERT_TRUE(fits(records, old_content.size(), new_content.size()));
    const struct {
        std::string name;
        RecordPrices prices;
        std::vector<ControlRecord> expected;
    } cases[] = {
        {"seeks not priced", {40, 2, 6, true, 0}, records},
        {"seeks priced by their bytes", {40, 2, 6, true, 6}, {{1000, 30, 30}, {2970, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(merge_costly_records(records, 0, old_content, new_content, c.prices), c.expected);
    }
}

// A block repeated a million times whose only alignment is a costly one, to the same old bytes:
// each copy becomes literal bytes of the first record, which grows by every copy in turn.
// Whether that record could run on through its literal bytes instead is priced against the old
// bytes there, which the old content is long enough to hold all the way; pricing them again from
// the record's start at every copy would compare some 4 * 10^12 bytes, and the test would not end.
TEST(RecordMerge, ManyCostlyCopiesBecomeLiteralBytesOfOneRecord) {
    constexpr std::int64_t BLOCK = 8;
    constexpr std::int64_t COPIES = 1000000;
    const Bytes old_content = random_bytes(static_cast<std::size_t>(BLOCK * COPIES + 1000), 6);
    constexpr std::int64_t AT = 500;
    Bytes block = slice(old_content, AT, AT + BLOCK);
    for (std::size_t i = 0; i < block.size(); i += 2) block[i] ^= 0x3C;  // half the bytes differ
    Bytes new_content;
    for (std::int64_t i = 0; i < COPIES; ++i) new_content.insert(new_content.end(), block.begin(), block.end());
    std::vector<ControlRecord> records = {{0, 0, AT}};
    records.resize(COPIES + 1, ControlRecord{BLOCK, 0, -BLOCK});
    ASSERT_TRUE(fits(records, old_content.size(), new_content.size()));

    const std::vector<ControlRecord> merged =
        merge_costly_records(records, 0, old_content, new_content, RECORD_PRICES);
    EXPECT_EQ(merged, (std::vector<ControlRecord>{{0, BLOCK * COPIES, AT}}));
}

// Records that start further into the old content, as a chunk's records do: what each price
// set leaves, and so the one kept, still fits the contents from there.
TEST(RecordMerge, CheapestMergeKeepsRecordsThatStartLater) {
    const Bytes old_content = test::program_bytes(60000, 3);
    const Bytes new_content = test::program_bytes(50000, 3, 0x40);
    const std::vector<ControlRecord> records = {{20000, 5000, 1000}, {14, 20, 7000}, {24966, 0, 0}};
    ASSERT_TRUE(fits(records, old_content.size(), new_content.size(), 3000));
    const std::vector<ControlRecord> merged = cheapest_merge(records, 3000, old_content, new_content);
    EXPECT_LE(merged.size(), records.size());
    EXPECT_TRUE(fits(merged, old_content.size(), new_content.size(), 3000));
}

// Lists that share their first and last records and differ between them, as most of a chunk's
// do where little changed: the one kept is one of the price sets' lists, and fits.
TEST(RecordMerge, CheapestMergeOfListsThatDifferBetweenSharedEnds) {
    const Bytes old_content = random_bytes(40000, 4);
    const Bytes unrelated = random_bytes(300, 5);
    // A 14-byte alignment far off between literals: kept at the lower record price, turned into
    // literals at the higher ones.
    const Bytes new_content = concat(concat(concat(slice(old_content, 0, 5000), unrelated),
                                            concat(slice(old_content, 10000, 20000), unrelated)),
                                     concat(concat(slice(old_content, 30000, 30014), unrelated),
                                            slice(old_content, 20000, 25000)));
    const std::vector<ControlRecord> records = {
        {5000, 300, 5000}, {10000, 300, 10000}, {14, 300, -10014}, {5000, 0, 0}};
    ASSERT_TRUE(fits(records, old_content.size(), new_content.size()));
    std::vector<std::vector<ControlRecord>> by_price_set;
    for (const RecordPrices& prices : MERGE_PRICE_SETS)
        by_price_set.push_back(merge_costly_records(records, 0, old_content, new_content, prices));
    ASSERT_NE(by_price_set.front(), by_price_set.back());

    const std::vector<ControlRecord> merged = cheapest_merge(records, 0, old_content, new_content);
    EXPECT_TRUE(fits(merged, old_content.size(), new_content.size()));
    EXPECT_NE(std::find(by_price_set.begin(), by_price_set.end(), merged), by_price_set.end());
}

}  // namespace
}  // namespace pelk
