#include "codec/encode/record_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "codec/encode/patch_compression.h"
#include "codec/encode/patch_streams.h"
#include "codec/patch_samples.h"
#include "common/random_bytes.h"

namespace pelk {
namespace {

using bsdiff::ControlRecord;
using test::concat;
using test::random_bytes;
using test::slice;
using test::text_bytes;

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

// cheapest_merge as the chunked search calls it, with the merge by the first price set made first.
std::vector<ControlRecord> cheapest_of_price_sets(const std::vector<ControlRecord>& records, std::int64_t old_position,
                                                  ByteView old_content, ByteView new_content) {
    return cheapest_merge(records,
                          merge_costly_records(records, old_position, old_content, new_content, MERGE_PRICE_SETS[0]),
                          old_position, old_content, new_content);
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
    const std::vector<ControlRecord> merged = cheapest_of_price_sets(records, 3000, old_content, new_content);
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

    const std::vector<ControlRecord> merged = cheapest_of_price_sets(records, 0, old_content, new_content);
    EXPECT_TRUE(fits(merged, old_content.size(), new_content.size()));
    EXPECT_NE(std::find(by_price_set.begin(), by_price_set.end(), merged), by_price_set.end());
}

// New content made of short alignments to places all over the old content, of the lengths in
// turn, each followed by literal bytes, and the records that say so, from old position 0.
struct ShortAlignments {
    Bytes new_content;
    std::vector<ControlRecord> records;
};

ShortAlignments short_alignments(const Bytes& old_content, const Bytes& literals,
                                 const std::vector<std::int64_t>& aligned_lengths, std::int64_t literal) {
    std::mt19937 random(15);
    ShortAlignments made;
    std::int64_t position = 0;  // where the last record leaves the old position before its seek
    for (std::int64_t at = 0; at + literal <= static_cast<std::int64_t>(literals.size()); at += literal) {
        const std::int64_t aligned = aligned_lengths[made.records.size() % aligned_lengths.size()];
        const std::int64_t aligned_at =
            made.records.empty() ? 0 : static_cast<std::int64_t>(random() % (old_content.size() - aligned));
        if (!made.records.empty()) made.records.back().seek = aligned_at - position;
        made.new_content.insert(made.new_content.end(), old_content.begin() + aligned_at,
                                old_content.begin() + aligned_at + aligned);
        made.new_content.insert(made.new_content.end(), literals.begin() + at, literals.begin() + at + literal);
        made.records.push_back({aligned, literal, 0});
        position = aligned_at + aligned;
    }
    return made;
}

// Which price set pays depends on the content. Where the aligned and literal bytes are random, a
// record costs less than its bytes as literals, and the first set's records compress best; where
// they are text, literals compress to a fraction of their size, and the list of the dearer set
// that runs no alignment on into literal bytes compresses best. The list kept is the one whose
// whole blocks compress to the fewest bytes in a patch (the first of equals). With alignments of
// two lengths in text, each price set keeps a different share of them, and the last set's list,
// which keeps the fewest, beats the first's by more than MERGE_MIDDLE_SET_MIN_LAST_SAVING_PERMILLE:
// the choice is made without measuring the middle one.
TEST(RecordMerge, CheapestMergeKeepsTheListThatCompressesBest) {
    struct ChoiceCase {
        std::string name;
        Bytes old_content;
        Bytes literals;
        std::vector<std::int64_t> aligned;
        std::int64_t literal;
        std::size_t paying_set;  // the index in MERGE_PRICE_SETS whose list the contents favour
        bool all_distinct;       // whether the three price sets give three lists
    };
    const std::vector<ChoiceCase> cases = {
        {"random bytes", random_bytes(200000, 11), random_bytes(120000, 12), {14}, 40, 0, false},
        {"text", text_bytes(200000, 13), text_bytes(60000, 14), {30}, 60, 2, false},
        {"text, alignments of two lengths", text_bytes(200000, 13), text_bytes(60000, 14), {12, 34}, 80, 2, true},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ShortAlignments made = short_alignments(c.old_content, c.literals, c.aligned, c.literal);
        ASSERT_TRUE(fits(made.records, c.old_content.size(), made.new_content.size()));

        std::vector<std::vector<ControlRecord>> by_price_set;
        std::size_t best = 0;
        std::uint64_t best_size = 0;
        for (std::size_t i = 0; i < MERGE_PRICE_SETS.size(); ++i) {
            by_price_set.push_back(
                merge_costly_records(made.records, 0, c.old_content, made.new_content, MERGE_PRICE_SETS[i]));
            const std::uint64_t size =
                compressed_size(PatchStreams(by_price_set[i], c.old_content, made.new_content), PATCH_BZIP2_LEVEL);
            if (i == 0 || size < best_size) {
                best = i;
                best_size = size;
            }
        }
        ASSERT_EQ(best, c.paying_set);
        ASSERT_EQ(by_price_set[0] != by_price_set[1] && by_price_set[1] != by_price_set[2] &&
                      by_price_set[0] != by_price_set[2],
                  c.all_distinct);

        EXPECT_EQ(cheapest_of_price_sets(made.records, 0, c.old_content, made.new_content), by_price_set[best]);
    }
}

// The middle price set's list is measured unless it lies between the others in literal bytes and
// the last set's list saves at least MERGE_MIDDLE_SET_MIN_LAST_SAVING_PERMILLE of its size
// against the first's; a measure that failed ranks last.
TEST(RecordMerge, MiddleSetIsMeasuredUnlessTheLastSavesEnough) {
    constexpr std::uint64_t last = 100000;
    constexpr std::uint64_t margin = last / 1000 * MERGE_MIDDLE_SET_MIN_LAST_SAVING_PERMILLE;
    const std::array<std::int64_t, 3> between = {1000, 2000, 3000};
    struct SkipCase {
        std::string name;
        std::uint64_t first_size;
        std::uint64_t last_size;
        std::array<std::int64_t, 3> literal_bytes;
        bool measured;
    };
    const std::vector<SkipCase> cases = {
        {"the last no smaller than the first", last, last, between, true},
        {"the last larger than the first", last - margin, last, between, true},
        {"the last saves just less than the margin", last + margin - 1, last, between, true},
        {"the last saves the margin", last + margin, last, between, false},
        {"the last saves far more", 2 * last, last, between, false},
        {"as many literal bytes in all three", last + margin, last, {1000, 1000, 1000}, false},
        {"the middle takes fewer literal bytes than the first", 2 * last, last, {1000, 999, 3000}, true},
        {"the middle takes more literal bytes than the last", 2 * last, last, {1000, 3001, 3000}, true},
        {"the first could not be measured", UINT64_MAX, last, between, false},
        {"the last could not be measured", last, UINT64_MAX, between, true},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(middle_set_may_pay(c.first_size, c.last_size, c.literal_bytes), c.measured);
    }
}

// The part of record lists where they differ: past the records all of them share at their start
// and before those they share at their end, with the old position and the new bytes where it
// starts. Every list here rebuilds the same 205 new bytes from old position 1000.
TEST(RecordMerge, DifferingPartIsWhereTheListsDiffer) {
    struct PartCase {
        std::string name;
        std::vector<std::vector<ControlRecord>> lists;
        std::size_t head;
        std::size_t tail;
        std::int64_t old_position;
        std::size_t new_begin;
        std::size_t new_end;
    };
    const std::vector<PartCase> cases = {
        {"shared first and last records",
         {{{100, 10, 5}, {20, 0, 3}, {30, 5, -8}, {40, 0, 0}}, {{100, 10, 5}, {50, 5, -5}, {40, 0, 0}}},
         1, 1, 1105, 110, 165},
        {"nothing shared",
         {{{60, 0, 0}, {145, 0, 0}}, {{100, 105, 0}}},
         0, 0, 1000, 0, 205},
        {"only the last record shared",
         {{{50, 10, 7}, {5, 0, 0}, {100, 40, 0}}, {{65, 0, 7}, {100, 40, 0}}},
         0, 1, 1000, 0, 65},
        {"only the first records shared",
         {{{30, 0, 0}, {70, 5, 2}, {100, 0, 0}}, {{30, 0, 0}, {70, 5, 2}, {60, 40, 0}}},
         2, 0, 1102, 105, 205},
        {"three lists: shared only as far as all of them share",
         {{{100, 10, 5}, {20, 0, 3}, {30, 5, -8}, {40, 0, 0}},
          {{100, 10, 5}, {20, 0, 3}, {35, 0, -8}, {40, 0, 0}},
          {{100, 10, 5}, {55, 0, -5}, {40, 0, 0}}},
         1, 1, 1105, 110, 165},
    };
    const Bytes new_content = random_bytes(205, 16);
    for (const PartCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& list : c.lists) ASSERT_TRUE(fits(list, 4000, new_content.size(), 1000));
        const DifferingPart part = differing_part(c.lists, 1000, new_content);
        EXPECT_EQ(part.head, c.head);
        EXPECT_EQ(part.tail, c.tail);
        EXPECT_EQ(part.old_position, c.old_position);
        EXPECT_EQ(part.new_bytes.data(), new_content.data() + c.new_begin);
        EXPECT_EQ(part.new_bytes.size(), c.new_end - c.new_begin);
    }
}

}  // namespace
}  // namespace pelk
