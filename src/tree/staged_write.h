// Staged writes: new content goes to a staging file beside its destination, arriving in as many
// pieces as it is produced in, and is renamed into place only once complete, flushed and accepted
// by the caller. Until then the destination is untouched; a staging file that this run created
// and did not commit is removed again, with the directories it created, so a failed entry
// leaves its destination's directory as it found it. Nothing committed is rolled back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_stream.h"
#include "common/bytes.h"
#include "common/result.h"
#include "tree/fs.h"

namespace pelk {

// The destination's name with its last extension replaced by "pelk-delta-{sequence}.tmp".
[[nodiscard]] std::string staging_path(std::string_view destination, std::uint64_t sequence);

// The longest file name Windows holds, in UTF-16 code units.
inline constexpr std::size_t MAX_FILE_NAME_UTF16_UNITS = 255;

// Whether the staging file of `relative_path` (a file's relative path, "/"-separated) for
// `sequence` has a name Windows can hold; fails with "file name too long: {relative_path}" (kind
// too_large) when it has not. A staging name is longer than its file's name wherever the replaced extension is
// shorter than "pelk-delta-{sequence}.tmp".
[[nodiscard]] Result<void> check_staging_name(std::string_view relative_path, std::uint64_t sequence);

// Whether the file name at the end of `path` is one that staging_path makes:
// "{stem}.pelk-delta-{digits}.tmp".
[[nodiscard]] bool is_staging_name(std::string_view path);

// The new content of one destination on its way into place. Nothing is created before the first
// piece. What the object created and did not commit is removed when it goes (or at discard),
// except where a failed rename leaves the staging file as the only copy of the new content.
class StagedFile final : public ByteSink {
public:
    StagedFile(std::string destination, std::uint64_t sequence);
    ~StagedFile() override;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Writes the next piece. The first one creates missing parent directories and the staging
    // file first. Fails with "create directory {parent}: {os error}" (also when it cannot be told
    // which directories are missing), "temporary file already exists: {staging}" (kind access: a
    // staging file found in place is never reused or removed), "create {staging}: {os error}"
    // (also when it cannot be told whether the staging path is free) or "write {staging}: {os
    // error}"; what this object created is removed again after such a failure.
    [[nodiscard]] Result<void> write(ByteView piece) override;

    // Flushes the staging file (created empty if no piece came) and renames it onto the
    // destination, which it replaces in one step; where the system refuses that (a read-only
    // destination on some volumes), the old destination is deleted first. Fails with "write
    // {staging}: {os error}", "replace {destination}: {os error}" (the old destination stands and
    // the staging file is removed again), "installed file is in use by {holders}: {destination}"
    // (kind held: the old destination was deleted but another program keeps its name; the
    // staging file stays) or "commit {destination}: {os error}" (the staging file stays,
    // complete and flushed, and the old destination is already gone).
    [[nodiscard]] Result<void> commit();

    // Removes the staging file and the directories this object created, deepest first, as far as
    // the system lets it; the first failure stops the removal and is not reported.
    void discard();

private:
    [[nodiscard]] Result<void> create();
    [[nodiscard]] Result<void> delete_then_rename();

    std::string destination_;
    std::string staging_;
    std::vector<std::string> created_directories_;  // outermost first
    std::optional<fs::NewFile> file_;
    bool created_ = false;    // the staging file exists and is this object's
    bool committed_ = false;  // the staging file stands under the destination's name now, or stays
};

// The whole content at once: a StagedFile written with `bytes` in one piece and committed. Fails
// as StagedFile::write and commit do.
[[nodiscard]] Result<void> stage_and_commit(const std::string& destination, ByteView bytes, std::uint64_t sequence);

}  // namespace pelk
