#include "common/error.h"

#include <gtest/gtest.h>

#include "common/os_error.h"
#include "common/result.h"

namespace pelk {
namespace {

// The lowest call's error, worded by the layer that knows the operation and the path: the kind
// and the code it decides by stay as they were, and the path is shown as display text.
TEST(Error, WordedOnAPathKeepsWhatCallersDecideBy) {
    Error low = make_error(ErrorKind::access, "Permission denied (os error 13)");
    low.os_code = 13;
    const Error worded = on_path(low, "read metadata {}: {}", "dir/\xFF.dll");
    EXPECT_EQ(worded.message, "read metadata dir/\xEF\xBF\xBD.dll: Permission denied (os error 13)");
    EXPECT_EQ(worded.operation, "read metadata");
    EXPECT_EQ(worded.path, "dir/\xFF.dll");
    EXPECT_EQ(worded.kind, ErrorKind::access);
    EXPECT_EQ(worded.os_code, 13u);
    EXPECT_EQ(worded.detail, low.detail);

    // A caller that names the thing otherwise words its own message from the same error.
    const Error named = with_message(worded, "read delta manifest metadata: " + worded.detail);
    EXPECT_EQ(named.message, "read delta manifest metadata: Permission denied (os error 13)");
    EXPECT_EQ(named.operation, worded.operation);
    EXPECT_EQ(named.kind, ErrorKind::access);
}

TEST(Error, AFailureInItsOwnWordsIsItsMessageUntilWorded) {
    const Result<void> failed = fail(ErrorKind::data, "bzip2: invalid data");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "bzip2: invalid data");
    EXPECT_EQ(failed.error().detail, "bzip2: invalid data");
    EXPECT_EQ(failed.error().os_code, 0u);
    EXPECT_TRUE(failed.error().operation.empty());
    EXPECT_EQ(operation_of("read directory entry {}: {}"), "read directory entry");
    EXPECT_EQ(operation_of("delta contains too many files"), "delta contains too many files");
}

// A system error code's own text is the message of the lowest call, and its kind one of the five
// that codes fall in.
TEST(OsError, CarriesTheCodeItsKindAndTheSystemsText) {
    const Error error = os_error(2);  // ENOENT; ERROR_FILE_NOT_FOUND on Windows
    EXPECT_EQ(error.os_code, 2u);
    EXPECT_EQ(error.kind, ErrorKind::not_found);
    EXPECT_TRUE(error.message.ends_with(" (os error 2)")) << error.message;
    EXPECT_EQ(error.detail, error.message);
}

}  // namespace
}  // namespace pelk
