// What only a POSIX system can set up: links, FIFOs, the system's own error texts, an
// immutable file, and standard output that is full or closed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "cli/cli_fixture.h"
#include "common/format.h"
#include "tree/fs.h"

namespace pelk::test {
namespace {

namespace stdfs = std::filesystem;

// The system's text for ENOENT, with the number the tool adds after it. Cases append it to the
// operation and path they expect, so a change of wording in either half fails them.
constexpr const char* kNotFound = "No such file or directory (os error 2)";

// With /dev/full as the file, opening succeeds and every write fails with ENOSPC, which is how the
// tests below get a full standard output.
RunOptions stdout_to(const std::string& file) {
    RunOptions options;
    options.stdout_file = file;
    return options;
}

// The run writes to a pipe nobody reads, so its write is expected to end in EPIPE (os error 32).
RunOptions stdout_reader_gone() {
    RunOptions options;
    options.stdout_reader_gone = true;
    return options;
}

// The run has no open standard output, so its write is expected to end in EBADF (os error 9).
RunOptions no_stdout() {
    RunOptions options;
    options.close_stdout = true;
    return options;
}

using PosixCreate = CliTest;

// One refusal: what is done to the prepared directories, the command line, and the one error
// expected. Names in braces, such as {from}, stand for paths below the test's root and are filled
// in by expand() only when the case runs.
struct PosixCase {
    std::string name;
    // May be null when the case needs no preparation. It returns void because ASSERT_EQ, used in
    // some of these, can only leave a void function.
    std::function<void(const stdfs::path& root)> prepare;
    std::vector<std::string> args;
    std::string error;
};

TEST_F(PosixCreate, RefusesTreesAndPathsItCannotCarry) {
    const std::vector<std::string> standard = {"create", "{from}", "{to}", "{out}", "1.0.0", "1.0.1"};
    // Where an error is built with format(), only the bare {} is filled there; a named one like
    // {missing} passes through and is left for expand().
    const std::vector<PosixCase> cases = {
        {"a link in the old tree",
         [](const stdfs::path& r) { stdfs::create_symlink("a", r / "from" / "d" / "link"); }, standard,
         "symbolic links are forbidden: {from}/d/link"},
        {"a dangling link in the new tree",
         [](const stdfs::path& r) { stdfs::create_symlink("nowhere", r / "to" / "link"); }, standard,
         "symbolic links are forbidden: {to}/link"},
        {"a FIFO in the new tree",
         [](const stdfs::path& r) { ASSERT_EQ(::mkfifo((r / "to" / "fifo").c_str(), 0600), 0); }, standard,
         "special files are forbidden: {to}/fifo"},
        {"a file above 2 GiB (sparse)",
         [](const stdfs::path& r) {
             // resize_file needs an existing file, so an empty one is written first.
             write_file(r / "to" / "d" / "huge.bin", "");
             // One byte above the limit: 2 * 1024 * 1024 * 1024 = 2147483648, plus 1. Growing an
             // empty file leaves a hole, so the size costs next to no disk space.
             stdfs::resize_file(r / "to" / "d" / "huge.bin", 2147483649ull);
         },
         standard, "file exceeds 2 GiB limit: {to}/d/huge.bin"},
        {"a name Windows cannot hold", [](const stdfs::path& r) { write_file(r / "to" / "d" / "what?.txt", ""); },
         standard, "unsafe Windows path component: what?.txt"},
        {"a tree argument that is a link to a directory",
         [](const stdfs::path& r) { stdfs::create_directory_symlink(r / "from", r / "from-link"); },
         {"create", "{from-link}", "{to}", "{out}", "1.0.0", "1.0.1"}, "directory is absent or unsafe: {from-link}"},
        {"a missing tree", nullptr, {"create", "{missing}", "{to}", "{out}", "1.0.0", "1.0.1"},
         format("read directory {missing}: {}", kNotFound)},
        {"an empty tree argument", nullptr, {"create", "{from}", "", "{out}", "1.0.0", "1.0.1"},
         format("read directory : {}", kNotFound)},
        {"an output link to a directory", [](const stdfs::path& r) { stdfs::create_directory_symlink(r / "to", r / "out"); },
         standard, "output directory already exists: {out}"},
        {"an output below a file", [](const stdfs::path& r) { write_file(r / "file", ""); },
         {"create", "{from}", "{to}", "{file}/out", "1.0.0", "1.0.1"},
         "create bundle directory: Not a directory (os error 20)"},
    };
    for (const PosixCase& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest has already called SetUp for the first case and will call TearDown after the
        // last. Only the cases between need the pair called by hand, so that no case sees the
        // links or files of the one before.
        if (&c != &cases.front()) {
            TearDown();
            SetUp();
        }
        // The trees come before the preparation, which puts its links and files into from/d and
        // to/d. They differ in d/b alone.
        write_tree(root_ / "from", {{"a", "1"}, {"d/b", "2"}});
        write_tree(root_ / "to", {{"a", "1"}, {"d/b", "3"}});
        if (c.prepare) c.prepare(root_);
        std::vector<std::string> args;
        for (const std::string& arg : c.args) args.push_back(expand(arg));
        // The error goes through the same expand() as the arguments, so both name the same paths.
        expect_failure(run_tool(args), expand(c.error));
    }
}

class PosixApply : public CliTest {
public:
    // The table test below calls this again for each further case, so every case starts from a new
    // installed tree and bundle.
    void SetUp() override {
        CliTest::SetUp();
        prepare_update({{"a.txt", "a\n"}, {"c.txt", "c\n"}, {"keep/k.txt", "k\n"}},
                       {{"a.txt", "a, changed\n"}, {"b.txt", "b\n"}, {"keep/k.txt", "k\n"}});
    }
    RunResult apply(const RunOptions& options = {}) {
        return run_tool({"apply", path("base"), path("bundle"), "1.0.0", "1.0.1"}, options);
    }
};

// Each case checks two things: the exact error, and that the files after the run equal those
// before it.
TEST_F(PosixApply, RefusesBeforeAnyChange) {
    const std::vector<PosixCase> cases = {
        {"a link deep in a part of the tree the bundle does not name",
         [](const stdfs::path& r) {
             // Neither release has a plugins directory, so the refusal shows that apply looks
             // through the whole installed tree and not just the paths it will update.
             stdfs::create_directories(r / "base" / "plugins" / "x");
             stdfs::create_symlink("/etc/hostname", r / "base" / "plugins" / "x" / "link");
         },
         {}, "symbolic links are forbidden: {base}/plugins/x/link"},
        {"a FIFO in the installed tree",
         [](const stdfs::path& r) { ASSERT_EQ(::mkfifo((r / "base" / "keep" / "fifo").c_str(), 0600), 0); }, {},
         "special files are forbidden: {base}/keep/fifo"},
        {"a missing installed tree", [](const stdfs::path& r) { stdfs::rename(r / "base", r / "elsewhere"); }, {},
         format("read directory {base}: {}", kNotFound)},
        {"a bundle without manifest",
         [](const stdfs::path& r) { stdfs::remove(r / "bundle" / "delta-manifest.json"); }, {},
         format("read delta manifest metadata: {}", kNotFound)},
        {"a manifest that is a link to a valid manifest",
         [](const stdfs::path& r) {
             // The manifest's content stays valid and reachable through the link, so being a link
             // is the only thing left to refuse.
             stdfs::rename(r / "bundle" / "delta-manifest.json", r / "real.json");
             stdfs::create_symlink(r / "real.json", r / "bundle" / "delta-manifest.json");
         },
         {}, "delta manifest is absent, unsafe, or too large"},
        {"a payload that is a link to the right content elsewhere",
         [](const stdfs::path& r) {
             stdfs::rename(r / "bundle" / "payload" / "000000.bin", r / "real.bin");
             stdfs::create_symlink(r / "real.bin", r / "bundle" / "payload" / "000000.bin");
         },
         {}, "file is absent, unsafe, or too large: {bundle}/payload/000000.bin"},
        {"a payload that is missing",
         [](const stdfs::path& r) { stdfs::remove(r / "bundle" / "payload" / "000000.bin"); }, {},
         format("read metadata {bundle}/payload/000000.bin: {}", kNotFound)},
        {"empty arguments", nullptr, {"apply", "", "", "1.0.0", "1.0.1"}, format("read directory : {}", kNotFound)},
    };
    for (const PosixCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases.front()) {
            TearDown();
            SetUp();
        }
        if (c.prepare) c.prepare(root_);
        // Taken after the preparation, so that the case's own changes are not counted as the
        // run's.
        const TreeContents before = everything();
        // Empty args mean the usual apply command; only the case about empty arguments brings its
        // own.
        std::vector<std::string> args = c.args.empty()
                                            ? std::vector<std::string>{"apply", "{base}", "{bundle}", "1.0.0", "1.0.1"}
                                            : c.args;
        for (std::string& arg : args) arg = expand(arg);
        expect_failure(run_tool(args), expand(c.error));
        EXPECT_EQ(tree_difference(everything(), before), "");
    }
}

// An immutable file cannot be unlinked even by root, which gives EPERM (os error 1). Setting the
// attribute takes privileges and a file system that supports it, hence the skip.
TEST_F(PosixApply, ADeleteTheSystemRefusesIsReported) {
    // c.txt is in the old release and not in the new one, so apply has to delete it.
    const std::string victim = (root_ / "base" / "c.txt").string();
    if (std::system(format("chattr +i '{}' 2>/dev/null", victim).c_str()) != 0)
        GTEST_SKIP() << "chattr +i is not available here, so no file can be made undeletable";
    // The result is kept and checked later: the attribute must come off first, or the file could
    // not be removed when the test cleans up.
    const RunResult run = apply();
    (void)std::system(format("chattr -i '{}'", victim).c_str());
    expect_failure(run, "delete c.txt: Operation not permitted (os error 1)");
    EXPECT_EQ(read_file(root_ / "base" / "a.txt"), "a, changed\n");  // the entries before it are done
}

// The success line is the run's last step: when it cannot be written, the run fails although
// the work on disk is done, so a caller never reads exit code 0 without the line.
TEST_F(PosixApply, ALostSuccessLineIsAFailure) {
    RunResult run = apply(stdout_to("/dev/full"));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, error_output("write standard output: No space left on device (os error 28)"));
    EXPECT_EQ(tree_difference(read_tree(root_ / "base"), read_tree(root_ / "to")), "");

    // Each create below gets an output name not used before, so that a refusal of an existing
    // directory cannot take the place of the write error.
    run = run_tool({"create", path("from"), path("to"), path("bundle2"), "1.0.0", "1.0.1"}, no_stdout());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, error_output("write standard output: Bad file descriptor (os error 9)"));
    // The bundle is complete on disk even though the run reports failure.
    EXPECT_TRUE(stdfs::exists(root_ / "bundle2" / "delta-manifest.json"));

    run = run_tool({"create", path("from"), path("to"), path("bundle3"), "1.0.0", "1.0.1"}, stdout_to("/dev/full"));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, error_output("write standard output: No space left on device (os error 28)"));

    // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. Exit
    // code 1 with the error text shows that the tool outlives the signal and reports the failed
    // write; how_it_ended tells the two apart when this fails.
    run = run_tool({"create", path("from"), path("to"), path("bundle4"), "1.0.0", "1.0.1"}, stdout_reader_gone());
    EXPECT_EQ(run.exit_code, 1) << run.how_it_ended;
    EXPECT_EQ(run.err, error_output("write standard output: Broken pipe (os error 32)"));
}

}  // namespace
}  // namespace pelk::test

namespace pelk::test {
namespace {

// A product moved to a versioned folder behind a stable name: BASE_DIR and BUNDLE_DIR are links,
// each followed once; the update lands in the folder they lead to, the links stay links, and the
// lock is the folder's, whichever spelling a second run takes.
TEST_F(PosixApply, DirectoryArgumentsThatAreLinksAreFollowed) {
    stdfs::rename(root_ / "base", root_ / "base-1.0");
    stdfs::create_directory_symlink(root_ / "base-1.0", root_ / "base");
    stdfs::rename(root_ / "bundle", root_ / "bundle-real");
    // A relative target, resolved from the directory that holds the link and not from the working
    // directory; the link above has the full path instead.
    stdfs::create_directory_symlink("bundle-real", root_ / "bundle");
    const TreeContents want = read_tree(root_ / "to");
    {
        // Held until the end of this block. It has to be released before the apply further down,
        // which would otherwise be refused as well.
        auto held = fs::lock_directory(path("base-1.0"));
        ASSERT_TRUE(held.has_value()) << held.error().message;
        // The lock was taken through the real folder's name, yet the link is refused too, and the
        // error repeats the spelling the caller gave.
        for (const std::string& spelling : {path("base"), path("base-1.0")}) {
            SCOPED_TRACE(spelling);
            expect_failure(run_tool({"apply", spelling, path("bundle"), "1.0.0", "1.0.1"}),
                           format("installed tree is in use by another apply: {}", spelling));
        }
    }
    const RunResult run = apply();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // An update that replaced the link with a directory of its own would fail here, and base-1.0
    // would have kept the old release.
    EXPECT_TRUE(stdfs::is_symlink(root_ / "base"));
    EXPECT_EQ(tree_difference(read_tree(root_ / "base-1.0"), want), "");
}

}  // namespace
}  // namespace pelk::test
