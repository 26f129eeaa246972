/*
 * Checks two things for each Windows error code in a table: the kind os_error_kind sorts it into,
 * and that os_error words its message exactly as windows_error_text does.
 */
#include "common/os_error.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "common/windows_error.h"

namespace pelk {
namespace {

// What a caller may decide by: nothing there, refused, held, full, or anything else.
TEST(OsErrorKind, SortsWindowsCodesIntoTheKindsCallersDecideBy) {
    // An existing target or a non-empty directory is plain io, so callers cannot tell these apart
    // from a write fault by kind alone.
    const struct {
        DWORD code;
        ErrorKind kind;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, ErrorKind::not_found},   {ERROR_PATH_NOT_FOUND, ErrorKind::not_found},
        {ERROR_DIRECTORY, ErrorKind::not_found},        {ERROR_INVALID_DRIVE, ErrorKind::not_found},
        {ERROR_BAD_NETPATH, ErrorKind::not_found},      {ERROR_BAD_NET_NAME, ErrorKind::not_found},
        {ERROR_ACCESS_DENIED, ErrorKind::access},
        {ERROR_SHARING_VIOLATION, ErrorKind::held},     {ERROR_LOCK_VIOLATION, ErrorKind::held},
        {ERROR_DISK_FULL, ErrorKind::no_space},         {ERROR_HANDLE_DISK_FULL, ErrorKind::no_space},
        {ERROR_WRITE_FAULT, ErrorKind::io},             {ERROR_ALREADY_EXISTS, ErrorKind::io},
        {ERROR_DIR_NOT_EMPTY, ErrorKind::io},           {ERROR_INVALID_NAME, ErrorKind::io},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(os_error_kind(c.code), c.kind);
        // Comparing with text fetched at run time, rather than a literal, keeps the test
        // independent of the system's wording.
        EXPECT_EQ(os_error(c.code).message, windows_error_text(c.code));
    }
}

}  // namespace
}  // namespace pelk
