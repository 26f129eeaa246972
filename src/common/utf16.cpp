#include "common/utf16.h"

namespace pelk {
namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void append_utf8(std::string& out, char32_t code_point) {
    const auto put = [&](char32_t bits) { out += static_cast<char>(bits); };
    if (code_point < 0x80) {
        put(code_point);
    } else if (code_point < 0x800) {
        put(0xC0 | (code_point >> 6));
        put(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        put(0xE0 | (code_point >> 12));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    } else {
        put(0xF0 | (code_point >> 18));
        put(0x80 | ((code_point >> 12) & 0x3F));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    }
}

void append_utf16(std::u16string& out, char32_t code_point) {
    if (code_point < 0x10000) {
        out += static_cast<char16_t>(code_point);
        return;
    }
    code_point -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (code_point >> 10));
    out += static_cast<char16_t>(0xDC00 | (code_point & 0x3FF));
}

// Walks the text code point by code point; a lone surrogate comes out as itself.
template <typename Visit>
void for_each_code_point(std::u16string_view text, Visit visit) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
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
    const auto byte = [&](std::size_t k) -> char32_t { return static_cast<unsigned char>(text[k]); };
    const char32_t lead = byte(i);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code_point = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code_point = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code_point = lead & 0x07, minimum = 0x10000;
    } else {
        return {};
    }
    if (text.size() - i < length) return {};
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {};
        code_point = (code_point << 6) | (byte(i + k) & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF) return {};
    return {code_point, length};
}

}  // namespace

Result<std::string> utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    bool valid = true;
    for_each_code_point(text, [&](char32_t code_point) {
        if (is_high_surrogate(code_point) || is_low_surrogate(code_point)) valid = false;
        append_utf8(out, code_point);
    });
    if (!valid) return fail("unpaired UTF-16 surrogate");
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
            ++i;
        } else {
            append_utf16(out, decoded.code_point);
            i += decoded.length;
        }
    }
    return out;
}

}  // namespace pelk
