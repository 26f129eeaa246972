// A run of the same bundle on a tree that an earlier run left unfinished (killed, cut off, or
// stopped by a fault that has gone since) finishes the update: what is done stays, what is left is
// done, a staging file that already holds a complete new content is committed, and staging files
// that no entry needs are removed. A tree that is the new release already is reported as applied.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "common/format.h"

namespace pelk::test {
namespace {

namespace stdfs = std::filesystem;

// In path order, with their staging files: a.txt keep (0), b.bin patch (1, b.pelk-delta-1.tmp),
// c.txt replace (2, c.pelk-delta-2.tmp), d.txt delete (3), new/f.txt new (4, new/f.pelk-delta-4.tmp).
TreeContents old_release() {
    return {{"a.txt", "alpha\n"}, {"b.bin", sample_binary(100000)}, {"c.txt", "gamma\n"}, {"d.txt", "delta\n"}};
}

TreeContents new_release() {
    TreeContents files = old_release();
    files["b.bin"][5000] ^= 0x20;
    files["b.bin"] += "tail";
    files["c.txt"] = "GAMMA, changed\n";
    files.erase("d.txt");
    files["new/f.txt"] = "fresh\n";
    return files;
}

class Rerun : public CliTest {
public:
    void SetUp() override {
        CliTest::SetUp();
        prepare_update(old_release(), new_release());
    }
    void put(std::string_view relative, const std::string& content) const {
        write_file(root_ / "base" / utf8_path(relative), content);
    }
    void remove(std::string_view relative) const { stdfs::remove(root_ / "base" / utf8_path(relative)); }
};

TEST_F(Rerun, FinishesWhatAnEarlierRunLeft) {
    const TreeContents fresh = new_release();
    struct Case {
        std::string name;
        std::function<void(Rerun&)> leave;
    };
    const std::vector<Case> cases = {
        {"the new release already",
         [&](Rerun& t) {
             for (const auto& [relative, content] : fresh) t.put(relative, content);
             t.remove("d.txt");
         }},
        {"the first entries done",
         [&](Rerun& t) {
             t.put("b.bin", fresh.at("b.bin"));
             t.put("c.txt", fresh.at("c.txt"));
         }},
        {"a deleted file gone, a new one in place, the patched file still old",
         [&](Rerun& t) {
             t.remove("d.txt");
             t.put("new/f.txt", fresh.at("new/f.txt"));
         }},
        {"a staging file partly written beside its old file",
         [&](Rerun& t) { t.put("b.pelk-delta-1.tmp", fresh.at("b.bin").substr(0, 4096)); }},
        {"a complete staging file beside its old file",
         [&](Rerun& t) { t.put("c.pelk-delta-2.tmp", fresh.at("c.txt")); }},
        {"the old file gone, its staging file complete",
         [&](Rerun& t) {
             t.remove("b.bin");
             t.put("b.pelk-delta-1.tmp", fresh.at("b.bin"));
         }},
        {"a new file's staging file complete",
         [&](Rerun& t) {
             t.remove("d.txt");
             t.put("b.bin", fresh.at("b.bin"));
             t.put("c.txt", fresh.at("c.txt"));
             t.put("new/f.pelk-delta-4.tmp", fresh.at("new/f.txt"));
         }},
        {"a new file's staging file partly written", [&](Rerun& t) { t.put("new/f.pelk-delta-4.tmp", "fre"); }},
        {"staging files of another bundle",
         [&](Rerun& t) {
             t.put("a.pelk-delta-17.tmp", "from a run of another bundle");
             t.put("deep/er/x.pelk-delta-0.tmp", "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases.front()) {
            TearDown();
            SetUp();
        }
        c.leave(*this);
        apply_ok(path("base"), path("bundle"));
        EXPECT_EQ(tree_difference(read_tree(root_ / "base"), fresh), "");
    }
}

TEST_F(Rerun, ASecondApplyOfTheSameBundleSucceedsAndChangesNothing) {
    apply_ok(path("base"), path("bundle"));
    const TreeContents applied = everything();
    apply_ok(path("base"), path("bundle"));
    EXPECT_EQ(tree_difference(everything(), applied), "");
}

// Where the old file is gone and its staging file is not the complete new content, nothing can
// finish the entry: the run stops as the entry would have, before any change.
TEST_F(Rerun, AnIncompleteStagingFileCannotStandInForAMissingFile) {
    remove("b.bin");
    put("b.pelk-delta-1.tmp", new_release().at("b.bin").substr(1));
    const TreeContents before = everything();
    const RunResult run = run_tool({"apply", path("base"), path("bundle"), "1.0.0", "1.0.1"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.starts_with(format("PELK_DELTA_ERROR: read metadata {}: ", expand("{base}{/}b.bin")))) << run.err;
    EXPECT_EQ(tree_difference(everything(), before), "");
}

}  // namespace
}  // namespace pelk::test
