/*
 * Checks the shape of the Windows error texts, a message followed by the code in parentheses, and
 * the text used when the system has no message.
 */
#include "common/windows_error.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace pelk {
namespace {

// The texts themselves differ between Windows versions and Wine; their shape does not.
TEST(WindowsErrorText, IsTheSystemMessageWithoutTrailingWhiteSpaceThenTheCode) {
    for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_ALREADY_EXISTS}) {
        const std::string text = windows_error_text(code);
        const std::string suffix = " (os error " + std::to_string(code) + ")";
        SCOPED_TRACE(text);
        // Strictly greater, so the message is not empty and back() below has a character to read.
        ASSERT_GT(text.size(), suffix.size());
        EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
        const std::string message = text.substr(0, text.size() - suffix.size());
        // isspace is undefined for negative values, which a plain char above 0x7F could give.
        EXPECT_FALSE(isspace(static_cast<unsigned char>(message.back())));
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos);
    }
}

TEST(WindowsErrorText, CodeWithoutMessageNamesTheLookupError) {
    // In decimal this is 536936447, the number the expected text shows twice.
    constexpr DWORD unknown = 0x2000FFFF;  // customer bit set: never in the system table
    EXPECT_EQ(windows_error_text(unknown),
              "OS Error 536936447 (FormatMessageW() returned error 317) (os error 536936447)");
}

TEST(WindowsErrorText, LastErrorIsTheCallingThreadsError) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(last_windows_error_text(), windows_error_text(ERROR_PATH_NOT_FOUND));
}

}  // namespace
}  // namespace pelk
