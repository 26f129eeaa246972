#include "cli/remove_tree.h"

namespace pelk::test {

namespace stdfs = std::filesystem;

void remove_tree(const stdfs::path& root) {
    std::error_code ignored;
    // Tests may leave read-only files and directories behind; removal must not depend on them.
    for (auto item = stdfs::recursive_directory_iterator(root, ignored); !ignored && item != stdfs::end(item);
         item.increment(ignored))
        stdfs::permissions(item->path(), stdfs::perms::owner_all, stdfs::perm_options::add, ignored);
    stdfs::remove_all(root, ignored);
}

}  // namespace pelk::test
