/*
 * Runs a table of errno values through os_error_kind and compares each result with the kind
 * expected for it.
 */
#include "common/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace pelk {
namespace {

// What a caller may decide by: nothing there, refused, held, full, or anything else.
TEST(OsErrorKind, SortsErrnoIntoTheKindsCallersDecideBy) {
    // The io rows include near neighbours of the other kinds: EWOULDBLOCK does not count as held,
    // nor EFBIG as no_space.
    const struct {
        int code;
        ErrorKind kind;
    } cases[] = {
        {ENOENT, ErrorKind::not_found}, {ENOTDIR, ErrorKind::not_found}, {EACCES, ErrorKind::access},
        {EPERM, ErrorKind::access},     {EROFS, ErrorKind::access},      {EBUSY, ErrorKind::held},
        {ETXTBSY, ErrorKind::held},     {ENOSPC, ErrorKind::no_space},   {EDQUOT, ErrorKind::no_space},
        {EIO, ErrorKind::io},           {EISDIR, ErrorKind::io},         {EEXIST, ErrorKind::io},
        {EWOULDBLOCK, ErrorKind::io},   {EFBIG, ErrorKind::io},
    };
    for (const auto& c : cases) {
        // A failed comparison shows only kinds, so the trace adds which errno was being mapped.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(os_error_kind(static_cast<std::uint32_t>(c.code)), c.kind);
    }
}

}  // namespace
}  // namespace pelk
