// The apply command run as a calling program runs it: what it refuses before changing
// anything, how far a failing run gets, and how the updated tree is proven at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>

#include "cli/cli_fixture.h"
#include "common/format.h"
#include "tree/relative_path.h"

namespace pelk::test {
namespace {

namespace stdfs = std::filesystem;

// Sorted by path, the bundle of this pair holds: a.txt keep, b.bin patch, c.txt replace,
// d.txt delete, new/f.txt replace (new), sub/e.txt keep.
TreeContents old_release() {
    return {{"a.txt", "alpha\n"},
            {"b.bin", sample_binary(100000)},
            {"c.txt", "gamma\n"},
            {"d.txt", "delta\n"},
            {"sub/e.txt", "eps\n"}};
}

// Starts from the old tree, so a path not touched here stays byte for byte the same and becomes a
// keep entry.
TreeContents new_release() {
    TreeContents files = old_release();
    // One flipped bit and four appended bytes leave the rest of b.bin as it was; the first test
    // relies on this pair being stored as a patch and not as a whole replacement.
    files["b.bin"][5000] ^= 0x20;
    files["b.bin"] += "tail";
    files["c.txt"] = "GAMMA, changed\n";
    files.erase("d.txt");
    files["new/f.txt"] = "fresh\n";
    return files;
}

// The helpers are public because the `spoil` functions below reach them through a plain
// `ApplyCli&`, from outside this class.
class ApplyCli : public CliTest {
public:
    // Tests that need other trees call `TearDown()`, then `CliTest::SetUp()` and `prepare_update`
    // themselves, which skips the default pair prepared here.
    void SetUp() override {
        CliTest::SetUp();
        prepare_update(old_release(), new_release());
    }

    RunResult apply(const std::string& expect_from = "1.0.0", const std::string& expect_to = "1.0.1") {
        return run_tool({"apply", path("base"), path("bundle"), expect_from, expect_to});
    }

    DeltaManifest manifest() { return read_bundle_manifest(root_ / "bundle"); }
    void rewrite(const DeltaManifest& manifest) { rewrite_bundle_manifest(root_ / "bundle", manifest); }
    // `path` must be in the manifest, since the search result is dereferenced unchecked. The
    // reference points into `manifest.files`, so it ends when that vector grows.
    FileEntry& entry(DeltaManifest& manifest, std::string_view path) {
        return *std::find_if(manifest.files.begin(), manifest.files.end(),
                             [&](const FileEntry& e) { return e.path == path; });
    }
};

TEST_F(ApplyCli, TurnsTheOldTreeIntoTheNewOne) {
    const DeltaManifest written = manifest();
    // Five old paths plus new/f.txt make six; the deleted d.txt still has its entry. The count is
    // asserted first because the next line indexes into the list.
    ASSERT_EQ(written.files.size(), 6u);
    EXPECT_EQ(written.files[1].action, FileAction::patch);

    apply_ok(path("base"), path("bundle"));
    EXPECT_EQ(tree_difference(read_tree(root_ / "base"), new_release()), "");
}

// The prefix is accepted in the arguments only; the success line prints both versions without it.
TEST_F(ApplyCli, ExpectedVersionsMayCarryALeadingV) {
    const RunResult run = apply("v1.0.0", "v1.0.1");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "PELK delta applied and verified: 1.0.0 -> 1.0.1\n");
}

// Refusals of the first half: each leaves every file of the test untouched.
struct LoadCase {
    std::string name;
    // Damages the freshly prepared update before the run; null leaves it intact, so the arguments
    // alone cause the refusal.
    std::function<void(ApplyCli&)> spoil;
    std::vector<std::string> args;  // after "apply"
    // Like `args`, this may hold {base}, {bundle} and {/}, which `expand` fills in at run time
    // because the test's directory is not known when the table is built.
    std::string error;
};

TEST_F(ApplyCli, RefusesBadBundlesBeforeChangingAnything) {
    const std::vector<std::string> standard = {"{base}", "{bundle}", "1.0.0", "1.0.1"};
    const std::vector<LoadCase> cases = {
        {"expected target differs", nullptr, {"{base}", "{bundle}", "1.0.0", "1.0.2"},
         "delta manifest identity is invalid"},
        {"expected source differs", nullptr, {"{base}", "{bundle}", "0.9.0", "1.0.1"},
         "delta manifest identity is invalid"},
        {"expected target is no stable version", nullptr, {"{base}", "{bundle}", "1.0.0", "1.0"},
         "invalid stable semantic version: 1.0"},
        {"base argument names a file", nullptr, {"{bundle}{/}delta-manifest.json", "{bundle}", "1.0.0", "1.0.1"},
         "directory is absent or unsafe: {bundle}{/}delta-manifest.json"},
        {"bundle argument names a file", nullptr, {"{base}", "{bundle}{/}delta-manifest.json", "1.0.0", "1.0.1"},
         "directory is absent or unsafe: {bundle}{/}delta-manifest.json"},
        {"manifest is a directory",
         [](ApplyCli& t) {
             // The real manifest moves out of the bundle first, so that a directory can take its
             // name.
             stdfs::rename(t.root_ / "bundle" / "delta-manifest.json", t.root_ / "saved.json");
             stdfs::create_directory(t.root_ / "bundle" / "delta-manifest.json");
         },
         standard, "delta manifest is absent, unsafe, or too large"},
        {"manifest is not JSON", [](ApplyCli& t) { write_file(t.root_ / "bundle" / "delta-manifest.json", "PK\x03\x04"); },
         standard, "decode delta manifest: expected value at line 1 column 1"},
        {"manifest lacks a member",
         [](ApplyCli& t) { write_file(t.root_ / "bundle" / "delta-manifest.json", "{\"schema_version\": 1}"); }, standard,
         "decode delta manifest: missing field `product` at line 1 column 21"},
        {"manifest one byte above 8 MiB",
         [](ApplyCli& t) {
             std::string text = read_file(t.root_ / "bundle" / "delta-manifest.json");
             // 8 MiB is 8 * 1024 * 1024 = 8388608 bytes, so this is one more. Spaces after the
             // JSON value keep it valid, which leaves the size as the only reason to refuse.
             text.resize(8388609, ' ');
             write_file(t.root_ / "bundle" / "delta-manifest.json", text);
         },
         standard, "delta manifest is absent, unsafe, or too large"},
        {"manifest for another product",
         [](ApplyCli& t) {
             DeltaManifest m = t.manifest();
             m.product = "PELK";
             t.rewrite(m);
         },
         standard, "delta manifest identity is invalid"},
        {"manifest that is no upgrade",
         [](ApplyCli& t) {
             // The arguments of this case name 1.0.0 twice to agree with the changed manifest, so
             // the refusal is about the missing upgrade and not about a differing expected
             // version.
             DeltaManifest m = t.manifest();
             m.to_version = "1.0.0";
             m.target = "other";
             t.rewrite(m);
         },
         {"{base}", "{bundle}", "1.0.0", "1.0.0"},
         "delta requires a newer compatible version (same major; for 0.x also same minor): 1.0.0 -> 1.0.0"},
        {"delete entry without its digest",
         [](ApplyCli& t) {
             DeltaManifest m = t.manifest();
             t.entry(m, "d.txt").old_sha256.reset();
             t.rewrite(m);
         },
         standard, "required hash missing: d.txt"},
        {"two entries for one path",
         [](ApplyCli& t) {
             DeltaManifest m = t.manifest();
             // The copy equals the first entry in every field, so only the repeated path can be at
             // fault.
             m.files.push_back(m.files.front());
             t.rewrite(m);
         },
         standard, "duplicate delta path: a.txt"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run `SetUp` for the first case. Each later case rebuilds the
        // update, or the damage of earlier cases would add up and hide which one was refused.
        if (&c != &cases.front()) {
            TearDown();
            SetUp();
        }
        if (c.spoil) c.spoil(*this);
        // Taken after `spoil`, so the comparison below shows only what the tool changed.
        const TreeContents before = everything();
        std::vector<std::string> args = {"apply"};
        for (const std::string& arg : c.args) args.push_back(expand(arg));
        expect_failure(run_tool(args), expand(c.error));
        EXPECT_EQ(tree_difference(everything(), before), "");
    }
}

// Counterpart of the refused 8388609 bytes: together the two cases pin the limit as inclusive. The
// padding is again whitespace that JSON allows.
TEST_F(ApplyCli, AcceptsAManifestOfExactly8MiB) {
    std::string text = read_file(root_ / "bundle" / "delta-manifest.json");
    text.resize(8388608, '\n');
    write_file(root_ / "bundle" / "delta-manifest.json", text);
    apply_ok(path("base"), path("bundle"));
}

TEST_F(ApplyCli, UpperCaseDigestsPassValidationButNeverMatch) {
    DeltaManifest m = manifest();
    // An entry need not carry both digests, hence the test of each optional before its text is
    // changed.
    for (FileEntry& e : m.files)
        for (auto* digest : {&e.old_sha256, &e.new_sha256})
            if (*digest) std::transform((*digest)->begin(), (*digest)->end(), (*digest)->begin(), ::toupper);
    rewrite(m);
    const TreeContents before = everything();
    // The run stops at a.txt, the first entry, although its content is right: digests are compared
    // as text, case included.
    expect_failure(apply(), format("SHA-256 mismatch: {}", expand("{base}{/}a.txt")));
    EXPECT_EQ(tree_difference(everything(), before), "");
}

TEST_F(ApplyCli, AFailureAtTheThirdOfFiveEntriesKeepsTheFirstTwoAndLeavesTheRest) {
    TearDown();
    CliTest::SetUp();
    TreeContents from, to;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        from[name] = format("old {}\n", name);
        to[name] = format("new {} content\n", name);
    }
    prepare_update(from, to);
    // Payload names count entries from 0, so 000002 belongs to c, the third.
    write_file(root_ / "bundle" / "payload" / "000002.bin", "new X content\n");  // same size, wrong bytes

    expect_failure(apply(), "SHA-256 mismatch: c");
    // Nothing is rolled back: a and b keep their new content, c is refused before its old file is
    // replaced, and d and e are not reached.
    EXPECT_EQ(read_tree(root_ / "base"), (TreeContents{{"a", "new a content\n"}, {"b", "new b content\n"},
                                                       {"c", "old c\n"}, {"d", "old d\n"}, {"e", "old e\n"}}));
}

TEST_F(ApplyCli, AReadOnlyFileIsDeletedByItsDeleteEntry) {
    // `permissions` replaces the whole mode by default, so the write bits go. On Windows this sets
    // the read-only attribute, which blocks a plain delete; on POSIX systems the directory's
    // permissions decide.
    stdfs::permissions(root_ / "base" / "d.txt", stdfs::perms::owner_read | stdfs::perms::group_read);
    apply_ok(path("base"), path("bundle"));
    EXPECT_FALSE(stdfs::exists(root_ / "base" / "d.txt"));
}

TEST_F(ApplyCli, AnEmptiedDirectoryStays) {
    TearDown();
    CliTest::SetUp();
    prepare_update({{"old/only.txt", "x"}, {"keep.txt", "k"}}, {{"keep.txt", "k"}, {"z/new.txt", "n"}});
    apply_ok(path("base"), path("bundle"));
    // Checked separately because `read_tree` reports files only: the comparison below would pass
    // with or without the empty directory.
    EXPECT_TRUE(stdfs::is_directory(root_ / "base" / "old"));
    EXPECT_EQ(read_tree(root_ / "base"), (TreeContents{{"keep.txt", "k"}, {"z/new.txt", "n"}}));
}

}  // namespace
}  // namespace pelk::test
