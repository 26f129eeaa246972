// A forward-only cursor over the bytes of one JSON text: whitespace, strings, numbers, the
// three literals, and the message of every fault of form with its line and column. It knows
// nothing about what a manifest holds; the manifest reader decides what may come next and
// asks the cursor to read it. Nothing here recurses or looks behind the current byte, and it
// reads only inside the span it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "manifest/manifest_messages.h"

namespace pelk::json {

// peek_token's answer when the input has ended.
inline constexpr int END = -1;

// The faults of form, named as the messages header names them (json::EOF_IN_LIST, ...).
using namespace manifest_messages::json;

// A JSON number as the reader classifies it: a non-negative integer that fits 64 bits, a
// negative integer that fits 64 bits, or anything else (fraction, exponent, -0, more than
// 64 bits), which counts as floating point.
struct Number {
    enum class Kind { unsigned_integer, negative_integer, floating_point };
    Kind kind = Kind::unsigned_integer;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    double floating_value = 0.0;
};

// "integer `{}`" or "floating point `{}`": how a number is named in a message.
std::string describe_number(const Number& number);

class Cursor {
public:
    explicit Cursor(ByteView input) : data_(input.data()), size_(input.size()) {}

    // Skips whitespace and returns the next byte without consuming it, or END.
    [[nodiscard]] int peek_token();

    // Consumes the byte that peek_token returned.
    void advance() { ++pos_; }

    // Bytes consumed so far, and bytes not yet consumed.
    [[nodiscard]] std::size_t consumed() const { return pos_; }
    [[nodiscard]] std::size_t remaining() const { return size_ - pos_; }

    // `message` with " at line {} column {}" for the bytes consumed so far.
    [[nodiscard]] std::string message_here(std::string_view message) const;

    // The same, counting the next byte too (the offending one), or every byte at the end.
    [[nodiscard]] std::string message_through_next(std::string_view message) const;

    // Reads the string whose opening quote is the next byte into `out`, replacing its content.
    [[nodiscard]] Result<void> read_string(std::string& out);

    // Reads the string whose opening quote is the next byte; the view stays valid until the
    // next read from this cursor.
    [[nodiscard]] Result<std::string_view> read_transient_string();

    // Reads the number whose first byte ('-' or a digit) is the next byte.
    [[nodiscard]] Result<Number> read_number();

    // Reads the literal ("null", "true" or "false") whose first byte is the next byte.
    [[nodiscard]] Result<void> read_literal(std::string_view literal);

    // Reads the value that starts at the next byte (peek_token did not return END) only as far as needed to name it in an
    // "invalid type" message ("null", "boolean `true`", "string \"x\"", "sequence", ...);
    // arrays and objects are named by their opening bracket, which stays unread. A byte that
    // starts no value is a fault of form.
    [[nodiscard]] Result<std::string> read_unexpected_value();

private:
    [[nodiscard]] std::string message_at(std::size_t count, std::string_view message) const;
    [[nodiscard]] Result<std::string_view> scan_string(std::string& buffer);
    [[nodiscard]] std::size_t skip_plain_bytes(std::size_t at) const;
    [[nodiscard]] Result<void> skip_utf8_sequence();
    [[nodiscard]] Result<void> read_escape(std::string& out);
    [[nodiscard]] Result<void> read_unicode_escape(std::string& out);
    [[nodiscard]] Result<std::uint16_t> read_hex_escape();
    [[nodiscard]] Result<Number> floating_literal(std::size_t start, std::int64_t magnitude_exponent, bool negative);

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::string scratch_;
};

}  // namespace pelk::json
