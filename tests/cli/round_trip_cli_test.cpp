// After create and apply, the installed tree equals the new release byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "cli/release_generator.h"
#include "cli/remove_tree.h"
#include "common/format.h"

namespace pelk::test {
namespace {

namespace stdfs = std::filesystem;

using RoundTrip = CliTest;

TEST_F(RoundTrip, GeneratedReleasesExerciseEveryAction) {
    for (const std::uint64_t seed : {1u, 2u}) {
        SCOPED_TRACE(format("seed {}", seed));
        if (seed != 1) {
            TearDown();
            SetUp();
        }
        const ReleasePair pair = generate_release_pair(seed);
        prepare_update(pair.old_tree, pair.new_tree);

        std::map<FileAction, int> actions;
        for (const FileEntry& entry : read_bundle_manifest(root_ / "bundle").files) ++actions[entry.action];
        for (const FileAction action : {FileAction::keep, FileAction::patch, FileAction::replace, FileAction::delete_})
            EXPECT_GT(actions[action], 0) << action_text(action);

        apply_ok(path("base"), path("bundle"));
        EXPECT_EQ(tree_difference(read_tree(root_ / "base"), pair.new_tree), "");
        // Directories are never removed; nothing of the run is left behind but them.
        EXPECT_TRUE(stdfs::is_directory(root_ / "base" / "obsolete"));
    }
}

TEST_F(RoundTrip, ASummaryLineCountsWhatTheBundleHolds) {
    const ReleasePair pair = generate_release_pair(7);
    write_tree(root_ / "from", pair.old_tree);
    write_tree(root_ / "to", pair.new_tree);
    const std::string line = create_ok(path("from"), path("to"), path("bundle"));

    const DeltaManifest manifest = read_bundle_manifest(root_ / "bundle");
    std::uint64_t payloads = 0;
    std::uint64_t bytes = 0;
    for (const FileEntry& entry : manifest.files) payloads += entry.payload.has_value();
    for (const auto& [path, content] : pair.new_tree) bytes += content.size();
    EXPECT_EQ(line, format("PELK delta bundle created: 1.0.0 -> 1.0.1, files={}, payloads={}, target_bytes={}\n",
                           manifest.files.size(), payloads, bytes));
    EXPECT_EQ(manifest.target_size, bytes);
    EXPECT_EQ(manifest.target_file_count, pair.new_tree.size());
    EXPECT_EQ(std::distance(stdfs::directory_iterator(root_ / "bundle" / "payload"), stdfs::directory_iterator{}),
              static_cast<std::ptrdiff_t>(payloads));
}

// Installed trees can be deep: every path below reaches past the 260 characters at which the
// classic Windows file calls stop, and each action happens down there.
TEST_F(RoundTrip, PathsBeyondTheClassicWindowsLimit) {
    std::string deep;
    for (int level = 0; level < 6; ++level) deep += std::string(50, static_cast<char>('a' + level)) + "/";
    const std::string changed = "changed " + std::string(600, 'x');
    const TreeContents from = {{deep + "keep.txt", "same"}, {deep + "patch.bin", changed + "1"},
                               {deep + "replace.txt", "old"}, {deep + "delete.txt", "gone"}};
    const TreeContents to = {{deep + "keep.txt", "same"}, {deep + "patch.bin", changed + "2"},
                             {deep + "replace.txt", "new, and longer"}, {deep + "more/" + deep + "added.txt", "added"}};
    const stdfs::path root = long_path_root();
    write_tree(root / "from", from);
    write_tree(root / "to", to);
    (void)create_ok(path("from"), path("to"), path("bundle"));
    std::map<FileAction, int> actions;
    for (const FileEntry& entry : read_bundle_manifest(root / "bundle").files) ++actions[entry.action];
    EXPECT_EQ(actions, (std::map<FileAction, int>{
                           {FileAction::keep, 1}, {FileAction::patch, 1}, {FileAction::replace, 2}, {FileAction::delete_, 1}}));

    std::vector<std::string> bases = {path("base")};
#ifdef _WIN32
    // An extended-length root: the file calls turn no '/' below it into '\', so the tool joins with '\'.
    bases.push_back("\\\\?\\" + path("base"));
#endif
    for (const std::string& base : bases) {
        SCOPED_TRACE(base);
        remove_tree(root / "base");
        write_tree(root / "base", from);
        apply_ok(base, path("bundle"));
        // MinGW's std::filesystem cannot list or stat beyond the limit, but its streams open such
        // paths: the files are read back one by one.
        const auto file = [&](const std::string& relative) { return (root / "base" / relative).make_preferred(); };
        for (const auto& [relative, content] : to) EXPECT_EQ(read_file(file(relative)), content) << relative;
        EXPECT_FALSE(std::ifstream(file(deep + "delete.txt")).is_open());
    }
}

}  // namespace
}  // namespace pelk::test
