// A whole apply ended abruptly at each file-system call in turn: pelk-crash-at-call runs the
// driver on the old tree (put back from what the run before left) and ends the process just
// before call N, for every N of a clean run (counted in this process with the same seam), and
// once past the last.
//
// After each kill the installed tree must be one that a run killed inside some entry k may
// leave (SweepBundle::killed_in): earlier entries applied, later ones untouched, and entry k's
// destination old, new, or gone with its complete staging file beside it; a staging file only
// ever holds a start of the new content, so no destination holds partial content. The bundle
// stays as it was.
//
// Then the same apply again on the killed tree, as an updater that tries again makes it: it must
// end with the success line and the new release, whatever the kill left. Many kills leave the same
// tree, and a run's outcome depends on the tree alone: each distinct one is tried once. The kill
// also ended the process while it held the tree's lock, so the run again shows that the system
// let go of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "apply/apply_sweep.h"
#include "cli/cli_fixture.h"
#include "cli/remove_tree.h"
#include "common/format.h"
#include "common/under_wine.h"
#include "tree/counted_calls.h"

namespace pelk::test {
namespace {

using pelk::testing::CallTarget;
using pelk::testing::CountedCalls;
using pelk::testing::CRASH_EXIT_CODE;

// What a killed run left, in words, for the tallies.
std::string describe_kill(const SweepBundle& bundle, const TreeState& got, std::size_t k) {
    const std::size_t n = bundle.manifest().files.size();
    if (got == bundle.after(0)) return "old tree untouched";
    if (got == bundle.after(n)) return "new tree complete";
    if (got.files.contains(bundle.staging(k))) {
        return got.files.contains(bundle.manifest().files[k].path) || !bundle.after(k).files.contains(bundle.manifest().files[k].path)
                   ? "staging file beside the old destination"
                   : "old file gone, complete staging file beside it";
    }
    for (std::size_t j = 0; j <= n; ++j)
        if (got == bundle.after(j)) return "between two entries";
    return "new directories partly made";
}

using CrashSweep = CliTest;

TEST_F(CrashSweep, AKillAtEveryCallLeavesAStateThatARunAgainFinishes) {
    // Every process start under Wine costs a good part of a second: the smaller bundle there, and
    // kills only from the first call that changes the tree to just after the last one. Before and
    // after those a run only reads (the gate scan, the final verification), and the native stage
    // kills there too, at every call.
    const bool reduced = pelk::testing::running_under_wine();
    const SweepBundle bundle = SweepBundle::make(root_, reduced);
    const std::string base = path("base");
    const std::string bundle_dir = path("bundle");
    const TreeState bundle_state = read_tree_state(root_ / "bundle");
    copy_tree(root_ / "from", root_ / "base");
    std::uint64_t total = 0;
    std::uint64_t first = 1;
    std::uint64_t last = 0;
    {
        const CountedCalls counted(CallTarget{});
        ASSERT_EQ(apply_in_process(base, bundle_dir).exit_code, 0);
        total = counted.count();
        ASSERT_GT(counted.first_change(), 0u);
        if (reduced) {
            first = counted.first_change();
            last = counted.last_change() + 1;
        } else {
            last = total + 1;
        }
    }
    TreeState current = read_tree_state(root_ / "base");

    std::uint64_t held = 0;
    std::map<std::string, int> kills;
    std::uint64_t finished = 0;
    std::set<TreeState> tried_again;
    std::uint64_t killed_runs = 0;
    for (std::uint64_t n = first; n <= last; ++n) {
        SCOPED_TRACE(format("killed before call {} of {}", n, total));
        restore_tree(root_ / "base", current, bundle.after(0));
        const RunResult run = run_binary(PELK_CRASH_TOOL, {std::to_string(n), "apply", base, bundle_dir, "1.0.0", "1.0.1"});
        if (n <= total) {
            ++killed_runs;
            ASSERT_EQ(run.exit_code, CRASH_EXIT_CODE) << run.how_it_ended << "\n" << run.err;
            // The run's last call lets go of the tree's lock, after the success line.
            const std::string said = run.out + run.err;
            EXPECT_TRUE(said.empty() || (n == total && said == APPLIED_LINE)) << said;
        } else {
            ASSERT_EQ(run.exit_code, 0) << run.how_it_ended << "\n" << run.err;
            EXPECT_EQ(run.out, APPLIED_LINE);
        }
        const TreeState killed = read_tree_state(root_ / "base");
        current = killed;
        const std::optional<std::size_t> k = bundle.killed_in(killed);
        if (!k) {
            ADD_FAILURE() << "a state no kill may leave:\n" << state_difference(killed, bundle.after(0));
            continue;
        }
        if (n <= total) ++held;
        ++kills[describe_kill(bundle, killed, *k)];

        // A later run's outcome depends on the tree alone: each distinct killed tree is tried once.
        if (!tried_again.insert(killed).second) continue;
        const ApplyOutcome again = apply_in_process(base, bundle_dir);
        const TreeState after_again = read_tree_state(root_ / "base");
        current = after_again;
        EXPECT_EQ(again.exit_code, 0) << again.err;
        EXPECT_EQ(again.out, APPLIED_LINE);
        const std::string difference = state_difference(after_again, bundle.after(bundle.manifest().files.size()));
        EXPECT_EQ(difference, "");
        if (again.exit_code == 0 && difference.empty()) ++finished;
    }
    EXPECT_EQ(state_difference(read_tree_state(root_ / "bundle"), bundle_state), "");

    // The bundle is as good as before: on a fresh copy it applies as ever.
    remove_tree(root_ / "base");
    copy_tree(root_ / "from", root_ / "base");
    const ApplyOutcome fresh = apply_in_process(base, bundle_dir);
    EXPECT_EQ(fresh.exit_code, 0) << fresh.err;
    EXPECT_EQ(state_difference(read_tree_state(root_ / "base"), bundle.after(bundle.manifest().files.size())), "");

    std::cout << format("[ SWEEP    ] crashes: {} entries, {} calls of a clean run, killed before calls {} to {}: {} runs "
                        "killed, {} left a state the rules allow\n",
                        bundle.manifest().files.size(), total, first, std::min(last, total), killed_runs, held);
    for (const auto& [how, count] : kills) std::cout << format("[ SWEEP    ]   {}: {}\n", how, count);
    std::cout << format("[ SWEEP    ]   the {} distinct killed trees applied again: {} finished with the new release\n",
                        tried_again.size(), finished);
    EXPECT_EQ(held, killed_runs);
    EXPECT_EQ(finished, tried_again.size());
}

}  // namespace
}  // namespace pelk::test
