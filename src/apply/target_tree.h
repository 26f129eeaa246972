// What the manifest says the updated tree is, judged against a tree's figures: by the gate on the
// figures the run would reach, by the final check on the tree the run left. Both judge the same
// installed files (installed_files).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "manifest/records.h"
#include "tree/letter_case.h"
#include "tree/scan.h"

namespace pelk {

// Fail as data with "target file count mismatch: got {}, expected {}" and "target byte size
// mismatch: got {}, expected {}" when the figure is not the manifest's.
[[nodiscard]] Result<void> check_file_count(std::uint64_t count, const DeltaManifest& manifest);
[[nodiscard]] Result<void> check_total_size(std::uint64_t total, const DeltaManifest& manifest);

// "unexpected target file: {relative path}" (data), for a file of the tree that no entry leaves.
[[nodiscard]] Error unexpected_target_file(std::string_view relative_path);

// "new file already exists: {entry path}" (data), for something standing where an entry puts a
// new file and that is not its new content.
[[nodiscard]] Error new_file_exists(std::string_view entry_path);

// Whether the path's last name is one that Windows Explorer writes into folders it shows
// (Thumbs.db, ehthumbs.db, desktop.ini), in any letter case.
[[nodiscard]] bool is_shell_litter(std::string_view relative_path);

// The scanned tree as the manifest's entries see it. Where the file system takes names that
// differ only in letter case for one (`names_ignore_case`), a file that no entry names exactly
// but one entry names so is keyed under that entry's path, its full path kept as it stands; a
// file whose exact spelling is in the tree as well keeps its own key. Then the shell's litter
// that no entry names is left out: it is no file of the product, counted nowhere, and stays.
[[nodiscard]] TreeFileMap installed_files(TreeFileMap scanned, const DeltaManifest& manifest,
                                          bool names_ignore_case = FILE_NAMES_IGNORE_CASE);

}  // namespace pelk
