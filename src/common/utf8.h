// The UTF-8 rules that every reader and writer of text in the tool shares: which bytes may
// follow a lead byte, how a code point is written, and where a C1 control character stands.
// Kept in one place so that the manifest reader, the path rules and the UTF-16 conversions
// agree on what well-formed UTF-8 is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelk {

// What a lead byte of 0x80 or above allows in well-formed UTF-8: the sequence's length and the
// range of its second byte (narrower than 0x80-0xBF where that range would let in an overlong
// form, a surrogate or a code point above U+10FFFF). Length 0 for a byte that leads nothing.
struct Utf8Lead {
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

[[nodiscard]] constexpr Utf8Lead utf8_lead(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead >= 0xE0 && lead <= 0xEF)
        return {3, static_cast<unsigned char>(lead == 0xE0 ? 0xA0 : 0x80), static_cast<unsigned char>(lead == 0xED ? 0x9F : 0xBF)};
    if (lead >= 0xF0 && lead <= 0xF4)
        return {4, static_cast<unsigned char>(lead == 0xF0 ? 0x90 : 0x80), static_cast<unsigned char>(lead == 0xF4 ? 0x8F : 0xBF)};
    return {};
}

[[nodiscard]] constexpr bool is_continuation_byte(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// The length of the well-formed UTF-8 sequence that starts at text[i], or 0 when none does.
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// Appends the one- to four-byte sequence of `code_point` (at most U+10FFFF). A surrogate code
// point is written as its own three-byte sequence, which is not valid UTF-8; the UTF-16
// conversions rely on that to carry an unpaired surrogate through.
void append_utf8(std::string& out, char32_t code_point);

// True when a C1 control character (U+0080 to U+009F, the two bytes C2 80 to C2 9F) starts at
// text[i]. 0xC2 is never a continuation byte, so the pair is recognised without decoding the
// text before it.
[[nodiscard]] bool is_c1_control_at(std::string_view text, std::size_t i);

}  // namespace pelk
