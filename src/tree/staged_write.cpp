#include "tree/staged_write.h"

#include <algorithm>

#include "common/format.h"
#include "common/text.h"
#include "tree/fs.h"
#include "tree/relative_path.h"

namespace pelk {
namespace {

// Where the file name begins: just after the last separator, or 0 when there is none.
std::size_t name_start(std::string_view path) {
    const auto separator = std::find_if(path.rbegin(), path.rend(), is_native_separator);
    return static_cast<std::size_t>(path.rend() - separator);
}

// The directory part of a path, without the separator before the name; "/" stays itself.
std::string parent_directory(std::string_view path) {
    const std::size_t start = name_start(path);
    if (start == 0) return {};
    return std::string(path.substr(0, start == 1 ? 1 : start - 1));
}

}  // namespace

std::string staging_path(std::string_view destination, std::uint64_t sequence) {
    const std::size_t start = name_start(destination);
    const std::string_view name = destination.substr(start);
    std::string staged(destination.substr(0, start));
    // A leading "." starts a hidden name, not an extension: ".config" keeps all of its text.
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0) {
        staged.append(name.substr(0, dot + 1));
    } else {
        staged.append(name);
        staged += '.';
    }
    return staged + format("pelk-delta-{}.tmp", sequence);
}

Result<void> stage_and_commit(const std::string& destination, ByteView bytes, std::uint64_t sequence) {
    if (const std::string parent = parent_directory(destination); !parent.empty()) {
        if (auto made = fs::ensure_directories(parent); !made)
            return fail(path_error("create directory", parent, made.error()));
    }
    const std::string staging = staging_path(destination, sequence);
    // A staging file left by an earlier run is never reused or removed; the run stops here.
    if (fs::path_exists(staging)) return fail(format("temporary file already exists: {}", display_path(staging)));
    PELK_TRY(fs::write_new_file(staging, bytes));
    // From here on the new content is complete and flushed; only then may the old file go.
    if (fs::path_exists(destination)) {
        if (auto deleted = fs::delete_file(destination); !deleted)
            return fail(path_error("replace", destination, deleted.error()));
    }
    if (auto renamed = fs::rename_replacing(staging, destination); !renamed)
        return fail(path_error("commit", destination, renamed.error()));
    return {};
}

}  // namespace pelk
