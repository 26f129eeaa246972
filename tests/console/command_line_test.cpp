#include "console/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf16.h"

namespace pelk::console {
namespace {

std::vector<std::string> split_to_utf8(std::u16string_view line) {
    std::vector<std::string> out;
    for (const auto& argument : split_command_line(line)) out.push_back(utf16_to_generalized_utf8(argument));
    return out;
}

struct SplitCase {
    const char16_t* line;
    std::vector<std::string> expected;
};

TEST(SplitCommandLine, FollowsTheCRuntimeRules) {
    const std::vector<SplitCase> cases = {
        {u"", {}},
        {u"prog", {"prog"}},
        {u"prog a b", {"prog", "a", "b"}},
        {u"prog   a \t\tb  \t", {"prog", "a", "b"}},
        {u"prog\ta", {"prog", "a"}},
        {u"prog   ", {"prog"}},
        // The program name: quotes only group, backslashes are literal, a leading blank
        // leaves it empty.
        {u"\"C:\\Program Files\\app.exe\" a", {"C:\\Program Files\\app.exe", "a"}},
        {u"C:\\\"Program Files\"\\app.exe a", {"C:\\Program Files\\app.exe", "a"}},
        {u"C:\\dir\\\" a\"b c", {"C:\\dir\\ ab", "c"}},
        {u"\"\" a", {"", "a"}},
        {u"  a", {"", "a"}},
        // Quotes group and vanish; "" is an empty argument that still counts.
        {u"prog \"a b\" c", {"prog", "a b", "c"}},
        {u"prog a\"b c\"d", {"prog", "ab cd"}},
        {u"prog \"\" \"\"", {"prog", "", ""}},
        {u"prog \"\" a \"\"", {"prog", "", "a", ""}},
        {u"prog a\"\"b", {"prog", "ab"}},
        {u"prog \"a b", {"prog", "a b"}},
        {u"prog \"\t\"", {"prog", "\t"}},
        // Two double quotes inside quotes: one literal quote, still quoted.
        {u"prog \"a\"\"b\"", {"prog", "a\"b"}},
        {u"prog \"a\"\" b\" c", {"prog", "a\" b", "c"}},
        {u"prog \"\"\"\"", {"prog", "\""}},
        {u"prog \"\"\"", {"prog", "\""}},
        // Backslashes: 2n before a quote give n and the quote groups; 2n+1 give n and a
        // literal quote; anywhere else they are literal.
        {u"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
        {u"prog a\\\\\\\\\"b c\"", {"prog", "a\\\\b c"}},
        {u"prog a\\\"b", {"prog", "a\"b"}},
        {u"prog a\\\\\\\"b c", {"prog", "a\\\"b", "c"}},
        {u"prog \\\"a\\\"", {"prog", "\"a\""}},
        {u"prog a\\\\b\\c\\", {"prog", "a\\\\b\\c\\"}},
        {u"prog \"C:\\dir\\\\\" b", {"prog", "C:\\dir\\", "b"}},
        {u"prog \"C:\\dir\\\" b", {"prog", "C:\\dir\" b"}},
        {u"prog \\\\", {"prog", "\\\\"}},
        // Text outside ASCII passes through as it is.
        {u"prog \u00fcber \U0001F600", {"prog", "\u00fcber", "\U0001F600"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16_to_generalized_utf8(c.line));
        EXPECT_EQ(split_to_utf8(c.line), c.expected);
    }
}

TEST(ArgumentsAsUtf8, ConvertsEveryArgumentAndRefusesAnUnpairedSurrogate) {
    const auto valid = arguments_as_utf8({u"prog", u"\u00e9", u"\U0001F600", u""});
    ASSERT_TRUE(valid.has_value()) << valid.error().message;
    EXPECT_EQ(*valid, (std::vector<std::string>{"prog", "\u00e9", "\U0001F600", ""}));

    const std::u16string lone_high = std::u16string(u"a") + char16_t(0xD83D) + u"b";
    const auto refused = arguments_as_utf8({u"prog", u"apply", lone_high});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "command-line argument 2 is not valid UTF-16: a\uFFFDb");

    const std::u16string lone_low(1, char16_t(0xDC00));
    EXPECT_EQ(arguments_as_utf8({lone_low}).error().message, "command-line argument 0 is not valid UTF-16: \uFFFD");
}

}  // namespace
}  // namespace pelk::console
