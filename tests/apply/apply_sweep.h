// What the failing-call and crash sweeps share: a small release pair whose bundle holds several
// entries of every action, that bundle made by the create pipeline, and the tree states that an
// apply may leave behind when it stops early.
//
// The states, for a manifest of n entries: after(k) is the installed tree once the first k
// entries are carried out (after(0) the old tree, after(n) the new one). A run that fails
// leaves after(k) for the entry k it failed in, or, where entry k's commit rename failed,
// after(k) with entry k's destination gone and its complete staging file beside it. A run that
// is killed may also be caught inside entry k: its destination old, new, or gone with the
// complete staging file beside it, its staging file partly written, its new directories partly
// made.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_fixture.h"
#include "manifest/records.h"

namespace pelk::test {

// A tree on disk as the sweeps compare it: every file with its content, and every directory,
// empty or not (relative, "/"-separated).
struct TreeState {
    TreeContents files;
    std::set<std::string> directories;
    auto operator<=>(const TreeState&) const = default;
    bool operator==(const TreeState&) const = default;
};

// Read with the standard library, never through the layer whose calls a sweep counts.
[[nodiscard]] TreeState read_tree_state(const std::filesystem::path& root);

// Brings the tree at `root`, now `got`, back to `want` with as few file operations as the
// difference needs: files and directories that `want` lacks or holds otherwise are removed, then
// the missing files are written. Cheaper than a fresh copy where a run changed little or nothing.
void restore_tree(const std::filesystem::path& root, const TreeState& got, const TreeState& want);

// One line per difference, empty when equal.
[[nodiscard]] std::string state_difference(const TreeState& got, const TreeState& want);

// What a calling program would see of one run.
struct ApplyOutcome {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// `apply BASE BUNDLE 1.0.0 1.0.1` through the driver, in this process.
[[nodiscard]] ApplyOutcome apply_in_process(const std::string& base, const std::string& bundle);

// The message of `err` when it is exactly one error line, else nothing.
[[nodiscard]] std::optional<std::string> single_error_message(std::string_view err);

inline constexpr std::string_view APPLIED_LINE = "PELK delta applied and verified: 1.0.0 -> 1.0.1\n";

class SweepBundle {
public:
    // Writes the release pair below `root` ("from", "to") and creates "bundle" from them with the
    // create pipeline, in process. `small` gives a pair of half the entries (still every action),
    // for a platform where a whole sweep takes too long.
    static SweepBundle make(const std::filesystem::path& root, bool small = false);

    [[nodiscard]] const DeltaManifest& manifest() const { return manifest_; }
    [[nodiscard]] const TreeContents& old_tree() const { return old_tree_; }
    [[nodiscard]] const TreeContents& new_tree() const { return new_tree_; }

    // The installed tree once the first k entries are carried out, 0 <= k <= n.
    [[nodiscard]] const TreeState& after(std::size_t k) const { return states_[k]; }

    // The first k for which `got` is after(k).
    [[nodiscard]] std::optional<std::size_t> stopped_before(const TreeState& got) const;
    // The k whose commit rename failed, when `got` is after(k) with entry k's destination gone and
    // its complete staging file beside it.
    [[nodiscard]] std::optional<std::size_t> commit_failed_in(const TreeState& got) const;
    // The first k for which `got` is a state that a run killed inside entry k (or, for k = n,
    // after the last entry) may leave.
    [[nodiscard]] std::optional<std::size_t> killed_in(const TreeState& got) const;

    // Entry k's staging file, relative.
    [[nodiscard]] std::string staging(std::size_t k) const;

private:
    [[nodiscard]] bool killed_in_entry(const TreeState& got, std::size_t k) const;

    TreeContents old_tree_;
    TreeContents new_tree_;
    DeltaManifest manifest_;
    std::vector<TreeState> states_;
};

}  // namespace pelk::test
