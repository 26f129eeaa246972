// The parts of the file-system layer that are pure rules, shared by every platform.
#include "tree/fs.h"

namespace pelk::fs {

EntryKind classify_windows_attributes(std::uint32_t attributes, std::uint32_t reparse_tag) {
    // Only name-surrogate reparse points (symbolic links, junctions) name another object;
    // other reparse points, such as deduplicated or cloud-placeholder files, hold their own data.
    const bool reparse_point = (attributes & FILE_ATTRIBUTE_REPARSE_POINT_BIT) != 0;
    if (reparse_point && (reparse_tag & REPARSE_TAG_NAME_SURROGATE_BIT) != 0) return EntryKind::link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY_BIT) != 0) return EntryKind::directory;
    return EntryKind::regular;
}

}  // namespace pelk::fs
