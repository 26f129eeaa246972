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
        const auto applied = apply_entry(entry, 0, planned);
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error().message, c.message);
    }
}

// A binary and its next build, so that a patch of it is used; and content that no patch helps.
std::string next_build(std::string bytes) {
    bytes[bytes.size() / 3] ^= 0x20;
    return bytes + "tail";
}
std::string scrambled(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    return bytes;
}

// What the gate found, the entry loop works from: it opens each payload again and goes on only
// with the same file of the same size, and decodes a patch with the header the gate parsed. The
// two halves are run here with a change to the bundle between them. Entries in path order:
// a.bin patch, b.txt replace, c.bin patch, d.txt replace.
class PlannedEntries : public test::CliTest {
public:
    void SetUp() override {
        CliTest::SetUp();
        from_ = {{"a.bin", test::sample_binary(40000)}, {"b.txt", scrambled(900, 1)},
                 {"c.bin", test::sample_binary(30000)}, {"d.txt", scrambled(700, 2)}};
        to_ = {{"a.bin", next_build(from_["a.bin"])}, {"b.txt", scrambled(800, 3)},
               {"c.bin", next_build(from_["c.bin"])}, {"d.txt", scrambled(600, 4)}};
        prepare_update(from_, to_);
        manifest_ = test::read_bundle_manifest(root_ / "bundle");
        for (const FileEntry& entry : manifest_.files)
            ASSERT_EQ(entry.action, entry.path.ends_with(".bin") ? FileAction::patch : FileAction::replace) << entry.path;
    }

    stdfs::path payload_of(std::string_view path) const {
        const auto entry = std::find_if(manifest_.files.begin(), manifest_.files.end(),
                                        [&](const FileEntry& e) { return e.path == path; });
        return root_ / "bundle" / test::utf8_path(*entry->payload);
    }

    // The gate, then `between` on the bundle, then the entry loop and the final check: "applied",
    // or the message of the first that failed.
    std::string apply_with(const std::function<void()>& between) {
        const auto plan = gate_installed_tree(manifest_, path("base"), path("bundle"));
        if (!plan) return "gate: " + plan.error().message;
        between();
        Result<void> applied = apply_entries(manifest_, *plan);
        if (applied) applied = verify_updated_tree(manifest_, path("base"));
        return applied ? "applied" : applied.error().message;
    }

    // The tree once the entries before `path` are carried out.
    test::TreeContents applied_before(std::string_view path) const {
        test::TreeContents tree;
        for (const auto& [name, content] : from_) tree[name] = name < path ? to_.at(name) : content;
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

}  // namespace
}  // namespace pelk
