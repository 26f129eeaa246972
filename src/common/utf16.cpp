/*
 * Converts between UTF-16 and UTF-8 by way of single code points. The three conversions from
 * UTF-16 share one walker, which joins surrogate pairs, and differ only in what they do with a
 * surrogate left over: reject the text, replace it or write it as it is. The way back decodes one
 * sequence at a time and re-encodes it, splitting code points above U+FFFF into pairs.
 */
#include "common/utf16.h"

#include "common/common_messages.h"
#include "common/utf8.h"

namespace pelk {
namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void append_utf16(std::u16string& out, char32_t code_point) {
    if (code_point < 0x10000) {
        out += static_cast<char16_t>(code_point);
        return;
    }
    // U+1F600 leaves 0xF600: its top bits, 0x3D, give 0xD83D and its low ten bits, 0x200, give
    // 0xDE00.
    code_point -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (code_point >> 10));
    out += static_cast<char16_t>(0xDC00 | (code_point & 0x3FF));
}

// Walks the text code point by code point; a lone surrogate comes out as itself.
template <typename Visit>
void for_each_code_point(std::u16string_view text, Visit visit) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        // The bound is checked before text[i + 1] is read, so a high surrogate at the very end
        // counts as lone.
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            visit(0x10000 + ((unit - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else {
            visit(unit);
        }
    }
}

// The code point of the generalized UTF-8 sequence at text[i] and its length; length 0 when
// no well-formed sequence (surrogates allowed) starts there.
struct Decoded {
    char32_t code_point = 0;
    std::size_t length = 0;
};

Decoded decode_generalized_utf8(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return {lead, 1};
    Utf8Lead rule = utf8_lead(lead);
    if (lead == 0xED) rule.high = 0xBF;  // the generalized form: surrogates are allowed
    // Must come before the reads below: it ensures that every byte the lead calls for is there.
    if (rule.length == 0 || text.size() - i < rule.length) return {};
    if (byte(i + 1) < rule.low || byte(i + 1) > rule.high) return {};
    // Keeps the lead's payload bits: for length 3 the mask is 0x0F, so E2 82 AC gives 2, then
    // 0x82, then 0x20AC.
    char32_t code_point = lead & (0x7Fu >> rule.length);
    for (std::size_t k = 1; k < rule.length; ++k) {
        if (!is_continuation_byte(byte(i + k))) return {};
        code_point = (code_point << 6) | (byte(i + k) & 0x3Fu);
    }
    return {code_point, rule.length};
}

}  // namespace

Result<std::string> utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    bool valid = true;
    for_each_code_point(text, [&](char32_t code_point) {
        // Pairs arrive joined, so a surrogate seen here is unpaired; the walk goes on, but its
        // output is then discarded.
        if (is_high_surrogate(code_point) || is_low_surrogate(code_point)) valid = false;
        append_utf8(out, code_point);
    });
    if (!valid) return fail(ErrorKind::format, std::string(common_messages::UNPAIRED_SURROGATE));
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_code_point(text, [&](char32_t code_point) {
        const bool lone = is_high_surrogate(code_point) || is_low_surrogate(code_point);
        append_utf8(out, lone ? REPLACEMENT_CHARACTER : code_point);
    });
    return out;
}

std::string utf16_to_generalized_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_code_point(text, [&](char32_t code_point) { append_utf8(out, code_point); });
    return out;
}

std::u16string generalized_utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded decoded = decode_generalized_utf8(text, i);
        if (decoded.length == 0) {
            out += static_cast<char16_t>(REPLACEMENT_CHARACTER);
            // Skips one byte only, so a valid sequence right after it is still found.
            ++i;
        } else {
            append_utf16(out, decoded.code_point);
            i += decoded.length;
        }
    }
    return out;
}

}  // namespace pelk
