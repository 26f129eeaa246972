/*
 * Measures, validates and writes UTF-8 sequences. Validation steps from one sequence to the next
 * by the measured length, and a length of 0 ends it. Writing picks the byte count from the code
 * point's size alone and checks nothing else.
 */
#include "common/utf8.h"

namespace pelk {

std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    if (byte(i) < 0x80) return 1;
    const Utf8Lead lead = utf8_lead(byte(i));
    // Tested before the second byte is read: a lone 0xE2 at the end needs three bytes and has one.
    if (lead.length == 0 || text.size() - i < lead.length) return 0;
    if (byte(i + 1) < lead.low || byte(i + 1) > lead.high) return 0;
    // Starts at 2 because the second byte has already met its own, sometimes narrower, range.
    for (std::size_t k = 2; k < lead.length; ++k)
        if (!is_continuation_byte(byte(i + k))) return 0;
    return lead.length;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_sequence_length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void append_utf8(std::string& out, char32_t code_point) {
    const auto put = [&](char32_t bits) { out += static_cast<char>(bits); };
    if (code_point < 0x80) {
        put(code_point);
    } else if (code_point < 0x800) {
        put(0xC0 | (code_point >> 6));
        put(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        // U+20AC is split into 4, 6 and 6 bits: E2 82 AC.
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

bool is_c1_control_at(std::string_view text, std::size_t i) {
    if (static_cast<unsigned char>(text[i]) != 0xC2 || i + 1 >= text.size()) return false;
    const auto next = static_cast<unsigned char>(text[i + 1]);
    return next >= 0x80 && next <= 0x9F;
}

}  // namespace pelk
