#include "tree/letter_case.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "common/under_wine.h"
#include "common/utf16.h"

namespace pelk {
namespace {

// The same table on every platform: Linux must judge names as Windows will.
TEST(CompareIgnoringCase, NamesWindowsTakesForOneFile) {
    struct Case {
        std::string a, b;  // UTF-8
        bool same;
        bool wine_differs = false;  // Wine's upper-case table leaves the title-case letters alone
    };
    const std::vector<Case> cases = {
        {"readme.txt", "README.TXT", true},
        {"Lib", "lib", true},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true},     // été / ÉTÉ
        {"\xC7\x85", "\xC7\x84", true, true},                 // ǅ / Ǆ (title case)
        {"\xC7\x86", "\xC7\x84", true},                       // ǆ / Ǆ
        {"\xD0\xB6", "\xD0\x96", true},                       // ж / Ж
        {"\xCE\xB1\xCE\xB2", "\xCE\x91\xCE\x92", true},       // αβ / ΑΒ
        {"\xC3\x9F", "SS", false},                            // ß is not SS
        {"\xC3\x9F", "ss", false},
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false},      // Deseret letters beyond the BMP
        {"a", "b", false},
        {"a", "a ", false},
        {"", "", true},
        {"1.0", "1.0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        if (c.wine_differs && pelk::testing::running_under_wine()) {
            std::cout << "[ SKIPPED  ] under Wine: " << c.a << " / " << c.b << "\n";
            continue;
        }
        const std::u16string a = generalized_utf8_to_utf16(c.a);
        const std::u16string b = generalized_utf8_to_utf16(c.b);
        EXPECT_EQ(compare_ignoring_case(a, b) == 0, c.same);
        EXPECT_EQ(compare_ignoring_case(b, a) == 0, c.same);
    }
}

TEST(CompareIgnoringCase, OrdersByTheUpperCasedUnits) {
    EXPECT_LT(compare_ignoring_case(u"a", u"B"), 0);
    EXPECT_GT(compare_ignoring_case(u"b", u"A"), 0);
    EXPECT_LT(compare_ignoring_case(u"ab", u"ABC"), 0);
    EXPECT_GT(compare_ignoring_case(u"ABC", u"ab"), 0);
    // "_" (0x5F) lies between the upper-case (0x41-0x5A) and lower-case letters: upper-casing
    // first puts it after every letter.
    EXPECT_GT(compare_ignoring_case(u"_", u"z"), 0);
}

}  // namespace
}  // namespace pelk
