#include "apply/entry_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "apply/apply_sweep.h"
#include "apply/final_verify.h"
#include "apply/gate.h"
#include "cli/cli_fixture.h"
#include "common/random_bytes.h"

namespace pelk {
namespace {

namespace stdfs = std::filesystem;

// The loop's own safeguards, for entries that never went through validation or a plan that the
// gate did not make. Each is refused before the file system is asked anything.
TEST(ApplyEntry, RefusesWhatValidationOrTheGateWouldHaveRefused) {
    FileEntry entry;
    entry.path = "x.dll";
    PlannedEntry planned;
    planned.step = EntryStep::carry_out;
    planned.target = "no-base/x.dll";
    planned.label = planned.target;
    WorkerPool pool(0);
    PatchDecoder decoder(pool);
    const struct {
        FileAction action;
        std::string message;
    } cases[] = {
        {FileAction::keep, "required hash missing: x.dll"},
        {FileAction::delete_, "required hash missing: x.dll"},
        {FileAction::patch, "payload missing: x.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        entry.action = c.action;
        const auto applied = apply_entry(entry, 0, planned, decoder);
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error().message, c.message);
    }
}

// What the gate found, the entry loop works from: it opens each payload again and goes on only
// with the same file of the same size, and decodes a patch with the header the gate parsed. The
// two halves are run here with a change to the bundle or the installed tree between them.
// Entries in path order: a.bin patch, b.txt replace, c.bin patch, d.txt replace, e.txt delete.
class PlannedEntries : public test::CliTest {
public:
    void SetUp() override {
        CliTest::SetUp();
        // Binaries and their next builds, patched; random contents, which no patch helps.
        from_ = {{"a.bin", test::sample_binary(40000)}, {"b.txt", test::random_string(900, 1)},
                 {"c.bin", test::sample_binary(30000)}, {"d.txt", test::random_string(700, 2)},
                 {"e.txt", test::random_string(500, 5)}};
        to_ = {{"a.bin", test::next_build(from_["a.bin"])}, {"b.txt", test::random_string(800, 3)},
               {"c.bin", test::next_build(from_["c.bin"])}, {"d.txt", test::random_string(600, 4)}};
        prepare_update(from_, to_);
        manifest_ = test::read_bundle_manifest(root_ / "bundle");
        for (const FileEntry& entry : manifest_.files) {
            const FileAction action = entry.path.ends_with(".bin") ? FileAction::patch
                                      : to_.contains(entry.path)   ? FileAction::replace
                                                                   : FileAction::delete_;
            ASSERT_EQ(entry.action, action) << entry.path;
        }
    }

    stdfs::path payload_of(std::string_view path) const {
        const auto entry = std::find_if(manifest_.files.begin(), manifest_.files.end(),
                                        [&](const FileEntry& e) { return e.path == path; });
        return root_ / "bundle" / test::utf8_path(*entry->payload);
    }

    // The gate, then `between` on the bundle, then the entry loop, then `before_check` on the
    // tree, then the final check, all on a pool of `threads`: "applied", or the message of the
    // first that failed ("gate: " before the gate's).
    std::string apply_with(const std::function<void()>& between, unsigned threads = 2,
                           const std::function<void()>& before_check = [] {}) {
        WorkerPool pool(threads);
        const auto plan = gate_installed_tree(manifest_, path("base"), path("bundle"), pool);
        if (!plan) return "gate: " + plan.error().message;
        between();
        Result<void> applied = apply_entries(manifest_, *plan, pool);
        before_check();
        if (applied) applied = verify_updated_tree(manifest_, path("base"), pool);
        return applied ? "applied" : applied.error().message;
    }

    // The tree once the entries before `path` are carried out.
    test::TreeContents applied_before(std::string_view path) const {
        test::TreeContents tree;
        for (const auto& [name, content] : from_) {
            if (name >= path)
                tree[name] = content;
            else if (to_.contains(name))
                tree[name] = to_.at(name);
        }
        return tree;
    }

    test::TreeContents from_, to_;
    DeltaManifest manifest_;
};

// Bytes written over a file in place at `offset`: the file stays the same file.
void overwrite_in_place(const stdfs::path& path, std::uint64_t offset, std::string_view bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << path;
}

// The same bytes as another file renamed onto the payload's name, as an updater that fetches the
// bundle again would leave it.
void replace_by_copy(const stdfs::path& path) {
    const stdfs::path copy = path.string() + ".new";
    test::write_file(copy, test::read_file(path));
    stdfs::rename(copy, path);
}

TEST_F(PlannedEntries, APatchIsDecodedWithTheHeaderTheGateParsed) {
    // Every patch's magic spoiled in place after the gate: a second parse of the header would
    // refuse it as no patch, while the blocks the gate's header points at are whole.
    EXPECT_EQ(apply_with([&] {
                  for (const std::string_view path : {"a.bin", "c.bin"}) overwrite_in_place(payload_of(path), 0, "XSDIFF40");
              }),
              "applied");
    EXPECT_EQ(test::tree_difference(test::read_tree(root_ / "base"), to_), "");
}

// The gate and the final check read many files at once, the largest first, and report the first
// fault in their own order: the same one on a pool with no thread, where the files are read one
// by one, largest first, as on one whose workers finish in any order. The faults are in b.txt and
// in c.bin, which is larger and read before it.
TEST_F(PlannedEntries, TheGateAndTheFinalCheckReportTheSameFaultWhateverThePool) {
    const auto spoil = [&](const stdfs::path& tree) {
        for (const std::string_view name : {"b.txt", "c.bin"}) overwrite_in_place(tree / name, 10, "~~~~");
    };
    const test::TreeContents installed = test::read_tree(root_ / "base");
    for (const unsigned threads : {0u, 1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        spoil(root_ / "base");
        EXPECT_EQ(apply_with([] {}, threads), "gate: " + expand("SHA-256 mismatch: {base}{/}b.txt"));
        test::write_tree(root_ / "base", installed);
        EXPECT_EQ(apply_with([] {}, threads, [&] { spoil(root_ / "base"); }), "SHA-256 mismatch: b.txt");
        stdfs::remove_all(root_ / "base");
        test::write_tree(root_ / "base", installed);
    }
}

// A payload that is another file, or the same file of another size, when its entry comes is
// refused; the entries before it stay carried out, and a run with the right bundle finishes.
TEST_F(PlannedEntries, APayloadChangedAfterTheGateStopsTheRunAtItsEntry) {
    struct Case {
        std::string entry;
        std::function<void(const stdfs::path&)> change;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"c.bin", replace_by_copy, "a patch replaced by a copy"},
        {"d.txt", replace_by_copy, "a replacement replaced by a copy"},
        {"c.bin", [](const stdfs::path& p) { overwrite_in_place(p, stdfs::file_size(p), "!"); }, "a patch grown"},
        {"b.txt", [](const stdfs::path& p) { stdfs::resize_file(p, stdfs::file_size(p) - 1); }, "a replacement cut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases.front()) {
            TearDown();
            SetUp();
        }
        const stdfs::path payload = payload_of(c.entry);
        const std::string bytes = test::read_file(payload);
        EXPECT_EQ(apply_with([&] { c.change(payload); }), "payload changed after it was checked: " + c.entry);
        EXPECT_EQ(test::tree_difference(test::read_tree(root_ / "base"), applied_before(c.entry)), "");

        test::write_file(payload, bytes);
        const test::ApplyOutcome rerun = test::apply_in_process(path("base"), path("bundle"));
        EXPECT_EQ(rerun.out, test::APPLIED_LINE) << rerun.err;
        EXPECT_EQ(test::tree_difference(test::read_tree(root_ / "base"), to_), "");
    }
}

// An installed file that its entry replaces or deletes is hashed again when the entry comes, and
// one that changed since the gate hashed it (a product that rewrote its settings, another
// installer) stops the run there, left as it was changed; a patched one cannot give the new file
// its digest. The entries before it stay carried out, and a run once the file is back finishes.
TEST_F(PlannedEntries, AnInstalledFileChangedAfterTheGateStopsTheRunAtItsEntry) {
    struct Case {
        std::string entry;
        std::function<void(const stdfs::path&)> change;
        std::string name;
        std::string error;  // with {base} and {/} expanded
    };
    const auto edit_in_place = [](const stdfs::path& p) { overwrite_in_place(p, 100, "edited"); };
    const std::vector<Case> cases = {
        {"b.txt", edit_in_place, "a replaced file edited in place", "SHA-256 mismatch: {base}{/}b.txt"},
        {"d.txt", [](const stdfs::path& p) { test::write_file(p, "written again, shorter\n"); },
         "a replaced file written again", "SHA-256 mismatch: {base}{/}d.txt"},
        {"e.txt", edit_in_place, "a deleted file edited in place", "SHA-256 mismatch: {base}{/}e.txt"},
        {"c.bin", edit_in_place, "a patched file edited in place", "SHA-256 mismatch: c.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases.front()) {
            TearDown();
            SetUp();
        }
        const stdfs::path installed = root_ / "base" / c.entry;
        test::TreeContents stopped = applied_before(c.entry);
        EXPECT_EQ(apply_with([&] {
                      c.change(installed);
                      stopped[c.entry] = test::read_file(installed);
                  }),
                  expand(c.error));
        EXPECT_NE(stopped[c.entry], from_[c.entry]);
        EXPECT_EQ(test::tree_difference(test::read_tree(root_ / "base"), stopped), "");

        test::write_file(installed, from_[c.entry]);
        const test::ApplyOutcome rerun = test::apply_in_process(path("base"), path("bundle"));
        EXPECT_EQ(rerun.out, test::APPLIED_LINE) << rerun.err;
        EXPECT_EQ(test::tree_difference(test::read_tree(root_ / "base"), to_), "");
    }
}

}  // namespace
}  // namespace pelk
