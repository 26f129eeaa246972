/*
 * Puts a counting wrapper into the open entry of the call table. The prefix and the counter are
 * file-wide, so a second live ReadsBelow would overwrite those of the first.
 */
#include <fcntl.h>

#include <atomic>
#include <string_view>

#include "tree/fs_posix_calls.h"
#include "tree/reads_below.h"

namespace pelk::testing {
namespace {

std::string watched;  // the directory with a separator after it
std::atomic<std::uint64_t> opens = 0;

int counting_open(const char* path, int flags, mode_t mode) {
    // O_RDWR counts as reading too; an open with O_DIRECTORY does not.
    const bool reads = (flags & O_ACCMODE) != O_WRONLY && (flags & O_DIRECTORY) == 0;
    if (reads && std::string_view(path).starts_with(watched)) ++opens;
    return fs::real_posix_calls().open(path, flags, mode);
}

}  // namespace

ReadsBelow::ReadsBelow(const std::string& directory) {
    watched = directory + "/";
    opens = 0;
    fs::posix_calls().open = counting_open;
}

ReadsBelow::~ReadsBelow() { fs::posix_calls().open = fs::real_posix_calls().open; }

std::uint64_t ReadsBelow::count() const { return opens; }

}  // namespace pelk::testing
