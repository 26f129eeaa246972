#include "manifest/json_cursor.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "common/format.h"
#include "common/utf8.h"

namespace pelk::json {
namespace {

// Every fault of the text is one of form.
[[nodiscard]] std::unexpected<Error> refuse(std::string message) {
    return fail(ErrorKind::format, std::move(message));
}

constexpr std::uint64_t EVERY_BYTE_ONE = 0x0101010101010101ULL;
constexpr std::uint64_t EVERY_BYTE_HIGH_BIT = 0x8080808080808080ULL;

bool is_digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

bool is_whitespace(std::uint8_t byte) { return byte == ' ' || byte == '\n' || byte == '\t' || byte == '\r'; }

// A byte that a string's fast scan can pass over: printable ASCII other than " and \.
bool is_plain(std::uint8_t byte) { return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\'; }

// The high bit of every byte of `word` that is zero. Only the lowest marked byte is certain
// (a borrow can mark bytes above it), which is all the scan needs.
std::uint64_t zero_bytes(std::uint64_t word) { return (word - EVERY_BYTE_ONE) & ~word & EVERY_BYTE_HIGH_BIT; }

// Marks every byte of `word` that is not plain; as above, the lowest mark is exact.
std::uint64_t non_plain_bytes(std::uint64_t word) {
    const std::uint64_t quote = zero_bytes(word ^ (EVERY_BYTE_ONE * '"'));
    const std::uint64_t backslash = zero_bytes(word ^ (EVERY_BYTE_ONE * '\\'));
    const std::uint64_t control = (word - EVERY_BYTE_ONE * 0x20) & ~word & EVERY_BYTE_HIGH_BIT;
    return quote | backslash | control | (word & EVERY_BYTE_HIGH_BIT);
}

int hex_value(std::uint8_t byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

// The shortest text that reads back as `value`: plain decimal with at least one digit after
// the point while the value has at most 16 integer digits and no more than four zeros after
// the point, otherwise a mantissa and "e" with the decimal exponent (1e300, 1.5e-7).
std::string floating_text(double value) {
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const bool negative = text.front() == '-';
    const std::size_t e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e))
        if (c >= '0' && c <= '9') digits.push_back(c);
    int exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);

    const auto length = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point
    const auto count = [](int n) { return static_cast<std::size_t>(n); };
    std::string out = negative ? "-" : "";
    if (point >= length && point <= 16) {
        out.append(digits).append(count(point - length), '0').append(".0");
    } else if (point > 0 && point <= 16) {
        out.append(digits, 0, count(point)).append(".").append(digits, count(point));
    } else if (point > -5 && point <= 0) {
        out.append("0.").append(count(-point), '0').append(digits);
    } else {
        out.append(digits, 0, 1);
        if (length > 1) out.append(".").append(digits, 1);
        out.append("e").append(std::to_string(exponent));
    }
    return out;
}

// The text between double quotes with backslash escapes for the quote, the backslash and
// every control character, as a message shows a string that was found where none belongs.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        switch (byte) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\0': out += "\\0"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            default: break;
        }
        std::uint32_t control = 0x100;  // none
        if (byte < 0x20 || byte == 0x7F) control = byte;
        if (is_c1_control_at(text, i)) control = static_cast<std::uint8_t>(text[++i]);
        if (control == 0x100) {
            out.push_back(static_cast<char>(byte));
            continue;
        }
        char hex[8];
        const auto end = std::to_chars(hex, hex + sizeof hex, control, 16).ptr;
        out += "\\u{" + std::string(hex, end) + "}";
    }
    return out + "\"";
}

}  // namespace

std::string describe_number(const Number& number) {
    switch (number.kind) {
        case Number::Kind::unsigned_integer: return format(INTEGER, number.unsigned_value);
        case Number::Kind::negative_integer: return format(INTEGER, number.negative_value);
        case Number::Kind::floating_point: break;
    }
    return format(FLOATING_POINT, floating_text(number.floating_value));
}

int Cursor::peek_token() {
    while (pos_ < size_ && is_whitespace(data_[pos_])) ++pos_;
    return pos_ < size_ ? data_[pos_] : END;
}

std::string Cursor::message_here(std::string_view message) const { return message_at(pos_, message); }

std::string Cursor::message_through_next(std::string_view message) const {
    return message_at(std::min(pos_ + 1, size_), message);
}

// The line is 1 plus the line feeds among the first `count` bytes; the column counts the
// bytes after the last of them, so a fault right after a line feed is in column 0.
std::string Cursor::message_at(std::size_t count, std::string_view message) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (data_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return format(manifest_messages::AT_POSITION, message, line, count - line_start);
}

Result<void> Cursor::read_string(std::string& out) {
    PELK_ASSIGN_OR_RETURN(const std::string_view text, scan_string(out));
    if (text.data() != out.data()) out.assign(text);
    return {};
}

Result<std::string_view> Cursor::read_transient_string() { return scan_string(scratch_); }

// The string's bytes are checked as they are passed: a raw control byte, an invalid UTF-8
// sequence or a bad escape is reported at the byte where it becomes certain. Text without
// escapes is returned as a view into the input; the first escape switches to `buffer`.
Result<std::string_view> Cursor::scan_string(std::string& buffer) {
    ++pos_;  // the opening quote
    std::size_t run = pos_;  // first byte not yet copied to `buffer`
    bool buffered = false;
    while (true) {
        pos_ = skip_plain_bytes(pos_);
        if (pos_ == size_) return refuse(message_here(EOF_IN_STRING));
        const std::uint8_t byte = data_[pos_];
        if (byte == '"') {
            const auto tail = std::string_view(reinterpret_cast<const char*>(data_ + run), pos_ - run);
            ++pos_;
            if (!buffered) return tail;
            buffer.append(tail);
            return std::string_view(buffer);
        }
        if (byte >= 0x80) {
            PELK_TRY(skip_utf8_sequence());
            continue;
        }
        if (byte == '\\') {
            if (!buffered) buffer.clear();
            buffered = true;
            buffer.append(reinterpret_cast<const char*>(data_ + run), pos_ - run);
            ++pos_;
            PELK_TRY(read_escape(buffer));
            run = pos_;
            continue;
        }
        ++pos_;
        return refuse(message_here(CONTROL_CHARACTER));
    }
}

// The first position at or after `at` that holds a byte that is not plain, or the end. Eight
// bytes are tested at a time where the byte order allows it: manifests are mostly string
// bytes, so this loop decides the reader's speed.
std::size_t Cursor::skip_plain_bytes(std::size_t at) const {
    if constexpr (std::endian::native == std::endian::little) {
        while (size_ - at >= sizeof(std::uint64_t)) {
            std::uint64_t word;
            std::memcpy(&word, data_ + at, sizeof word);
            const std::uint64_t marks = non_plain_bytes(word);
            if (marks != 0) return at + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
            at += sizeof word;
        }
    }
    while (at < size_ && is_plain(data_[at])) ++at;
    return at;
}

// Passes one multi-byte UTF-8 sequence starting at pos_ (lead byte 0x80 or above). Overlong
// forms, surrogates and code points above U+10FFFF are refused at the byte that shows them.
Result<void> Cursor::skip_utf8_sequence() {
    const Utf8Lead lead = utf8_lead(data_[pos_]);
    if (lead.length == 0) {
        ++pos_;
        return refuse(message_here(INVALID_CODE_POINT));
    }
    for (std::size_t k = 1; k < lead.length; ++k) {
        if (pos_ + k == size_) {
            pos_ = size_;
            return refuse(message_here(EOF_IN_STRING));
        }
        const std::uint8_t byte = data_[pos_ + k];
        const bool fits = k == 1 ? (byte >= lead.low && byte <= lead.high) : is_continuation_byte(byte);
        if (!fits) {
            pos_ += k + 1;
            return refuse(message_here(INVALID_CODE_POINT));
        }
    }
    pos_ += lead.length;
    return {};
}

// After the backslash.
Result<void> Cursor::read_escape(std::string& out) {
    if (pos_ == size_) return refuse(message_here(EOF_IN_STRING));
    switch (data_[pos_++]) {
        case '"': out.push_back('"'); return {};
        case '\\': out.push_back('\\'); return {};
        case '/': out.push_back('/'); return {};
        case 'b': out.push_back('\b'); return {};
        case 'f': out.push_back('\f'); return {};
        case 'n': out.push_back('\n'); return {};
        case 'r': out.push_back('\r'); return {};
        case 't': out.push_back('\t'); return {};
        case 'u': return read_unicode_escape(out);
        default: return refuse(message_here(INVALID_ESCAPE));
    }
}

// After "\u": one code unit, or a high surrogate that must be followed by "\u" and a low one.
Result<void> Cursor::read_unicode_escape(std::string& out) {
    PELK_ASSIGN_OR_RETURN(const std::uint16_t unit, read_hex_escape());
    if (unit >= 0xDC00 && unit <= 0xDFFF) return refuse(message_here(LONE_SURROGATE));
    if (unit < 0xD800 || unit > 0xDBFF) {
        append_utf8(out, unit);
        return {};
    }
    for (const char expected : {'\\', 'u'}) {
        if (pos_ == size_) return refuse(message_here(EOF_IN_STRING));
        if (data_[pos_++] != expected) return refuse(message_here(UNEXPECTED_END_OF_HEX_ESCAPE));
    }
    PELK_ASSIGN_OR_RETURN(const std::uint16_t low, read_hex_escape());
    if (low < 0xDC00 || low > 0xDFFF) return refuse(message_here(LONE_SURROGATE));
    append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
    return {};
}

// Four hexadecimal digits; an input that ends within them ends inside the string.
Result<std::uint16_t> Cursor::read_hex_escape() {
    if (size_ - pos_ < 4) {
        pos_ = size_;
        return refuse(message_here(EOF_IN_STRING));
    }
    std::uint16_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_value(data_[pos_++]);
        if (digit < 0) return refuse(message_here(INVALID_ESCAPE));
        unit = static_cast<std::uint16_t>((unit << 4) | digit);
    }
    return unit;
}

// The grammar is JSON's. An integer part beyond 64 bits, a fraction, an exponent and -0 make
// the number floating point. An exponent beyond 32 bits is not read further: with a nonzero
// mantissa and a positive sign it is out of range at once, otherwise the value is zero.
Result<Number> Cursor::read_number() {
    const std::size_t start = pos_;
    const bool negative = data_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ == size_) return refuse(message_here(EOF_IN_VALUE));
    const std::uint8_t first = data_[pos_++];
    if (!is_digit(first)) return refuse(message_here(INVALID_NUMBER));
    if (first == '0' && pos_ < size_ && is_digit(data_[pos_])) return refuse(message_through_next(INVALID_NUMBER));

    std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
    bool beyond_64_bits = false;
    bool nonzero = first != '0';
    std::int64_t magnitude_exponent = nonzero ? 0 : -1;  // decimal exponent of the leading digit
    while (pos_ < size_ && is_digit(data_[pos_])) {
        const unsigned digit = data_[pos_++] - '0';
        ++magnitude_exponent;
        if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) beyond_64_bits = true;
        if (!beyond_64_bits) significand = significand * 10 + digit;
    }
    bool floating = beyond_64_bits;

    if (pos_ < size_ && data_[pos_] == '.') {
        ++pos_;
        const std::size_t fraction_start = pos_;
        while (pos_ < size_ && is_digit(data_[pos_])) {
            if (data_[pos_] != '0') {
                nonzero = true;
            } else if (!nonzero) {
                --magnitude_exponent;
            }
            ++pos_;
        }
        if (pos_ == fraction_start) return refuse(message_through_next(pos_ == size_ ? EOF_IN_VALUE : INVALID_NUMBER));
        floating = true;
    }

    if (pos_ < size_ && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
        ++pos_;
        const bool exponent_negative = pos_ < size_ && data_[pos_] == '-';
        if (pos_ < size_ && (data_[pos_] == '+' || data_[pos_] == '-')) ++pos_;
        if (pos_ == size_) return refuse(message_here(EOF_IN_VALUE));
        if (!is_digit(data_[pos_++])) return refuse(message_here(INVALID_NUMBER));
        std::int32_t exponent = data_[pos_ - 1] - '0';
        while (pos_ < size_ && is_digit(data_[pos_])) {
            const int digit = data_[pos_++] - '0';
            if (exponent > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
                if (nonzero && !exponent_negative) return refuse(message_here(NUMBER_OUT_OF_RANGE));
                while (pos_ < size_ && is_digit(data_[pos_])) ++pos_;
                return Number{.kind = Number::Kind::floating_point, .floating_value = negative ? -0.0 : 0.0};
            }
            exponent = exponent * 10 + digit;
        }
        magnitude_exponent += exponent_negative ? -exponent : exponent;
        floating = true;
    }

    if (floating) return floating_literal(start, magnitude_exponent, negative);
    if (!negative) return Number{.kind = Number::Kind::unsigned_integer, .unsigned_value = significand};
    if (significand == 0) return Number{.kind = Number::Kind::floating_point, .floating_value = -0.0};
    if (significand <= std::uint64_t{1} << 63)
        return Number{.kind = Number::Kind::negative_integer, .negative_value = static_cast<std::int64_t>(0 - significand)};
    return Number{.kind = Number::Kind::floating_point, .floating_value = -static_cast<double>(significand)};
}

// The value of the literal from `start` to pos_. Beyond the double range it is an error when
// its magnitude is large and zero when it is tiny.
Result<Number> Cursor::floating_literal(std::size_t start, std::int64_t magnitude_exponent, bool negative) {
    const auto* first = reinterpret_cast<const char*>(data_ + start);
    const auto* last = reinterpret_cast<const char*>(data_ + pos_);
    double value = 0;
    const auto parsed = std::from_chars(first, last, value);
    if (parsed.ec == std::errc::result_out_of_range) {
        if (magnitude_exponent > 0) return refuse(message_here(NUMBER_OUT_OF_RANGE));
        value = negative ? -0.0 : 0.0;
    }
    return Number{.kind = Number::Kind::floating_point, .floating_value = value};
}

Result<void> Cursor::read_literal(std::string_view literal) {
    ++pos_;  // the first letter, which the caller has seen
    for (const char expected : literal.substr(1)) {
        if (pos_ == size_) return refuse(message_here(EOF_IN_VALUE));
        if (data_[pos_++] != static_cast<std::uint8_t>(expected)) return refuse(message_here(EXPECTED_IDENT));
    }
    return {};
}

Result<std::string> Cursor::read_unexpected_value() {
    const std::uint8_t next = data_[pos_];
    switch (next) {
        case 'n': PELK_TRY(read_literal("null")); return std::string("null");
        case 't': PELK_TRY(read_literal("true")); return std::string("boolean `true`");
        case 'f': PELK_TRY(read_literal("false")); return std::string("boolean `false`");
        case '[': return std::string("sequence");
        case '{': return std::string("map");
        case '"': {
            PELK_ASSIGN_OR_RETURN(const std::string_view text, read_transient_string());
            return "string " + quoted(text);
        }
        default: break;
    }
    if (next != '-' && !is_digit(next)) return refuse(message_through_next(EXPECTED_VALUE));
    PELK_ASSIGN_OR_RETURN(const Number number, read_number());
    return describe_number(number);
}

}  // namespace pelk::json
