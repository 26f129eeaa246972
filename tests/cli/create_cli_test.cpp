// The create command run as a calling program runs it, on real temporary trees.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli_fixture.h"
#include "common/format.h"
#include "create/payload_store.h"

namespace pelk::test {
namespace {

namespace stdfs = std::filesystem;

using CreateCli = CliTest;

// One run of create on two small trees. Texts may name the test's directories as {from},
// {to}, {out}, {root_file} (see CliTest::expand).
struct CreateCase {
    // Shown by SCOPED_TRACE when a check of this case fails.
    std::string name;
    TreeContents from;
    TreeContents to;
    // Each argument goes through expand before the run, so "{out}{/}deeper" becomes a native path
    // while "1.0.0" passes unchanged.
    std::vector<std::string> args;  // after "create"
    // Compared only when `error` is empty; a refused run must print nothing here, which
    // expect_failure checks.
    std::string out;                // exact standard output
    std::string error;              // the message of the error line; empty when the run succeeds
};

// GoldenRuns never makes {out} itself, because create refuses an output path that already exists.
const std::vector<std::string> kStandardArgs = {"{from}", "{to}", "{out}", "1.0.0", "1.0.1"};

// In the summary line, files counts every entry, deletions included; payloads counts the entries
// whose content is stored; target_bytes is the size of the whole new tree, kept files included.
// Keeping "xy" and "z" thus gives files=2, payloads=0, target_bytes=3. When the file lib turns
// into a directory with two files, one deletion and two additions give files=3, payloads=2, and
// "a" plus "bb" make 3 bytes. The refused cases give the exact message, so a change of wording in
// the tool has to be repeated here.
const std::vector<CreateCase> kCreateCases = {
    {"identical trees keep every file", {{"a", "xy"}, {"d/b", "z"}}, {{"a", "xy"}, {"d/b", "z"}}, kStandardArgs,
     "PELK delta bundle created: 1.0.0 -> 1.0.1, files=2, payloads=0, target_bytes=3\n", ""},
    {"an empty old tree replaces every file", {}, {{"a", "xy"}, {"d/b", "z"}}, kStandardArgs,
     "PELK delta bundle created: 1.0.0 -> 1.0.1, files=2, payloads=2, target_bytes=3\n", ""},
    {"an empty new tree deletes every file", {{"a", "xy"}, {"d/b", "z"}}, {}, kStandardArgs,
     "PELK delta bundle created: 1.0.0 -> 1.0.1, files=2, payloads=0, target_bytes=0\n", ""},
    {"two empty trees make an empty bundle", {}, {}, kStandardArgs,
     "PELK delta bundle created: 1.0.0 -> 1.0.1, files=0, payloads=0, target_bytes=0\n", ""},
    {"versions are shown without their leading v", {{"a", "1"}}, {{"a", "2"}},
     {"{from}", "{to}", "{out}", "v1.2.3", "v1.3.0"},
     "PELK delta bundle created: 1.2.3 -> 1.3.0, files=1, payloads=1, target_bytes=1\n", ""},
    {"a file that becomes a directory is deleted, the files below it are new", {{"lib", "x"}},
     {{"lib/a.dll", "a"}, {"lib/b.dll", "bb"}}, kStandardArgs,
     "PELK delta bundle created: 1.0.0 -> 1.0.1, files=3, payloads=2, target_bytes=3\n", ""},
    {"an output directory is created with its missing parents", {{"a", "1"}}, {{"a", "1"}},
     {"{from}", "{to}", "{out}{/}deeper{/}bundle", "1.0.0", "1.0.1"},
     "PELK delta bundle created: 1.0.0 -> 1.0.1, files=1, payloads=0, target_bytes=1\n", ""},
    {"an equal version is no upgrade", {}, {}, {"{from}", "{to}", "{out}", "1.0.0", "v1.0.0"}, "",
     "delta requires a newer compatible version (same major; for 0.x also same minor): 1.0.0 -> 1.0.0"},
    {"a new major is no upgrade", {}, {}, {"{from}", "{to}", "{out}", "1.9.9", "2.0.0"}, "",
     "delta requires a newer compatible version (same major; for 0.x also same minor): 1.9.9 -> 2.0.0"},
    {"a 0.x release may only raise its patch", {}, {}, {"{from}", "{to}", "{out}", "0.1.9", "0.2.0"}, "",
     "delta requires a newer compatible version (same major; for 0.x also same minor): 0.1.9 -> 0.2.0"},
    {"a pre-release is not a stable version", {}, {}, {"{from}", "{to}", "{out}", "1.0.0", "v1.0.1-rc1"}, "",
     "invalid stable semantic version: 1.0.1-rc1"},
    {"a version number beyond 64 bits", {}, {}, {"{from}", "{to}", "{out}", "1.0.0", "1.0.18446744073709551616"},
     "", "number too large to fit in target type"},
    {"the old tree argument names a file", {}, {}, {"{root_file}", "{to}", "{out}", "1.0.0", "1.0.1"}, "",
     "directory is absent or unsafe: {root_file}"},
    {"the new tree argument names a file", {}, {}, {"{from}", "{root_file}", "{out}", "1.0.0", "1.0.1"}, "",
     "directory is absent or unsafe: {root_file}"},
    {"an existing empty output directory", {}, {}, {"{from}", "{to}", "{from}", "1.0.0", "1.0.1"}, "",
     "output directory already exists: {from}"},
    {"an existing file as output", {}, {}, {"{from}", "{to}", "{root_file}", "1.0.0", "1.0.1"}, "",
     "output directory already exists: {root_file}"},
    {"a directory of the old tree that is a file in the new one", {{"a/x", "1"}, {"b/y", "2"}, {"c", "3"}},
     {{"a", "1"}, {"b", "2"}, {"c", "3"}}, kStandardArgs, "", "directory replaced by a file: a"},
    {"a file renamed in letter case only", {{"a", "1"}, {"readme.txt", "r"}}, {{"a", "1"}, {"README.txt", "r"}},
     kStandardArgs, "", "paths differ only in letter case: README.txt and readme.txt"},
    {"a directory renamed in letter case only", {{"Lib/x.dll", "1"}}, {{"lib/x.dll", "1"}}, kStandardArgs, "",
     "paths differ only in letter case: Lib and lib"},
    {"a deeper directory replaced by a file is found too", {{"m/n/o/p", "1"}, {"m/z", "2"}},
     {{"m/n/o", "1"}, {"m/z", "2"}}, kStandardArgs, "", "directory replaced by a file: m/n/o"},
};

TEST_F(CreateCli, GoldenRuns) {
    for (const CreateCase& c : kCreateCases) {
        SCOPED_TRACE(c.name);
        // Compares addresses, not content: only the first element is the front one, and for it the
        // fixture's own SetUp has already made the directory.
        if (&c != &kCreateCases.front()) {  // a fresh directory for every case
            TearDown();
            SetUp();
        }
        write_tree(root_ / "from", c.from);
        write_tree(root_ / "to", c.to);
        // Written for every case, though only some name it, as a path that exists but is no
        // directory.
        write_file(root_ / "root_file", "not a directory");
        std::vector<std::string> args = {"create"};
        for (const std::string& arg : c.args) args.push_back(expand(arg));

        const RunResult run = run_tool(args);
        if (c.error.empty()) {
            EXPECT_EQ(run.exit_code, 0) << run.how_it_ended;
            EXPECT_EQ(run.out, c.out);
            EXPECT_EQ(run.err, "");
        } else {
            // Messages may name the test's directories, whose names are random, so the expected
            // text is expanded like the arguments. The success line holds no path and is compared
            // as written.
            expect_failure(run, expand(c.error));
        }
    }
}

// One entry of each kind: a.txt is kept, gone.txt is deleted, the file below new/ is added and
// sub/changed.txt is replaced. That makes files=4, and the new tree holds 5 + 0 + 4 = 9 bytes.
TEST_F(CreateCli, WritesTheManifestAndPayloadsInPathOrder) {
    write_tree(root_ / "from", {{"a.txt", "same\n"}, {"gone.txt", "old\n"}, {"sub/changed.txt", "one\n"}});
    // The literal is split after \xBC because a hex escape takes in every hex digit that follows,
    // and the "b" and "e" of "ber" are such digits.
    write_tree(root_ / "to", {{"a.txt", "same\n"}, {"new/\xC3\xBC" "ber.txt", ""}, {"sub/changed.txt", "two\n"}});

    EXPECT_EQ(create_ok(path("from"), path("to"), path("out"), "v2.0.9", "2.1.0"),
              "PELK delta bundle created: 2.0.9 -> 2.1.0, files=4, payloads=2, target_bytes=9\n");

    EXPECT_EQ(read_file(root_ / "out" / "delta-manifest.json"),
              read_file(stdfs::path(PELK_TEST_DATA) / "cli" / "golden" / "small_bundle.manifest.json"));
    // Payload numbers count stored contents, not entries: the kept and the deleted file use none.
    // An empty new file still gets its own, empty payload.
    EXPECT_EQ(read_tree(root_ / "out" / "payload"), (TreeContents{{"000000.bin", ""}, {"000001.bin", "two\n"}}));
}

TEST_F(CreateCli, PatchesAChangedFileWhenThePatchIsSmall) {
    std::string old_content(200000, '\0');
    // A fixed pattern makes every run the same. 251 is prime and does not divide 7919, so the
    // values (0, 138, 25, ...) repeat only every 251 bytes.
    for (std::size_t i = 0; i < old_content.size(); ++i) old_content[i] = static_cast<char>((i * 7919) % 251);
    std::string new_content = old_content;
    // Xor with a non-zero value is sure to change the byte. With the 8 bytes appended next, the
    // new file differs from the old in one place and at its end, which a patch can express in
    // little space.
    new_content[1000] ^= 0x55;
    new_content += "appended";
    write_tree(root_ / "from", {{"big.bin", old_content}, {"empty-before", ""}, {"empty-after", "x"}});
    write_tree(root_ / "to", {{"big.bin", new_content}, {"empty-before", "now something"}, {"empty-after", ""}});

    (void)create_ok(path("from"), path("to"), path("out"));

    const DeltaManifest manifest = read_bundle_manifest(root_ / "out");
    // Has to be an ASSERT: the checks below index files[0] to files[2] and would read past the end
    // of a shorter list.
    ASSERT_EQ(manifest.files.size(), 3u);
    EXPECT_EQ(manifest.files[0].path, "big.bin");
    EXPECT_EQ(manifest.files[0].action, FileAction::patch);
    const std::string patch = read_file(root_ / "out" / "payload" / "000000.bin");
    // BSDIFF40 is the magic at the start of a classic bsdiff patch, so the payload is a real patch
    // and not the whole file under a patch entry.
    EXPECT_EQ(patch.substr(0, 8), "BSDIFF40");
    // Demands a patch below 90 percent of the new size, in whole numbers: for 200,008 bytes of new
    // content it may have at most 180,007.
    EXPECT_LT(patch.size() * 100, new_content.size() * 90);
    // An empty new content is never worth a patch; neither is anything built from empty.
    EXPECT_EQ(manifest.files[1].path, "empty-after");
    EXPECT_EQ(manifest.files[1].action, FileAction::replace);
    EXPECT_EQ(read_file(root_ / "out" / "payload" / "000001.bin"), "");
    EXPECT_EQ(manifest.files[2].path, "empty-before");
    EXPECT_EQ(manifest.files[2].action, FileAction::replace);
    // An empty old file is still an old file: its entry carries the SHA-256 of zero bytes rather
    // than no hash.
    EXPECT_EQ(manifest.files[2].old_sha256, std::optional<std::string>(
                                                "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(read_file(root_ / "out" / "payload" / "000002.bin"), "now something");
}

// The encoder indexes old content only up to 2,147,483,646 bytes; a larger old file (the scan
// accepts 2 GiB) is stored as a replacement without trying. The file is sparse on disk.
TEST_F(CreateCli, AChangedFileAboveTheEncoderRangeIsReplacedWhole) {
    write_tree(root_ / "from", {{"big.pak", ""}});
    write_tree(root_ / "to", {{"big.pak", "the new release ships it small"}});
    // One byte above the encoder's limit and one below 2 GiB, so the scan still accepts the file
    // while patching is out of reach. The added range reads as zeros.
    stdfs::resize_file(root_ / "from" / "big.pak", 2147483647ull);

    EXPECT_EQ(create_ok(path("from"), path("to"), path("out")),
              "PELK delta bundle created: 1.0.0 -> 1.0.1, files=1, payloads=1, target_bytes=30\n");
    const DeltaManifest manifest = read_bundle_manifest(root_ / "out");
    ASSERT_EQ(manifest.files.size(), 1u);
    EXPECT_EQ(manifest.files[0].action, FileAction::replace);
    EXPECT_EQ(manifest.files[0].old_sha256,  // 2,147,483,647 zero bytes
              std::optional<std::string>("25ba9187e4e7b89d2a7f1a49f0155c233ea8fe0b19c881bc53d23fd7b93deda0"));
    EXPECT_EQ(read_file(root_ / "out" / "payload" / "000000.bin"), "the new release ships it small");
}

// Both halves share one directory. That works because the first refusal leaves no {out}, which the
// second run would otherwise reject as already existing, and because the first trees are empty, so
// the second write_tree calls only add to them.
TEST_F(CreateCli, RefusedRunsLeaveWhatTheyMadeAndNoMore) {
    // Refused before anything on disk is touched.
    write_tree(root_ / "from", {});
    write_tree(root_ / "to", {});
    expect_failure(run_tool({"create", path("from"), path("to"), path("out"), "1.0.1", "1.0.0"}),
                   "delta requires a newer compatible version (same major; for 0.x also same minor): 1.0.1 -> 1.0.0");
    EXPECT_FALSE(stdfs::exists(root_ / "out"));

    // Refused after the bundle directory was made, before any file is read or written.
    write_tree(root_ / "from", {{"a/x", "1"}});
    // "0-first" sorts before "a" and would need a payload. The empty payload directory checked
    // below shows that the conflict at "a" is found before even the earlier entry is written.
    write_tree(root_ / "to", {{"0-first", "new"}, {"a", "1"}});
    expect_failure(run_tool({"create", path("from"), path("to"), path("out"), "1.0.0", "1.0.1"}),
                   "directory replaced by a file: a");
    EXPECT_TRUE(stdfs::is_directory(root_ / "out" / "payload"));
    EXPECT_TRUE(stdfs::is_empty(root_ / "out" / "payload"));
    // Without a manifest the directory left behind is no complete bundle. It also blocks a second
    // run with the same output path until someone removes it.
    EXPECT_FALSE(stdfs::exists(root_ / "out" / "delta-manifest.json"));
}

// The bundle is made below the new tree that is being read. files=1 and target_bytes=1 show that
// only "a" was counted and none of the bundle's own files.
TEST_F(CreateCli, AnOutputDirectoryInsideATreeAddsNothing) {
    write_tree(root_ / "from", {{"a", "1"}});
    write_tree(root_ / "to", {{"a", "2"}});
    EXPECT_EQ(create_ok(path("from"), path("to"), path("to/bundle")),
              "PELK delta bundle created: 1.0.0 -> 1.0.1, files=1, payloads=1, target_bytes=1\n");
}

// 100,000 distinct paths are the limit; the refusal leaves the new, empty bundle directory.
TEST_F(CreateCli, RefusesMoreThanTheFileLimit) {
    TreeContents old_files;
    TreeContents new_files;
    // Spreads the files over directories of 1000 each: number 49,999 becomes d49/f49999. The new
    // tree starts at d50, so the two share no path.
    for (int i = 0; i < 50000; ++i) old_files[format("d{}/f{}", i / 1000, i)] = "";
    // This loop makes 50,001 files, which with the 50,000 old ones gives 100,001 distinct paths,
    // one too many. Neither tree exceeds the limit alone, so the test fails if the tool counts the
    // trees separately.
    for (int i = 50000; i < 100001; ++i) new_files[format("d{}/f{}", i / 1000, i)] = "";
    write_tree(root_ / "from", old_files);
    write_tree(root_ / "to", new_files);

    expect_failure(run_tool({"create", path("from"), path("to"), path("out"), "1.0.0", "1.0.1"}),
                   "delta contains too many files");
    // is_empty throws for a path that does not exist, so this also shows that the payload
    // directory was made.
    EXPECT_TRUE(stdfs::is_empty(root_ / "out" / "payload"));
}

// The manifest's size is planned from the paths alone, before any file is read: a release of
// 2,400 new files with paths of about 3,400 bytes (deep below one directory) has a manifest of
// 8.6 MB. Refused without a payload written, where the size known at the end would have come
// after all 2,400 of them.
TEST_F(CreateCli, AManifestLargerThanApplyReadsIsRefusedBeforeAnyFileIsRead) {
    std::string deep;
    for (int level = 0; level < 14; ++level) deep += std::string(240, static_cast<char>('a' + level)) + "/";
    TreeContents new_files;
    for (int i = 0; i < 2400; ++i) new_files[format("{}file-{}.txt", deep, i)] = "x";
    write_tree(root_ / "from", {});
    write_tree(long_path_root() / "to", new_files);

    expect_failure(run_tool({"create", path("from"), path("to"), path("out"), "1.0.0", "1.0.1"}),
                   "delta contains too many files");
    EXPECT_TRUE(stdfs::is_empty(root_ / "out" / "payload"));
    EXPECT_FALSE(stdfs::exists(root_ / "out" / "delta-manifest.json"));
}

// An empty directory of the old release that is a file in the new one: the scan finds no file
// below it, yet apply would find it in the new file's way. Refused before anything is written.
TEST_F(CreateCli, AnEmptyDirectoryReplacedByAFileIsRefused) {
    struct Case {
        std::string empty_directory;  // in the old tree
        TreeContents from, to;
        std::string error;
    };
    // The second case puts the empty directory beside a real file, so its parent a is a directory
    // in both trees and only a/b conflicts.
    const std::vector<Case> cases = {
        {"y", {{"a", "1"}}, {{"a", "1"}, {"y", "now a file"}}, "directory replaced by a file: y"},
        {"a/b", {{"a/c", "1"}}, {{"a/b", "now a file"}, {"a/c", "1"}}, "directory replaced by a file: a/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.empty_directory);
        // Runs for the first case too, where it merely swaps one unused directory for another.
        TearDown();
        SetUp();
        write_tree(root_ / "from", c.from);
        write_tree(root_ / "to", c.to);
        // TreeContents can only describe files, so the empty directory has to be made by hand,
        // after write_tree has made the tree around it.
        stdfs::create_directories(root_ / "from" / utf8_path(c.empty_directory));
        expect_failure(run_tool({"create", path("from"), path("to"), path("out"), "1.0.0", "1.0.1"}), c.error);
        EXPECT_TRUE(stdfs::is_empty(root_ / "out" / "payload"));
        EXPECT_FALSE(stdfs::exists(root_ / "out" / "delta-manifest.json"));
    }
}

// apply stages each new or changed file under "{stem}.pelk-delta-{position}.tmp" beside it; a
// name whose staging name Windows cannot hold (more than 255 UTF-16 units) would make a bundle
// that never applies. Refused before any payload is written; a kept file needs no staging file.
// A bundle that create accepts applies, its staging names made on the platform's own file system.
TEST_F(CreateCli, AFileWhoseStagingNameIsTooLongIsRefused) {
    const std::string long_name = std::string(250, 'n');            // staged as 250 + 17 units
    const std::string long_extension = std::string(200, 's') + "." + std::string(54, 'e');  // 255, staged as 217
    // At position 1, behind "a": staged as the name and ".pelk-delta-1.tmp", 17 units.
    const std::string staged_as_255 = std::string(238, 'n');
    const std::string staged_as_256 = std::string(239, 'n');
    struct Case {
        std::string name;
        TreeContents from, to;
        std::string error;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"a new file", {{"a", "1"}}, {{"a", "2"}, {long_name, "new"}}, "file name too long: " + long_name},
        {"a changed file", {{"a", "1"}, {"d/" + long_name, "old"}}, {{"a", "2"}, {"d/" + long_name, "new"}},
         "file name too long: d/" + long_name},
        {"a kept file", {{"a", "1"}, {long_name, "same"}}, {{"a", "2"}, {long_name, "same"}}, ""},
        {"a long extension, replaced by a shorter one", {{"a", "1"}}, {{"a", "2"}, {long_extension, "new"}}, ""},
        {"a new file staged as 255 units", {{"a", "1"}}, {{"a", "2"}, {staged_as_255, "new"}}, ""},
        {"a new file staged as 256 units", {{"a", "1"}}, {{"a", "2"}, {staged_as_256, "new"}},
         "file name too long: " + staged_as_256},
        {"a changed file staged as 255 units", {{"a", "1"}, {staged_as_255, "old"}},
         {{"a", "2"}, {staged_as_255, "new, and longer"}}, ""},
        {"a changed file staged as 256 units", {{"a", "1"}, {staged_as_256, "old"}},
         {{"a", "2"}, {staged_as_256, "new, and longer"}}, "file name too long: " + staged_as_256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        write_tree(long_path_root() / "from", c.from);
        write_tree(long_path_root() / "to", c.to);
        const RunResult run = run_tool({"create", path("from"), path("to"), path("out"), "1.0.0", "1.0.1"});
        if (c.error.empty()) {
            ASSERT_EQ(run.exit_code, 0) << run.err;
            write_tree(long_path_root() / "base", c.from);
            apply_ok(path("base"), path("out"));
            // MinGW's std::filesystem cannot list beyond 260 characters: the files are read one by one.
            for (const auto& [relative, content] : c.to)
                EXPECT_EQ(read_file((long_path_root() / "base" / relative).make_preferred()), content) << relative;
            continue;
        }
        expect_failure(run, c.error);
        EXPECT_TRUE(stdfs::is_empty(root_ / "out" / "payload"));
        EXPECT_FALSE(stdfs::exists(root_ / "out" / "delta-manifest.json"));
    }
}

}  // namespace
}  // namespace pelk::test
