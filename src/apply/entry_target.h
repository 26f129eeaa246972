// Where an entry's file stands in the installed tree.
#pragma once

#include <string>

#include "common/result.h"
#include "manifest/records.h"
#include "tree/relative_path.h"

namespace pelk {

// The entry's path under the base directory, once the path rules accept it (their message).
[[nodiscard]] inline Result<std::string> target_path(const FileEntry& entry, const std::string& base_dir) {
    PELK_TRY(validate_relative_path(entry.path));
    return join_relative_path(base_dir, entry.path);
}

}  // namespace pelk
