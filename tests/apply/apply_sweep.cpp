/*
 * Builds a fixed pair of release trees, makes a bundle from them, and decides whether a tree left
 * by an interrupted apply is one the manifest allows. SweepBundle::make replays the manifest over
 * the old tree and records the state before each entry and after the last. Trees read by
 * read_tree_state are compared with that list: stopped_before accepts only whole entries,
 * commit_failed_in a complete staging file whose destination is gone, and killed_in a point inside
 * an entry. The apply runs in this process through run_driver, with its output caught in strings.
 */
#include "apply/apply_sweep.h"

#include <algorithm>
#include <random>
#include <utility>

#include "apply/apply_pipeline.h"
#include "common/format.h"
#include "common/random_bytes.h"
#include "create/create_pipeline.h"
#include "driver/driver.h"
#include "tree/staged_write.h"

namespace pelk::test {
namespace {

namespace stdfs = std::filesystem;

// Content that patches like a binary: runs of structure with random bytes between them.
std::string binary_like(std::mt19937_64& random, std::size_t size) {
    std::string bytes(size, '\0');
    // Each 64-byte block is 48 copies of its block number, then 16 random bytes: bytes 64 to 111
    // are all 1, and 112 to 127 are random.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = (i % 64 < 48) ? static_cast<char>((i / 64) % 256) : static_cast<char>(random() & 0xFF);
    return bytes;
}

// A new build of a binary: a few bytes changed and a block inserted, so that its patch is used.
std::string next_build(std::mt19937_64& random, std::string bytes) {
    // The modulo needs non-empty input. Positions may repeat, so up to eight bytes change.
    for (int i = 0; i < 8; ++i) bytes[random() % bytes.size()] = static_cast<char>(random() & 0xFF);
    bytes.insert(bytes.size() / 2, "inserted in the new build");
    return bytes;
}

struct Pair {
    TreeContents old_tree;
    TreeContents new_tree;
};

// Every action the manifest has, each more than once in the full pair (12 entries): files kept
// (an empty one too), patched, replaced (too small or too changed for a patch), added below new
// nested directories (an empty one too), deleted (one whose directory stays), and a file whose
// name becomes a directory. The small pair (7 entries) keeps one of each and that last one.
Pair release_pair(bool small) {
    // The seed is fixed and one generator serves all the binary_like and next_build calls, so
    // reordering them changes the contents of the files that follow.
    std::mt19937_64 random(12);
    Pair pair;
    auto keep = [&](const std::string& path, const std::string& content) {
        pair.old_tree[path] = content;
        pair.new_tree[path] = content;
    };
    keep("LICENSE", "Permission is granted to use this release.\n");
    const std::string app = binary_like(random, 3000);
    pair.old_tree["bin/app.dll"] = app;
    pair.new_tree["bin/app.dll"] = next_build(random, app);
    pair.old_tree["bin/gone.dll"] = binary_like(random, 700);
    pair.new_tree["bin/plugins/net/http.dll"] = binary_like(random, 900);
    pair.old_tree["data/table.bin"] = random_string(1500, 1);
    pair.new_tree["data/table.bin"] = random_string(1400, 2);
    pair.old_tree["tools"] = "a file in the old release, a directory in the new one\n";
    pair.new_tree["tools/run.exe"] = binary_like(random, 600);
    // The draws up to here are the same for both sizes, so these seven entries have identical
    // bytes in the small and the full pair.
    if (small) return pair;

    const std::string core = binary_like(random, 2000);
    pair.old_tree["bin/core.dll"] = core;
    pair.new_tree["bin/core.dll"] = next_build(random, core);
    keep("data/empty.txt", "");
    pair.old_tree["docs/readme.txt"] = "Read me: release one.\n";
    pair.new_tree["docs/readme.txt"] = "Read me: release two, with notes.\n";
    pair.new_tree["new/deep/empty.dat"] = "";
    pair.old_tree["old/obsolete.txt"] = "gone in the next release\n";
    return pair;
}

// "a/b/c" -> {"a", "a/b"}
void add_ancestors(std::set<std::string>& directories, const std::string& path) {
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        directories.insert(path.substr(0, slash));
}

// Removes the file from the map as well as returning it, so that what remains can be compared as a
// whole.
std::optional<std::string> take(TreeContents& files, const std::string& path) {
    const auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    std::string content = std::move(found->second);
    files.erase(found);
    return content;
}

// An absent file gives nullopt and an empty one gives an empty string, so comparing two lookups
// tells them apart.
std::optional<std::string> lookup(const TreeContents& files, const std::string& path) {
    const auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
}

bool writes_content(FileAction action) { return action == FileAction::patch || action == FileAction::replace; }

// std::includes needs both ranges sorted, which std::set guarantees.
bool includes(const std::set<std::string>& outer, const std::set<std::string>& inner) {
    return std::includes(outer.begin(), outer.end(), inner.begin(), inner.end());
}

std::string utf8_of(const stdfs::path& path) { return utf8_text(path.u8string()); }

}  // namespace

ApplyOutcome apply_in_process(const std::string& base, const std::string& bundle) {
    ApplyOutcome outcome;
    const LineWriter write_output = [&](std::string_view line) -> Result<void> {
        outcome.out += line;
        return {};
    };
    const Pipelines pipelines{
        .create = {},
        .apply = [&](const auto& base_dir, const auto& bundle_dir, const auto& expect_from, const auto& expect_to) {
            return run_apply(base_dir, bundle_dir, expect_from, expect_to, {}, write_output);
        },
    };
    const std::vector<std::string> args = {"pelk-delta-helper", "apply", base, bundle, "1.0.0", "1.0.1"};
    outcome.exit_code = run_driver(args, pipelines, [&](std::string_view line) { outcome.err += line; });
    return outcome;
}

std::optional<std::string> single_error_message(std::string_view err) {
    constexpr std::string_view PREFIX = "PELK_DELTA_ERROR: ";
    // The prefix does not end in a newline, so passing both tests means the two removals below
    // cannot overlap.
    if (!err.starts_with(PREFIX) || !err.ends_with('\n')) return std::nullopt;
    err.remove_prefix(PREFIX.size());
    err.remove_suffix(1);
    // A newline left inside means more than one line was reported, which counts as no single
    // message.
    if (err.find('\n') != std::string_view::npos) return std::nullopt;
    return std::string(err);
}

TreeState read_tree_state(const stdfs::path& root) {
    TreeState state;
    for (const auto& item : stdfs::recursive_directory_iterator(root)) {
        // Generic form separates with "/" on every platform, so the keys match those of the trees
        // built here.
        const std::string relative = utf8_text(item.path().lexically_relative(root).generic_u8string());
        if (item.is_directory())
            state.directories.insert(relative);
        else
            state.files[relative] = read_file(item.path());
    }
    return state;
}

// Changes only what differs, so `got` must describe the tree as it stands now. Removal comes
// before writing because a name can change kind: to turn the directory "tools" back into a file,
// tools/run.exe goes first, then the emptied directory, and only then is the file written.
void restore_tree(const stdfs::path& root, const TreeState& got, const TreeState& want) {
    const auto native = [&](const std::string& relative) { return (root / utf8_path(relative)).make_preferred(); };
    for (const auto& [relative, content] : got.files)
        if (lookup(want.files, relative) != content) stdfs::remove(native(relative));
    // In reverse order a directory comes before every directory that holds it.
    for (auto it = got.directories.rbegin(); it != got.directories.rend(); ++it)
        if (!want.directories.contains(*it)) stdfs::remove(native(*it));
    for (const auto& [relative, content] : want.files)
        if (lookup(got.files, relative) != content) write_file(native(relative), content);
    for (const std::string& directory : want.directories) stdfs::create_directories(native(directory));
}

std::string state_difference(const TreeState& got, const TreeState& want) {
    std::string report = tree_difference(got.files, want.files);
    for (const std::string& directory : want.directories)
        if (!got.directories.contains(directory)) report += format("missing directory: {}\n", directory);
    for (const std::string& directory : got.directories)
        if (!want.directories.contains(directory)) report += format("unexpected directory: {}\n", directory);
    return report;
}

SweepBundle SweepBundle::make(const stdfs::path& root, bool small) {
    const Pair pair = release_pair(small);
    SweepBundle bundle;
    bundle.old_tree_ = pair.old_tree;
    bundle.new_tree_ = pair.new_tree;
    write_tree(root / "from", pair.old_tree);
    write_tree(root / "to", pair.new_tree);
    const auto created = run_create(utf8_of(root / "from"), utf8_of(root / "to"), utf8_of(root / "bundle"), "1.0.0",
                                    "1.0.1", [](std::string_view) -> Result<void> { return {}; });
    // The message is evaluated only when the expectation fails, so error() is not read from a
    // successful result.
    EXPECT_TRUE(created.has_value()) << created.error().message;
    bundle.manifest_ = read_bundle_manifest(root / "bundle");

    // states_[k] is the tree before entry k, and one more state follows the last entry, so
    // states_[k + 1] exists for every valid k. Directories are only ever added: deleting
    // old/obsolete.txt leaves "old" in the set.
    TreeState state;
    state.files = pair.old_tree;
    for (const auto& [path, content] : pair.old_tree) add_ancestors(state.directories, path);
    bundle.states_.push_back(state);
    for (const FileEntry& entry : bundle.manifest_.files) {
        if (writes_content(entry.action)) {
            state.files[entry.path] = pair.new_tree.at(entry.path);
            add_ancestors(state.directories, entry.path);
        } else if (entry.action == FileAction::delete_) {
            state.files.erase(entry.path);
        }
        bundle.states_.push_back(state);
    }
    // Checks the replay itself: applying every entry in manifest order must end at the new tree's
    // files.
    EXPECT_EQ(state.files, pair.new_tree);
    return bundle;
}

// The entry's index serves as the sequence number: bin/app.dll at index 1 gives
// bin/app.pelk-delta-1.tmp.
std::string SweepBundle::staging(std::size_t k) const { return staging_path(manifest_.files[k].path, k); }

// An entry that neither writes nor deletes repeats the state before it, so the lowest matching
// index is returned. An index equal to the number of entries means that all were applied.
std::optional<std::size_t> SweepBundle::stopped_before(const TreeState& got) const {
    for (std::size_t k = 0; k < states_.size(); ++k)
        if (got == states_[k]) return k;
    return std::nullopt;
}

std::optional<std::size_t> SweepBundle::commit_failed_in(const TreeState& got) const {
    for (std::size_t k = 0; k < manifest_.files.size(); ++k) {
        const FileEntry& entry = manifest_.files[k];
        if (!writes_content(entry.action)) continue;
        TreeState left = states_[k];
        left.files.erase(entry.path);
        left.files[staging(k)] = new_tree_.at(entry.path);
        // The parent directories were made before the staging file, so they stand even though the
        // rename failed.
        left.directories = states_[k + 1].directories;
        if (got == left) return k;
    }
    return std::nullopt;
}

// `k` must be a valid entry index, since both states around it are read.
bool SweepBundle::killed_in_entry(const TreeState& got, std::size_t k) const {
    const TreeState& before = states_[k];
    const TreeState& done = states_[k + 1];
    // Directories may be partly made: for bin/plugins/net/http.dll, bin/plugins may stand without
    // bin/plugins/net.
    if (!includes(got.directories, before.directories) || !includes(done.directories, got.directories)) return false;

    const FileEntry& entry = manifest_.files[k];
    TreeContents rest = got.files;
    const std::optional<std::string> destination = take(rest, entry.path);
    const std::optional<std::string> staged = take(rest, staging(k));
    TreeContents untouched = before.files;
    untouched.erase(entry.path);
    // With the entry's destination and staging file set aside, every other file must be exactly as
    // it was before the entry.
    if (rest != untouched) return false;

    const std::optional<std::string> old_content = lookup(before.files, entry.path);
    const std::optional<std::string> new_content = lookup(done.files, entry.path);
    // Without a staging file the entry has either not touched its destination or finished with it.
    // For a deletion, the finished state is nullopt.
    if (!staged) return destination == old_content || destination == new_content;
    if (!writes_content(entry.action)) return false;
    // The staging file is written front to back, so whatever it holds is a start of the new
    // content; once the old file is gone, the staging file holds all of it.
    if (destination == old_content) return new_content->starts_with(*staged);
    return !destination && old_content && staged == new_content;
}

// A tree on the boundary between two entries fits both, and the lower index wins: one equal to
// states_[1] gives 0, where stopped_before gives 1 if entry 0 changed anything.
std::optional<std::size_t> SweepBundle::killed_in(const TreeState& got) const {
    for (std::size_t k = 0; k < manifest_.files.size(); ++k)
        if (killed_in_entry(got, k)) return k;
    if (got == states_.back()) return manifest_.files.size();
    return std::nullopt;
}

}  // namespace pelk::test
