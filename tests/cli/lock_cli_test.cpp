// One apply per installed tree: a run that finds the tree's lock held ends at once with its one
// line and changes nothing; the lock leaves no file behind, and a holder that ends abruptly lets
// go of it. Two runs started together never both work on the tree.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "apply/apply_sweep.h"
#include "cli/cli_fixture.h"
#include "cli/remove_tree.h"
#include "common/format.h"
#include "tree/counted_calls.h"
#include "tree/fs.h"
#include "tree/relative_path.h"

namespace pelk::test {
namespace {

std::string binary(std::size_t size, unsigned salt) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 97 + salt) % 253);
    return bytes;
}

// Several large patched files, so that a run lasts long enough for a second one to meet it.
void prepare_large_update(CliTest& t) {
    TreeContents from, to;
    for (unsigned i = 0; i < 4; ++i) {
        const std::string name = format("bin/part{}.dll", i);
        from[name] = binary(std::size_t{3} << 20, i);
        to[name] = from[name];
        to[name][to[name].size() / 2] ^= 0x40;
        to[name] += "next build";
    }
    from["gone.txt"] = "old\n";
    to["new.txt"] = "new\n";
    t.prepare_update(from, to);
}

using Lock = CliTest;

TEST_F(Lock, ARunEndsAtOnceWhileAnotherHoldsTheTree) {
    prepare_update({{"a.txt", "old\n"}, {"b.txt", "kept\n"}}, {{"a.txt", "new\n"}, {"b.txt", "kept\n"}});
    const TreeContents before = everything();
    {
        auto held = fs::lock_directory(path("base"));
        ASSERT_TRUE(held.has_value()) << held.error().message;
        // The lock is the directory's, whatever path names it.
        for (const std::string& spelling :
             {path("base"), path("base") + NATIVE_SEPARATOR, expand("{base}{/}.{/}"), expand("{bundle}{/}..{/}base")}) {
            SCOPED_TRACE(spelling);
            expect_failure(run_tool({"apply", spelling, path("bundle"), "1.0.0", "1.0.1"}),
                           format("installed tree is in use by another apply: {}", spelling));
        }
        EXPECT_EQ(tree_difference(everything(), before), "");
    }
    apply_ok(path("base"), path("bundle"));
    EXPECT_EQ(read_tree(root_ / "base"), (TreeContents{{"a.txt", "new\n"}, {"b.txt", "kept\n"}}));
}

// The process is ended abruptly (as a kill ends it) at its first change of the tree, long after it
// took the lock: the system lets go of the lock with it, and the next run finishes the update.
TEST_F(Lock, ARunEndedWhileHoldingTheTreeLetsGoOfIt) {
    prepare_update({{"a.txt", "old\n"}, {"gone.txt", "x"}}, {{"a.txt", "new\n"}, {"new/b.txt", "b"}});
    copy_tree(root_ / "from", root_ / "probe");
    std::uint64_t first_change = 0;
    {
        const pelk::testing::CountedCalls counted(pelk::testing::CallTarget{});
        ASSERT_EQ(apply_in_process(path("probe"), path("bundle")).exit_code, 0);
        first_change = counted.first_change();
    }
    ASSERT_GT(first_change, 0u);
    const RunResult killed = run_binary(
        PELK_CRASH_TOOL, {std::to_string(first_change), "apply", path("base"), path("bundle"), "1.0.0", "1.0.1"});
    ASSERT_EQ(killed.exit_code, pelk::testing::CRASH_EXIT_CODE) << killed.how_it_ended << "\n" << killed.err;
    apply_ok(path("base"), path("bundle"));
    EXPECT_EQ(read_tree(root_ / "base"), read_tree(root_ / "to"));
}

// Started together, or the second a moment after the first: whichever runs first either finishes
// before the other starts (and the other finds the new release, which it reports as applied) or
// holds the tree while the other ends with the lock's line. Never does a run fail otherwise.
TEST_F(Lock, TwoRunsAtOnceLeaveTheNewReleaseAndOneLine) {
    prepare_large_update(*this);
    const TreeContents fresh = read_tree(root_ / "to");
    const std::string applied = "PELK delta applied and verified: 1.0.0 -> 1.0.1\n";
    const std::string in_use = error_output(format("installed tree is in use by another apply: {}", path("base")));
    int excluded = 0;
    for (const int stagger_ms : {0, 0, 30, 100}) {
        SCOPED_TRACE(format("second run {} ms after the first", stagger_ms));
        RunResult first, second;
        std::thread other([&] { first = run_tool({"apply", path("base"), path("bundle"), "1.0.0", "1.0.1"}); });
        std::this_thread::sleep_for(std::chrono::milliseconds(stagger_ms));
        second = run_tool({"apply", path("base"), path("bundle"), "1.0.0", "1.0.1"});
        other.join();
        for (const RunResult* run : {&first, &second}) {
            if (run->exit_code == 0) {
                EXPECT_EQ(run->out + run->err, applied);
            } else {
                EXPECT_EQ(run->exit_code, 1) << run->how_it_ended;
                EXPECT_EQ(run->out + run->err, in_use);
                ++excluded;
            }
        }
        EXPECT_TRUE(first.exit_code == 0 || second.exit_code == 0);
        EXPECT_EQ(tree_difference(read_tree(root_ / "base"), fresh), "");
        remove_tree(root_ / "base");
        copy_tree(root_ / "from", root_ / "base");
    }
    std::cout << format("[ LOCK     ] {} of 8 runs found the tree held by the other\n", excluded);
}

}  // namespace
}  // namespace pelk::test
