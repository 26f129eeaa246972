/*
 * Exercises the conversions between UTF-16 and UTF-8 around unpaired surrogates and malformed
 * bytes. The generalized form must carry lone surrogates there and back unchanged, the strict form
 * must refuse them, and the lossy form must replace them. Results are compared as hex where the
 * bytes may not be valid UTF-8.
 */
#include "common/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf8.h"

namespace pelk {
namespace {

std::string hex(std::string_view bytes) {
    std::string out;
    // The bytes are read as unsigned because a negative char, shifted right, would index before
    // the digit table.
    for (const unsigned char b : bytes) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
    return out;
}

struct Utf16Case {
    std::u16string text;
    std::string generalized_hex;  // utf16_to_generalized_utf8, as hex
    bool valid;                   // whether utf16_to_utf8 accepts it
};

TEST(Utf16, ConvertsEveryLengthAndKeepsUnpairedSurrogatesInGeneralizedForm) {
    // In the row with two high surrogates, the first D83D has no partner and becomes eda0bd alone,
    // while the second joins DE00 as U+1F600, f09f9880.
    const std::vector<Utf16Case> cases = {
        {u"", "", true},
        {u"a/B~", "612f427e", true},
        {u"\u00e9\u07ff", "c3a9dfbf", true},
        {u"\u0800\uffff", "e0a080efbfbf", true},
        {u"\U0001F600\U0010FFFF", "f09f9880f48fbfbf", true},
        {std::u16string{char16_t(0xD800)}, "eda080", false},
        {std::u16string{char16_t(0xDFFF)}, "edbfbf", false},
        {std::u16string{u'x', char16_t(0xDBFF), u'y'}, "78edafbf79", false},
        {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, "eda0bdf09f9880", false},
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "edb880eda0bd", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.generalized_hex);
        const std::string generalized = utf16_to_generalized_utf8(c.text);
        EXPECT_EQ(hex(generalized), c.generalized_hex);
        EXPECT_EQ(generalized_utf8_to_utf16(generalized), c.text);
        EXPECT_EQ(is_valid_utf8(generalized), c.valid);
        // Strict conversion must succeed for exactly the texts whose generalized form is valid
        // UTF-8.
        const auto strict = utf16_to_utf8(c.text);
        EXPECT_EQ(strict.has_value(), c.valid);
        EXPECT_EQ(strict.value_or(strict.error().message), c.valid ? generalized : "unpaired UTF-16 surrogate");
    }
}

TEST(Utf16, LossyFormShowsOneReplacementCharacterPerUnpairedSurrogate) {
    const std::u16string text{u'a', char16_t(0xD800), char16_t(0xDC01), u'b', char16_t(0xDC01), char16_t(0xD800)};
    // D800 followed by DC01 is a pair, 0x10000 + 0 + 1 = U+10001; the same units in reverse order
    // are two lone surrogates.
    EXPECT_EQ(utf16_to_utf8_lossy(text), "a\U00010001b\uFFFD\uFFFD");
}

TEST(Utf16, BytesThatBeginNoSequenceBecomeReplacementCharacters) {
    // Replacement goes byte by byte, not once per broken sequence: the truncated e2 82 yields two
    // U+FFFD.
    const std::vector<std::pair<std::string, std::u16string>> cases = {
        {"\xff", u"\uFFFD"},
        {"a\x80z", u"a\uFFFDz"},
        {"\xc0\xaf", u"\uFFFD\uFFFD"},          // overlong "/"
        {"\xe0\x80\xaf", u"\uFFFD\uFFFD\uFFFD"},  // overlong "/"
        {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xe2\x82", u"\uFFFD\uFFFD"},          // cut short
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(hex(bytes));
        EXPECT_EQ(generalized_utf8_to_utf16(bytes), expected);
    }
}

}  // namespace
}  // namespace pelk
