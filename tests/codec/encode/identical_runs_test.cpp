#include "codec/encode/identical_runs.h"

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

constexpr std::size_t PIECE = 65536;

struct RunsCase {
    std::string name;
    Bytes old_content;
    Bytes new_content;
    double least_covered;  // the share of the new content that runs must cover at least
};

std::vector<RunsCase> runs_cases() {
    const Bytes program = program_bytes(3 * PIECE + 1000, 1);
    const Bytes repeated = test::repeated_block_content(2);
    return {
        {"identical", program, program, 1.0},
        {"one byte changed", program, test::with_byte_changed(program, 70000), 0.99},
        {"insertion", program, test::with_inserted(program, 100000, random_bytes(5000, 3)), 0.95},
        {"deletion", program, test::with_erased(program, 20000, 7000), 0.99},
        {"moved block", program, test::with_block_moved(program, 10000, 30000, 150000), 0.99},
        {"repeated block, one byte changed", repeated, test::with_byte_changed(repeated, 7000), 0.95},
        // Every window of a run of one byte value has the same hash, so such runs are anchors
        // everywhere or nowhere; the program's bytes are found either way.
        {"runs of one byte value", concat(concat(Bytes(5000, 0), program), Bytes(3000, 0)),
         concat(program, Bytes(70000, 0)), 0.7},
        {"unrelated", random_bytes(50000, 4), random_bytes(50000, 5), 0.0},
        {"new shorter than a window", program, Bytes(program.begin(), program.begin() + 20), 0.0},
        {"empty old", {}, program, 0.0},
        // Small contents whose anchors fill a table sized from their length (16 anchors in 190
        // bytes, 69 for 760), with new bytes whose anchors the table does not hold.
        {"small old, many anchors", random_bytes(190, 21), concat(random_bytes(190, 21), random_bytes(60, 5)), 0.7},
        {"small old, many anchors, changed", random_bytes(760, 50),
         test::with_inserted(random_bytes(760, 50), 400, random_bytes(90, 6)), 0.8},
    };
}

void expect_well_formed(const std::vector<IdenticalRun>& runs, const Bytes& old_content, const Bytes& new_content) {
    std::uint64_t free_from = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const IdenticalRun& run = runs[i];
        SCOPED_TRACE(run.new_begin);
        EXPECT_GE(run.new_begin, free_from);
        EXPECT_GE(run.length, RUN_WINDOW_BYTES);
        ASSERT_LE(run.new_begin + run.length, new_content.size());
        ASSERT_LE(run.old_begin + run.length, old_content.size());
        EXPECT_EQ(run.new_begin / PIECE, (run.new_begin + run.length - 1) / PIECE) << "crosses a piece border";
        EXPECT_TRUE(std::equal(new_content.begin() + static_cast<std::ptrdiff_t>(run.new_begin),
                               new_content.begin() + static_cast<std::ptrdiff_t>(run.new_begin + run.length),
                               old_content.begin() + static_cast<std::ptrdiff_t>(run.old_begin)));
        // A run goes on as long as the bytes agree, up to its piece's end or the next run.
        const std::uint64_t new_end = run.new_begin + run.length;
        const std::uint64_t old_end = run.old_begin + run.length;
        const bool next_begins_here = i + 1 < runs.size() && runs[i + 1].new_begin == new_end;
        if (new_end % PIECE != 0 && !next_begins_here && new_end < new_content.size() &&
            old_end < old_content.size()) {
            EXPECT_NE(new_content[new_end], old_content[old_end]) << "stops while the bytes still agree";
        }
        free_from = new_end;
    }
}

TEST(IdenticalRuns, RunsAgreeAndCoverWhatIsUnchanged) {
    for (const auto& c : runs_cases()) {
        SCOPED_TRACE(c.name);
        WorkerPool pool(1);
        const std::vector<IdenticalRun> runs = find_identical_runs(c.old_content, c.new_content, PIECE, pool);
        expect_well_formed(runs, c.old_content, c.new_content);
        std::uint64_t covered = 0;
        for (const IdenticalRun& run : runs) covered += run.length;
        EXPECT_GE(static_cast<double>(covered), c.least_covered * static_cast<double>(c.new_content.size()));
        if (c.least_covered == 0.0) {
            EXPECT_TRUE(runs.empty());
        }
    }
}

TEST(IdenticalRuns, IdenticalContentIsOneRunPerPiece) {
    const Bytes content = program_bytes(2 * PIECE + 5, 6);
    WorkerPool pool(1);
    const std::vector<IdenticalRun> runs = find_identical_runs(content, content, PIECE, pool);
    const std::vector<IdenticalRun> expected = {{0, 0, PIECE}, {PIECE, PIECE, PIECE}, {2 * PIECE, 2 * PIECE, 5}};
    // The last piece is shorter than a window and holds no run.
    EXPECT_EQ(runs, std::vector<IdenticalRun>(expected.begin(), expected.end() - 1));
}

// A window repeated in the old content first finds its first copy; the run through the right
// copy, found next, takes back what the shorter wrong one had claimed.
TEST(IdenticalRuns, RepeatedBlocksFollowTheLongerAgreement) {
    const Bytes block = random_bytes(200, 7);
    const Bytes old_content = concat(concat(concat(block, random_bytes(400, 8)), block), random_bytes(400, 9));
    const Bytes new_content(old_content.begin() + 600, old_content.end());
    WorkerPool pool(0);
    const std::vector<IdenticalRun> runs = find_identical_runs(old_content, new_content, PIECE, pool);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (IdenticalRun{0, 600, new_content.size()}));
}

TEST(IdenticalRuns, SameRunsWhateverTheNumberOfWorkers) {
    WorkerPool threadless(0);
    WorkerPool three(3);
    for (const auto& c : runs_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_identical_runs(c.old_content, c.new_content, PIECE, threadless),
                  find_identical_runs(c.old_content, c.new_content, PIECE, three));
    }
}

}  // namespace
}  // namespace pelk
