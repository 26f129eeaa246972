// The gate of apply: everything about the installed tree and the bundle that can be known before
// the first change, checked before that change, so that a run that will fail on what it can see
// fails with the tree untouched. It also says, per entry, what is left to do: a run that an
// earlier one left unfinished is finished, not refused.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apply/bundle_reader.h"
#include "codec/decode/patch_decoder.h"
#include "common/result.h"
#include "common/worker_pool.h"
#include "manifest/records.h"

namespace pelk {

// What the entry loop does with one entry, judged from its target (and its staging file).
enum class EntryStep {
    skip,           // done: the target holds what the entry leaves (a kept file always)
    carry_out,      // to do: the target holds the old content, or a new file's path is free
    commit_staged,  // the target is gone and its staging file holds the complete new content
};

// What the gate found of one entry, so that the entry loop checks no path and parses no patch
// header a second time.
struct PlannedEntry {
    EntryStep step = EntryStep::skip;
    std::string target;  // the entry's full path, accepted by the path rules
    std::string label;   // how messages name the target's content: a patch's by the entry's path, others by `target`
    // The installed file's full path where it differs from `target` in letter case only (only
    // where names ignore case): written content is to take the entry's spelling.
    std::optional<std::string> installed_spelling;
    // Only for an entry to carry out that writes content: its payload as checked, and a patch's header.
    std::optional<CheckedPayload> payload;
    std::optional<PatchHeader> patch_header;
};

struct ApplyPlan {
    std::vector<PlannedEntry> entries;  // one per manifest entry, in manifest order
    std::vector<std::string> debris;    // full paths of staging files that earlier runs left and no entry needs
};

// Scans the installed tree (the scan's own refusals first) and takes its files as the entries see
// them (installed_files: another letter case where names ignore case, the shell's litter left
// out). Then checks, and fails with the first fault in this order, the checks that read no
// installed file first, so that a run with several faults reports one at once:
// 1. each entry's path, by the path rules;
// 2. every file of the tree that no entry names, in byte order: "unexpected target file: {}",
//    except staging files of earlier runs (debris);
// 3. the file count and byte total the entries leave, against the manifest's;
// 4. for each entry that writes content, in manifest order: its payload (present and a regular
//    file, a replacement of new_size bytes, a patch with a sound header), then its staging name
//    (at most 255 UTF-16 units);
// 5. each entry's target in manifest order, by size and SHA-256 (every file read once, several at
//    once on `pool`): a kept file that is not the kept content, a changed file that is neither its old nor
//    its new content, a deleted file that is not its old content, or anything but the new content
//    where a new file goes, fails with the entry loop's message for it;
// 6. each installed file that the run will replace, patch or delete, in manifest order: one that
//    another program holds so that it cannot be changed now (fs::find_file_in_use) fails with
//    "installed file is in use by {holders}: {path}";
// 7. the free space of the tree's volume against the most the run needs at once (new content is
//    staged while its old file still stands): "not enough disk space: need {} bytes, {} bytes
//    free". When the free space cannot be read, this check is left out.
// The last two depend on which entries are still to do, so they come after the digests.
// Changes nothing.
[[nodiscard]] Result<ApplyPlan> gate_installed_tree(const DeltaManifest& manifest, const std::string& base_dir,
                                                    const std::string& bundle_dir, WorkerPool& pool);

}  // namespace pelk
