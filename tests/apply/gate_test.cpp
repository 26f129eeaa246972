// The gate of apply: every fault it can see is found before the first change. Each fault of an
// entry sits at one of the last entries of a bundle of several, where a run that checked entry by
// entry would have carried out the others first; the tree's file count and byte total are judged
// before any entry is carried out. Each run must end with the fault's message and leave the
// installed tree (and the bundle) byte for byte as it was. Runs are made in process, so that the
// free space can be set through the file-system layer's call table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apply/apply_sweep.h"
#include "cli/cli_fixture.h"
#include "common/format.h"
#include "common/random_bytes.h"
#include "common/under_wine.h"
#include "tree/free_space_override.h"

namespace pelk::test {
namespace {

namespace stdfs = std::filesystem;

// Entries in path order: a.txt keep, b.bin patch, c.txt replace, d.txt delete, e/new.txt replace
// (new), then one more of each kind below zz/: deleted.txt, kept.txt, patched.bin, replaced.txt.
// A fault goes into one of the zz/ entries, after every entry of each kind that changes the tree.
struct Pair {
    TreeContents from;
    TreeContents to;
};

Pair release_pair() {
    Pair pair;
    pair.from = {{"a.txt", "alpha\n"}, {"b.bin", sample_binary(60000)}, {"c.txt", "gamma\n"}, {"d.txt", "delta\n"},
                 {"zz/deleted.txt", "gone next release\n"}, {"zz/kept.txt", "kept\n"},
                 {"zz/patched.bin", sample_binary(50000)}, {"zz/replaced.txt", random_string(3000, 1)}};
    pair.to = pair.from;
    pair.to["b.bin"] = next_build(pair.to["b.bin"]);
    pair.to["c.txt"] = "GAMMA, changed\n";
    pair.to.erase("d.txt");
    pair.to["e/new.txt"] = "fresh\n";
    pair.to.erase("zz/deleted.txt");
    pair.to["zz/patched.bin"] = next_build(pair.to["zz/patched.bin"]);
    pair.to["zz/replaced.txt"] = random_string(2500, 2);
    return pair;
}

class Gate : public CliTest {
public:
    void SetUp() override {
        CliTest::SetUp();
        const Pair pair = release_pair();
        prepare_update(pair.from, pair.to);
    }

    DeltaManifest manifest() const { return read_bundle_manifest(root_ / "bundle"); }
    const FileEntry& entry(const DeltaManifest& m, std::string_view path) const {
        return *std::find_if(m.files.begin(), m.files.end(), [&](const FileEntry& e) { return e.path == path; });
    }
    stdfs::path payload_of(std::string_view path) const {
        return root_ / "bundle" / utf8_path(*entry(manifest(), path).payload);
    }
};

// Messages name installed files and payloads by the directory argument joined with the entry's
// relative path as it stands, "/" and all.
struct GateCase {
    std::string name;
    std::function<void(Gate&)> spoil;
    std::string error;                       // with {name} and {/} expanded; the whole message
    bool error_is_prefix = false;            // the message continues with the system's error text
    std::optional<std::uint64_t> free_space = std::nullopt;  // the free space the layer reports, when set
    bool native_only = false;
};

TEST_F(Gate, EveryFaultItCanSeeStopsTheRunBeforeTheFirstChange) {
    const TreeContents new_release = release_pair().to;
    const std::uint64_t file_count = new_release.size();
    std::uint64_t total = 0;
    for (const auto& [path, content] : new_release) total += content.size();
    const std::vector<GateCase> cases = {
        {"a kept file edited", [](Gate& t) { write_file(t.root_ / "base" / "zz" / "kept.txt", "KEPT\n"); },
         "SHA-256 mismatch: {base}{/}zz/kept.txt"},
        {"a kept file of another size", [](Gate& t) { write_file(t.root_ / "base" / "zz" / "kept.txt", "kept!\n"); },
         "size mismatch: {base}{/}zz/kept.txt"},
        {"a patched file edited",
         [](Gate& t) {
             std::string bytes = read_file(t.root_ / "base" / "zz" / "patched.bin");
             bytes[100] ^= 1;
             write_file(t.root_ / "base" / "zz" / "patched.bin", bytes);
         },
         "SHA-256 mismatch: zz/patched.bin"},
        {"a replaced file missing", [](Gate& t) { stdfs::remove(t.root_ / "base" / "zz" / "replaced.txt"); },
         "read metadata {base}{/}zz/replaced.txt: ", true},
        {"a deleted file edited",
         [](Gate& t) { write_file(t.root_ / "base" / "zz" / "deleted.txt", "edited\n"); },
         "SHA-256 mismatch: {base}{/}zz/deleted.txt"},
        {"a directory where a new file goes",
         [](Gate& t) { stdfs::create_directories(t.root_ / "base" / "e" / "new.txt"); }, "new file already exists: e/new.txt"},
        {"a file where a new file goes",
         [](Gate& t) { write_file(t.root_ / "base" / "e" / "new.txt", "installed by someone else\n"); },
         "new file already exists: e/new.txt"},
        {"a file no entry names", [](Gate& t) { write_file(t.root_ / "base" / "zz" / "zzz.log", "a log\n"); },
         "unexpected target file: zz/zzz.log"},
        {"a file no entry names, with the file count raised to fit it",
         [](Gate& t) {
             DeltaManifest m = t.manifest();
             m.target_file_count += 1;
             rewrite_bundle_manifest(t.root_ / "bundle", m);
             write_file(t.root_ / "base" / "zz" / "zzz.log", "a log\n");
         },
         "unexpected target file: zz/zzz.log"},
        {"a file count one too high",
         [](Gate& t) {
             DeltaManifest m = t.manifest();
             m.target_file_count += 1;
             rewrite_bundle_manifest(t.root_ / "bundle", m);
         },
         format("target file count mismatch: got {}, expected {}", file_count, file_count + 1)},
        {"a byte total one too high",
         [](Gate& t) {
             DeltaManifest m = t.manifest();
             m.target_size += 1;
             rewrite_bundle_manifest(t.root_ / "bundle", m);
         },
         format("target byte size mismatch: got {}, expected {}", total, total + 1)},
        {"a missing payload", [](Gate& t) { stdfs::remove(t.payload_of("zz/replaced.txt")); },
         "read metadata {bundle}{/}payload/000004.bin: ", true},
        {"a truncated replacement",
         [](Gate& t) {
             const stdfs::path payload = t.payload_of("zz/replaced.txt");
             write_file(payload, read_file(payload).substr(1));
         },
         "size mismatch: zz/replaced.txt"},
        {"a payload that is a directory",
         [](Gate& t) {
             const stdfs::path payload = t.payload_of("zz/patched.bin");
             stdfs::remove(payload);
             stdfs::create_directory(payload);
         },
         "file is absent, unsafe, or too large: {bundle}{/}payload/000003.bin"},
        {"a patch header with a wrong block length",
         [](Gate& t) {
             const stdfs::path payload = t.payload_of("zz/patched.bin");
             std::string bytes = read_file(payload);
             bytes[8] = '\x7f';  // the control block's length, far beyond the file
             bytes[12] = '\x7f';
             write_file(payload, bytes);
         },
         "decode patch zz/patched.bin: patch corrupted"},
        {"a patch payload that is no patch",
         [](Gate& t) { write_file(t.payload_of("zz/patched.bin"), "PK\x03\x04 not a patch at all, but long enough"); },
         "decode patch zz/patched.bin: not a valid patch"},
        // A name of 239 units at position 7, whose staging name (and ".pelk-delta-7.tmp") is one
        // unit longer than Windows holds. create refuses such a file, so the bundle is forged. The
        // test's own file calls cannot list paths beyond 260 characters under Windows: native only.
        {"a staging name too long",
         [](Gate& t) {
             const std::string long_name = "zz/" + std::string(239, 'n');
             DeltaManifest m = t.manifest();
             for (FileEntry& e : m.files)
                 if (e.path == "zz/patched.bin") e.path = long_name;
             std::sort(m.files.begin(), m.files.end(), [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
             rewrite_bundle_manifest(t.root_ / "bundle", m);
             stdfs::rename(t.root_ / "base" / "zz" / "patched.bin", t.root_ / "base" / utf8_path(long_name));
         },
         "file name too long: zz/" + std::string(239, 'n'), false, std::nullopt, true},
        {"no free space", nullptr, "not enough disk space: need ", true, 0},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.native_only && pelk::testing::running_under_wine()) continue;
        if (&c != &cases.front()) {
            TearDown();
            SetUp();
        }
        if (c.spoil) c.spoil(*this);
        const TreeContents before = everything();
        ApplyOutcome run;
        {
            std::optional<pelk::testing::FreeSpaceOverride> space;
            if (c.free_space) space.emplace(*c.free_space);
            run = apply_in_process(path("base"), path("bundle"));
        }
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        const std::optional<std::string> message = single_error_message(run.err);
        ASSERT_TRUE(message.has_value()) << run.err;
        if (c.error_is_prefix)
            EXPECT_TRUE(message->starts_with(expand(c.error))) << *message;
        else
            EXPECT_EQ(*message, expand(c.error));
        EXPECT_EQ(tree_difference(everything(), before), "");
    }
}

// The space a run needs is the most it holds beyond the tree's own files at any moment: a new
// content is written whole beside its old file, which goes only after it, and a deleted file's
// space serves the entries after it. Entries run in path order.
using GateSpace = CliTest;

TEST_F(GateSpace, TheSpaceNeededIsTheMostTheRunHoldsAtOnce) {
    struct Case {
        std::string name;
        TreeContents from, to;
        std::uint64_t need;
    };
    const std::vector<Case> cases = {
        // a.dat staged (+1500) while its old 1000 stand: 1500; then -1000, b.dat -800, c.dat +300.
        {"a replacement before a deletion",
         {{"a.dat", random_string(1000, 3)}, {"b.dat", random_string(800, 4)}},
         {{"a.dat", random_string(1500, 5)}, {"c.dat", random_string(300, 6)}},
         1500},
        // a.dat deleted first (-800), then b.dat staged (+1500): 700.
        {"a deletion before a replacement",
         {{"a.dat", random_string(800, 4)}, {"b.dat", random_string(1000, 3)}},
         {{"b.dat", random_string(1500, 5)}},
         700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases.front()) {
            TearDown();
            SetUp();
        }
        prepare_update(c.from, c.to);
        {
            const pelk::testing::FreeSpaceOverride space(c.need - 1);
            const ApplyOutcome refused = apply_in_process(path("base"), path("bundle"));
            EXPECT_EQ(single_error_message(refused.err),
                      format("not enough disk space: need {} bytes, {} bytes free", c.need, c.need - 1));
            EXPECT_EQ(tree_difference(read_tree(root_ / "base"), c.from), "");
        }
        {
            const pelk::testing::FreeSpaceOverride space(c.need);
            const ApplyOutcome applied = apply_in_process(path("base"), path("bundle"));
            EXPECT_EQ(applied.out, APPLIED_LINE) << applied.err;
            EXPECT_EQ(tree_difference(read_tree(root_ / "base"), c.to), "");
        }
    }
}

}  // namespace
}  // namespace pelk::test
