// The manifest reader is written here instead of being taken from a JSON library, for three
// reasons. Callers tell failures apart only by the message text and its position, and no
// library produces these messages. An unknown or duplicate key must be refused as soon as it
// is read, before its value is looked at, which a library that parses a document first cannot
// do. And the input comes from outside, so the reader follows the schema in one pass over the
// bytes, fills the records directly, never builds a document tree and never goes deeper than
// the schema's four levels (manifest, `files`, entry, the object form of an action).
#include "manifest/manifest_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "common/format.h"
#include "manifest/json_cursor.h"

namespace pelk {
namespace {

using json::Cursor;

// Every fault of the text is one of form.
[[nodiscard]] std::unexpected<Error> refuse(std::string message) {
    return fail(ErrorKind::format, std::move(message));
}

// How one member of a record is read. Records come as an object of named members or as an
// array of the members in declaration order; both forms use the same rules.
template <typename Record>
struct FieldRule {
    std::string_view name;
    bool required;
    Result<void> (*read)(Cursor&, Record&);
};

template <typename Record, std::size_t N>
struct RecordRule {
    std::string_view name;
    std::array<FieldRule<Record>, N> fields;
};

constexpr std::array<FileAction, 4> ACTIONS = {FileAction::keep, FileAction::patch, FileAction::replace,
                                               FileAction::delete_};

// "one of `a`, `b`, `c`": the names that were allowed where something else was found.
template <typename Range, typename Name>
std::string one_of(const Range& items, Name name) {
    std::string list = "one of ";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) list += ", ";
        list += format("`{}`", name(items[i]));
    }
    return list;
}

std::string invalid_type(const Cursor& cursor, std::string_view found, std::string_view expected) {
    return cursor.message_here(format(json::INVALID_TYPE, found, expected));
}

// The message for a value of the wrong kind at the next byte, read as far as needed to name it.
std::string refuse_type(Cursor& cursor, std::string_view expected) {
    const auto found = cursor.read_unexpected_value();
    if (!found) return found.error().message;
    return invalid_type(cursor, *found, expected);
}

[[nodiscard]] Result<void> read_text(Cursor& cursor, std::string& out) {
    const int next = cursor.peek_token();
    if (next == json::END) return refuse(cursor.message_through_next(json::EOF_IN_VALUE));
    if (next != '"') return refuse(refuse_type(cursor, "a string"));
    return cursor.read_string(out);
}

// A non-negative integer up to `max`; `type_name` ("u32" or "u64") is what messages expect.
[[nodiscard]] Result<std::uint64_t> read_unsigned(Cursor& cursor, std::uint64_t max, std::string_view type_name) {
    const int next = cursor.peek_token();
    if (next == json::END) return refuse(cursor.message_through_next(json::EOF_IN_VALUE));
    if (next != '-' && (next < '0' || next > '9')) return refuse(refuse_type(cursor, type_name));
    PELK_ASSIGN_OR_RETURN(const json::Number number, cursor.read_number());
    if (number.kind == json::Number::Kind::floating_point)
        return refuse(invalid_type(cursor, json::describe_number(number), type_name));
    if (number.kind == json::Number::Kind::unsigned_integer && number.unsigned_value <= max)
        return number.unsigned_value;
    return refuse(cursor.message_here(format(json::INVALID_VALUE, json::describe_number(number), type_name)));
}

[[nodiscard]] Result<void> read_u64(Cursor& cursor, std::uint64_t& out) {
    PELK_ASSIGN_OR_RETURN(out, read_unsigned(cursor, std::numeric_limits<std::uint64_t>::max(), "u64"));
    return {};
}

[[nodiscard]] Result<void> read_u32(Cursor& cursor, std::uint32_t& out) {
    PELK_ASSIGN_OR_RETURN(const std::uint64_t value, read_unsigned(cursor, std::numeric_limits<std::uint32_t>::max(), "u32"));
    out = static_cast<std::uint32_t>(value);
    return {};
}

// `null` makes an optional field absent; anything else is read as the field's type.
template <typename T, typename Read>
[[nodiscard]] Result<void> read_optional(Cursor& cursor, std::optional<T>& out, Read read) {
    if (cursor.peek_token() == 'n') {
        out.reset();
        return cursor.read_literal("null");
    }
    return read(cursor, out.emplace());
}

[[nodiscard]] Result<void> read_optional_text(Cursor& cursor, std::optional<std::string>& out) {
    return read_optional(cursor, out, read_text);
}

[[nodiscard]] Result<void> read_optional_u64(Cursor& cursor, std::optional<std::uint64_t>& out) {
    return read_optional(cursor, out, read_u64);
}

// The string whose quote is the next byte, as one of the four action texts.
[[nodiscard]] Result<void> read_action_name(Cursor& cursor, FileAction& out) {
    PELK_ASSIGN_OR_RETURN(const std::string_view text, cursor.read_transient_string());
    for (const FileAction action : ACTIONS) {
        if (text == action_text(action)) {
            out = action;
            return {};
        }
    }
    return refuse(cursor.message_here(
        format(json::UNKNOWN_VARIANT, text, one_of(ACTIONS, [](FileAction a) { return action_text(a); }))));
}

[[nodiscard]] Result<void> read_colon(Cursor& cursor) {
    const int next = cursor.peek_token();
    if (next == json::END) return refuse(cursor.message_through_next(json::EOF_IN_OBJECT));
    if (next != ':') return refuse(cursor.message_through_next(json::EXPECTED_COLON));
    cursor.advance();
    return {};
}

// An action is its text, or an object whose only member has the text as key and null as value.
[[nodiscard]] Result<void> read_action(Cursor& cursor, FileAction& out) {
    int next = cursor.peek_token();
    if (next == json::END) return refuse(cursor.message_through_next(json::EOF_IN_VALUE));
    if (next == '"') return read_action_name(cursor, out);
    if (next != '{') return refuse(cursor.message_through_next(json::EXPECTED_VALUE));
    cursor.advance();
    next = cursor.peek_token();
    if (next == json::END) return refuse(cursor.message_through_next(json::EOF_IN_VALUE));
    if (next == '}') return refuse(cursor.message_through_next(json::EXPECTED_VALUE));
    if (next != '"') return refuse(cursor.message_through_next(json::KEY_MUST_BE_STRING));
    PELK_TRY(read_action_name(cursor, out));
    PELK_TRY(read_colon(cursor));
    next = cursor.peek_token();
    if (next == json::END) return refuse(cursor.message_through_next(json::EOF_IN_VALUE));
    if (next != 'n') return refuse(refuse_type(cursor, "unit"));
    PELK_TRY(cursor.read_literal("null"));
    next = cursor.peek_token();
    if (next != '}')
        return refuse(cursor.message_through_next(next == json::END ? json::EOF_IN_OBJECT : json::EXPECTED_VALUE));
    cursor.advance();
    return {};
}

// Before an array element: true when one follows, false when the closing bracket (left
// unread) is next. `first` is true before the first element, which takes no comma.
[[nodiscard]] Result<bool> next_element(Cursor& cursor, bool first) {
    int next = cursor.peek_token();
    if (next == json::END) return refuse(cursor.message_through_next(json::EOF_IN_LIST));
    if (next == ']') return false;
    if (first) return true;
    if (next != ',') return refuse(cursor.message_through_next(json::EXPECTED_COMMA_OR_BRACKET));
    cursor.advance();
    next = cursor.peek_token();
    if (next == ']') return refuse(cursor.message_through_next(json::TRAILING_COMMA));
    if (next == json::END) return refuse(cursor.message_through_next(json::EOF_IN_VALUE));
    return true;
}

// Before an object member: true when a key's quote is next, false when the closing brace
// (left unread) is next.
[[nodiscard]] Result<bool> next_member(Cursor& cursor, bool first) {
    int next = cursor.peek_token();
    if (next == json::END) return refuse(cursor.message_through_next(json::EOF_IN_OBJECT));
    if (next == '}') return false;
    if (!first) {
        if (next != ',') return refuse(cursor.message_through_next(json::EXPECTED_COMMA_OR_BRACE));
        cursor.advance();
        next = cursor.peek_token();
        if (next == '}') return refuse(cursor.message_through_next(json::TRAILING_COMMA));
        if (next == json::END) return refuse(cursor.message_through_next(json::EOF_IN_VALUE));
    }
    if (next != '"') return refuse(cursor.message_through_next(json::KEY_MUST_BE_STRING));
    return true;
}

// Reads a key and returns the index of its field. An unknown or repeated key is refused
// before its value is looked at; the position is past the key and the whitespace after it.
template <typename Record, std::size_t N>
[[nodiscard]] Result<std::size_t> read_field_key(Cursor& cursor, const RecordRule<Record, N>& rule,
                                                std::uint32_t& seen) {
    PELK_ASSIGN_OR_RETURN(const std::string_view key, cursor.read_transient_string());
    std::size_t index = 0;
    while (index < N && rule.fields[index].name != key) ++index;
    if (index == N) {
        (void)cursor.peek_token();
        const auto field_name = [](const FieldRule<Record>& field) { return field.name; };
        return refuse(cursor.message_here(format(json::UNKNOWN_FIELD, key, one_of(rule.fields, field_name))));
    }
    const std::uint32_t bit = std::uint32_t{1} << index;
    if ((seen & bit) != 0) {
        (void)cursor.peek_token();
        return refuse(cursor.message_here(format(json::DUPLICATE_FIELD, key)));
    }
    seen |= bit;
    return index;
}

template <typename Record, std::size_t N>
[[nodiscard]] Result<void> read_keyed_record(Cursor& cursor, const RecordRule<Record, N>& rule, Record& out) {
    cursor.advance();  // the opening brace
    std::uint32_t seen = 0;
    for (bool first = true;; first = false) {
        PELK_ASSIGN_OR_RETURN(const bool more, next_member(cursor, first));
        if (!more) break;
        PELK_ASSIGN_OR_RETURN(const std::size_t index, read_field_key(cursor, rule, seen));
        PELK_TRY(read_colon(cursor));
        PELK_TRY(rule.fields[index].read(cursor, out));
    }
    cursor.advance();  // the closing brace
    for (std::size_t i = 0; i < N; ++i) {
        if (rule.fields[i].required && (seen & (std::uint32_t{1} << i)) == 0)
            return refuse(cursor.message_here(format(json::MISSING_FIELD, rule.fields[i].name)));
    }
    return {};
}

// The closing bracket after the last member that a positional record takes.
[[nodiscard]] Result<void> close_positional_record(Cursor& cursor) {
    int next = cursor.peek_token();
    if (next == ']') {
        cursor.advance();
        return {};
    }
    if (next == json::END) return refuse(cursor.message_through_next(json::EOF_IN_LIST));
    if (next == ',') {
        cursor.advance();
        next = cursor.peek_token();
        return refuse(cursor.message_through_next(next == ']' ? json::TRAILING_COMMA : json::TRAILING_CHARACTERS));
    }
    return refuse(cursor.message_through_next(json::TRAILING_CHARACTERS));
}

// Members missing at the end of the array are absent; a missing required member makes the
// array too short, reported after its closing bracket.
template <typename Record, std::size_t N>
[[nodiscard]] Result<void> read_positional_record(Cursor& cursor, const RecordRule<Record, N>& rule, Record& out) {
    cursor.advance();  // the opening bracket
    for (std::size_t i = 0; i < N; ++i) {
        PELK_ASSIGN_OR_RETURN(const bool more, next_element(cursor, i == 0));
        if (more) {
            PELK_TRY(rule.fields[i].read(cursor, out));
        } else if (rule.fields[i].required) {
            cursor.advance();
            return refuse(cursor.message_here(
                format(json::INVALID_LENGTH, i, rule.name, N)));
        }
    }
    return close_positional_record(cursor);
}

template <typename Record, std::size_t N>
[[nodiscard]] Result<void> read_record(Cursor& cursor, const RecordRule<Record, N>& rule, Record& out) {
    const int next = cursor.peek_token();
    if (next == json::END) return refuse(cursor.message_through_next(json::EOF_IN_VALUE));
    if (next == '{') return read_keyed_record(cursor, rule, out);
    if (next == '[') return read_positional_record(cursor, rule, out);
    return refuse(refuse_type(cursor, format("struct {}", rule.name)));
}

constexpr RecordRule<FileEntry, 6> ENTRY_RULE = {
    "FileEntry",
    {{
        {"path", true, [](Cursor& c, FileEntry& e) { return read_text(c, e.path); }},
        {"action", true, [](Cursor& c, FileEntry& e) { return read_action(c, e.action); }},
        {"old_sha256", false, [](Cursor& c, FileEntry& e) { return read_optional_text(c, e.old_sha256); }},
        {"new_sha256", false, [](Cursor& c, FileEntry& e) { return read_optional_text(c, e.new_sha256); }},
        {"new_size", false, [](Cursor& c, FileEntry& e) { return read_optional_u64(c, e.new_size); }},
        {"payload", false, [](Cursor& c, FileEntry& e) { return read_optional_text(c, e.payload); }},
    }},
};

// Makes room for more entries when the list is full: as many as the rest of the input would
// hold if they were as long as those read so far, a quarter more for safety, and at least an
// eighth of the list more. Manifest entries are alike, so a long list is usually allocated
// once, without the unused half and the copies that doubling leaves behind. Room that is
// reserved but never filled is never touched, so it costs address space, not memory.
void make_room(std::vector<FileEntry>& entries, std::size_t bytes_read, std::size_t bytes_left) {
    constexpr std::size_t min_entries_to_estimate = 64;
    const std::size_t count = entries.size();
    if (count < entries.capacity() || count < min_entries_to_estimate) return;
    const double per_entry = static_cast<double>(bytes_read) / static_cast<double>(count);
    const auto estimate = static_cast<std::size_t>(static_cast<double>(bytes_left) / per_entry * 1.25) + 1;
    entries.reserve(count + std::max(estimate, count / 8));
}

[[nodiscard]] Result<void> read_entries(Cursor& cursor, std::vector<FileEntry>& out) {
    const int next = cursor.peek_token();
    if (next == json::END) return refuse(cursor.message_through_next(json::EOF_IN_VALUE));
    if (next != '[') return refuse(refuse_type(cursor, "a sequence"));
    cursor.advance();
    const std::size_t list_start = cursor.consumed();
    for (bool first = true;; first = false) {
        PELK_ASSIGN_OR_RETURN(const bool more, next_element(cursor, first));
        if (!more) break;
        make_room(out, cursor.consumed() - list_start, cursor.remaining());
        PELK_TRY(read_record(cursor, ENTRY_RULE, out.emplace_back()));
    }
    cursor.advance();  // the closing bracket
    return {};
}

constexpr RecordRule<DeltaManifest, 8> MANIFEST_RULE = {
    "DeltaManifest",
    {{
        {"schema_version", true, [](Cursor& c, DeltaManifest& m) { return read_u32(c, m.schema_version); }},
        {"product", true, [](Cursor& c, DeltaManifest& m) { return read_text(c, m.product); }},
        {"target", true, [](Cursor& c, DeltaManifest& m) { return read_text(c, m.target); }},
        {"from_version", true, [](Cursor& c, DeltaManifest& m) { return read_text(c, m.from_version); }},
        {"to_version", true, [](Cursor& c, DeltaManifest& m) { return read_text(c, m.to_version); }},
        {"target_file_count", true, [](Cursor& c, DeltaManifest& m) { return read_u64(c, m.target_file_count); }},
        {"target_size", true, [](Cursor& c, DeltaManifest& m) { return read_u64(c, m.target_size); }},
        {"files", true, [](Cursor& c, DeltaManifest& m) { return read_entries(c, m.files); }},
    }},
};

}  // namespace

Result<DeltaManifest> decode_manifest(ByteView bytes) {
    Cursor cursor(bytes);
    DeltaManifest manifest;
    PELK_TRY(read_record(cursor, MANIFEST_RULE, manifest));
    if (cursor.peek_token() != json::END) return refuse(cursor.message_through_next(json::TRAILING_CHARACTERS));
    return manifest;
}

}  // namespace pelk
