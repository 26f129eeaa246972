/*
 * Checks a match index that answers in two ways: where the new position lies inside an identical
 * run, from that run's alignment, and elsewhere from an index over the old bytes the runs leave
 * uncovered. The first test pins down those uncovered ranges; the others build an index from old
 * content and runs, which are either found by comparing two contents or written by hand. Queries
 * give both the new position, which selects the way, and the bytes to look for.
 */
#include "codec/encode/run_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/patch_samples.h"

namespace pelk {
namespace {

using test::concat;
using test::program_bytes;
using test::random_bytes;

// The expected values follow this constant, but the literal sizes around it limit it: the two
// overlapping runs below leave no gap between them only while it is at most 500, and old position
// 200 in the test with one hand-written run is indexed only while it is above 200.
constexpr std::uint64_t MARGIN = GAP_MARGIN_BYTES;

// A run covers its old range less a margin at both ends, even at the edge of the content. Gaps
// come in old order, and offset is the sum of the lengths before. A run over old [2000, 7000) of
// 10000 bytes covers [2000 + MARGIN, 7000 - MARGIN), so the second gap has offset 2000 + MARGIN
// and length 3000 + MARGIN.
TEST(OldGaps, WhatTheRunsLeaveOutWithAMarginOnEitherSide) {
    const struct {
        std::string name;
        std::uint64_t old_size;
        std::vector<IdenticalRun> runs;
        std::vector<OldGap> gaps;
    } cases[] = {
        {"no run", 5000, {}, {{0, 0, 5000}}},
        {"no old content", 0, {}, {}},
        {"one run in the middle", 10000, {{0, 2000, 5000}}, {{0, 0, 2000 + MARGIN}, {2000 + MARGIN, 7000 - MARGIN, 3000 + MARGIN}}},
        {"a run too short to cover anything", 10000, {{0, 100, 2 * MARGIN}}, {{0, 0, 10000}}},
        {"runs that overlap in the old content", 10000, {{0, 0, 4000}, {4000, 3000, 4000}},
         {{0, 0, MARGIN}, {MARGIN, 7000 - MARGIN, 3000 + MARGIN}}},
        {"runs out of old order", 10000, {{0, 6000, 4000}, {4000, 0, 4000}},
         {{0, 0, MARGIN}, {MARGIN, 4000 - MARGIN, 2000 + 2 * MARGIN}, {2000 + 3 * MARGIN, 10000 - MARGIN, MARGIN}}},
        {"everything covered but the margins", 1000 + 2 * MARGIN, {{0, 0, 1000 + 2 * MARGIN}},
         {{0, 0, MARGIN}, {MARGIN, 1000 + MARGIN, MARGIN}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<OldGap> gaps = old_gaps(c.old_size, c.runs);
        // Stops here on a different count, since the loop indexes both lists by the same i.
        ASSERT_EQ(gaps.size(), c.gaps.size());
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            EXPECT_EQ(gaps[i].offset, c.gaps[i].offset) << i;
            EXPECT_EQ(gaps[i].old_begin, c.gaps[i].old_begin) << i;
            EXPECT_EQ(gaps[i].length, c.gaps[i].length) << i;
        }
    }
}

// Every answer must be a real match of the whole old content, whatever it was found through.
void expect_real_matches(const RunIndex& index, const Bytes& old_content, const Bytes& new_content) {
    // Samples one position in seven, with the whole rest of the new content as needle. This proves
    // that a match is real, not that it is the longest.
    for (std::size_t at = 0; at < new_content.size(); at += 7) {
        const ByteView needle = ByteView(new_content).subspan(at);
        const SuffixMatch match = index.longest_match(at, needle);
        ASSERT_GE(match.position, 0) << at;
        // The bounds come before the comparison, which would otherwise read past the end of either
        // content.
        ASSERT_LE(static_cast<std::size_t>(match.position + match.length), old_content.size()) << at;
        ASSERT_LE(static_cast<std::size_t>(match.length), needle.size()) << at;
        ASSERT_TRUE(std::equal(needle.begin(), needle.begin() + match.length,
                               old_content.begin() + match.position))
            << at;
    }
}

TEST(RunIndex, AnswersFromRunsInsideThemAndFromTheGapsElsewhere) {
    WorkerPool pool(1);
    const Bytes old_content = program_bytes(60000, 1);
    const Bytes inserted = random_bytes(3000, 2);
    const Bytes new_content = test::with_inserted(old_content, 30000, inserted);
    const std::vector<IdenticalRun> runs = find_identical_runs(old_content, new_content, 1 << 20, pool);
    // The insertion splits the shared content into one run before it and one after; runs[0] is
    // read below.
    ASSERT_EQ(runs.size(), 2u);
    const RunIndex index(old_content, runs, pool);
    expect_real_matches(index, old_content, new_content);

    // Inside a run: that run's alignment, to its end.
    const SuffixMatch in_run = index.longest_match(1000, ByteView(new_content).subspan(1000));
    // Taken from the run itself, as its exact end is up to the search. A run of 30000 bytes at 0
    // in both contents would give position 1000 and length 29000.
    EXPECT_EQ(in_run.position, static_cast<std::int64_t>(runs[0].old_begin + 1000 - runs[0].new_begin));
    EXPECT_EQ(in_run.length, static_cast<std::int64_t>(runs[0].new_begin + runs[0].length - 1000));
}

// Bytes of a new gap that stand in an old gap, too few for a window: the gap index finds them.
TEST(RunIndex, FindsMovedBytesTooShortForARun) {
    WorkerPool pool(1);
    const Bytes head = program_bytes(20000, 3);
    const Bytes moved = random_bytes(20, 4);
    const Bytes tail = program_bytes(20000, 5);
    const Bytes old_content = concat(concat(concat(head, random_bytes(2000, 6)), moved), tail);
    const Bytes new_content = concat(concat(concat(head, moved), random_bytes(1000, 7)), tail);
    const std::vector<IdenticalRun> runs = find_identical_runs(old_content, new_content, 1 << 20, pool);
    const RunIndex index(old_content, runs, pool);
    expect_real_matches(index, old_content, new_content);
    // The old content has 42020 bytes, so fewer than 10505 may be indexed: head and tail must be
    // left to the runs.
    EXPECT_LT(index.indexed_bytes(), old_content.size() / 4);

    const SuffixMatch found = index.longest_match(head.size(), ByteView(new_content).subspan(head.size()));
    // In the old content 2000 random bytes stand between head and the moved bytes, hence 22000.
    // The match ends after 20 bytes, where the old content goes on with tail and the new with
    // random bytes.
    EXPECT_EQ(found.position, static_cast<std::int64_t>(head.size() + 2000));
    EXPECT_EQ(found.length, static_cast<std::int64_t>(moved.size()));
}

// The gap index holds the old bytes only as far as the gap goes; the match goes on past it, into
// the old bytes under a run, as far as the whole old content agrees.
TEST(RunIndex, MatchFromAGapGoesOnUnderARun) {
    WorkerPool pool(1);
    const Bytes old_content = random_bytes(10000, 11);
    const RunIndex index(old_content, {{0, 0, 5000}}, pool);
    // The two gaps are [0, MARGIN) and [5000 - MARGIN, 10000).
    ASSERT_EQ(index.indexed_bytes(), MARGIN + (10000 - (5000 - MARGIN)));
    // New position 6000 is past the run's end at 5000, so the run cannot answer, although the
    // needle's bytes come from old position 200.
    const SuffixMatch found = index.longest_match(6000, ByteView(old_content).subspan(200));
    EXPECT_EQ(found.position, 200);
    EXPECT_EQ(found.length, 9800);
}

TEST(RunIndex, WithoutRunsEveryOldByteIsIndexed) {
    WorkerPool pool(1);
    const Bytes old_content = random_bytes(5000, 8);
    const Bytes new_content = random_bytes(5000, 9);
    const RunIndex index(old_content, {}, pool);
    EXPECT_EQ(index.indexed_bytes(), old_content.size());
    expect_real_matches(index, old_content, new_content);
    // The needle is cut to 100 bytes while the old content goes on agreeing, so the needle's end
    // has to bound the length.
    const SuffixMatch found = index.longest_match(0, ByteView(old_content).subspan(1234, 100));
    EXPECT_EQ(found.position, 1234);
    EXPECT_EQ(found.length, 100);
}

TEST(RunIndex, EmptyOldContent) {
    WorkerPool pool(1);
    const Bytes new_content = random_bytes(100, 10);
    const RunIndex index({}, {}, pool);
    // With nothing to match, only the length is fixed; the position is left open.
    EXPECT_EQ(index.longest_match(0, new_content).length, 0);
}

}  // namespace
}  // namespace pelk
