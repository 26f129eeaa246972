// The message templates of manifest/: every text that this layer words, in one place. Each "{}"
// takes one value, in order (format.h); an entry's path is shown as it is (the reader accepts only
// valid UTF-8). The JSON reader's texts are serde_json's words for the same faults.
#pragma once

#include <string_view>

namespace pelk::manifest_messages {

// The JSON reader (json_cursor.h, manifest_reader.h): every fault, then where it was met.
inline constexpr std::string_view AT_POSITION = "{} at line {} column {}";

namespace json {

inline constexpr std::string_view EOF_IN_LIST = "EOF while parsing a list";
inline constexpr std::string_view EOF_IN_OBJECT = "EOF while parsing an object";
inline constexpr std::string_view EOF_IN_STRING = "EOF while parsing a string";
inline constexpr std::string_view EOF_IN_VALUE = "EOF while parsing a value";
inline constexpr std::string_view EXPECTED_COLON = "expected `:`";
inline constexpr std::string_view EXPECTED_COMMA_OR_BRACKET = "expected `,` or `]`";
inline constexpr std::string_view EXPECTED_COMMA_OR_BRACE = "expected `,` or `}`";
inline constexpr std::string_view EXPECTED_IDENT = "expected ident";
inline constexpr std::string_view EXPECTED_VALUE = "expected value";
inline constexpr std::string_view INVALID_ESCAPE = "invalid escape";
inline constexpr std::string_view INVALID_NUMBER = "invalid number";
inline constexpr std::string_view NUMBER_OUT_OF_RANGE = "number out of range";
inline constexpr std::string_view INVALID_CODE_POINT = "invalid unicode code point";
inline constexpr std::string_view CONTROL_CHARACTER = "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view KEY_MUST_BE_STRING = "key must be a string";
inline constexpr std::string_view LONE_SURROGATE = "lone leading surrogate in hex escape";
inline constexpr std::string_view TRAILING_COMMA = "trailing comma";
inline constexpr std::string_view TRAILING_CHARACTERS = "trailing characters";
inline constexpr std::string_view UNEXPECTED_END_OF_HEX_ESCAPE = "unexpected end of hex escape";

// A value where another was expected: what was found (a number as INTEGER or FLOATING_POINT),
// then what was expected.
inline constexpr std::string_view INVALID_TYPE = "invalid type: {}, expected {}";
inline constexpr std::string_view INVALID_VALUE = "invalid value: {}, expected {}";
inline constexpr std::string_view INTEGER = "integer `{}`";
inline constexpr std::string_view FLOATING_POINT = "floating point `{}`";
// A name that the manifest's form does not have, then the names it has.
inline constexpr std::string_view UNKNOWN_VARIANT = "unknown variant `{}`, expected {}";
inline constexpr std::string_view UNKNOWN_FIELD = "unknown field `{}`, expected {}";
inline constexpr std::string_view DUPLICATE_FIELD = "duplicate field `{}`";
inline constexpr std::string_view MISSING_FIELD = "missing field `{}`";
// A record in list form cut short: the elements it has, its name, the elements it needs.
inline constexpr std::string_view INVALID_LENGTH = "invalid length {}, expected struct {} with {} elements";
}  // namespace json

// The signature file (manifest_signature.h): the fault (one of the SIGNATURE_ texts), then its line.
inline constexpr std::string_view DECODE_SIGNATURE = "decode delta manifest signature: {} at line {}";
inline constexpr std::string_view SIGNATURE_NO_UNTRUSTED_COMMENT = "expected an untrusted comment";
inline constexpr std::string_view SIGNATURE_NO_SIGNATURE = "expected a signature";
inline constexpr std::string_view SIGNATURE_ALGORITHM = "unsupported signature algorithm";
inline constexpr std::string_view SIGNATURE_NO_TRUSTED_COMMENT = "expected a trusted comment";
inline constexpr std::string_view SIGNATURE_NO_GLOBAL_SIGNATURE = "expected a global signature";
inline constexpr std::string_view SIGNATURE_TRAILING_TEXT = "unexpected text";
// The signature check; a key as its id.
inline constexpr std::string_view LIBSODIUM_FAILED = "initialise libsodium: sodium_init failed";
inline constexpr std::string_view UNKNOWN_KEY = "delta manifest is signed by an unknown key: {}";
inline constexpr std::string_view SIGNATURE_MISMATCH = "delta manifest signature mismatch: {}";

// Versions (version.h): a version number above 64 bits, a text that is no stable version, a pair
// that is no upgrade.
inline constexpr std::string_view NUMBER_TOO_LARGE = "number too large to fit in target type";
inline constexpr std::string_view INVALID_VERSION = "invalid stable semantic version: {}";
inline constexpr std::string_view NOT_NEWER_COMPATIBLE =
    "delta requires a newer compatible version (same major; for 0.x also same minor): {} -> {}";

// Validation (validate.h); an entry by its path, a payload by its name.
inline constexpr std::string_view IDENTITY_INVALID = "delta manifest identity is invalid";
inline constexpr std::string_view DUPLICATE_PATH = "duplicate delta path: {}";
inline constexpr std::string_view INVALID_KEEP = "invalid keep entry: {}";
inline constexpr std::string_view INVALID_DELETE = "invalid delete entry: {}";
inline constexpr std::string_view PATCH_SIZE_MISSING = "patch size missing: {}";
inline constexpr std::string_view REPLACEMENT_SIZE_MISSING = "replacement size missing: {}";
inline constexpr std::string_view HASH_MISSING = "required hash missing: {}";
inline constexpr std::string_view INVALID_SHA256 = "invalid SHA-256: {}";
inline constexpr std::string_view PAYLOAD_MISSING = "payload missing: {}";
inline constexpr std::string_view INVALID_PAYLOAD = "invalid or duplicate payload: {}";

// The messages, for the check against the README's failure table: a JSON fault reads with its
// position (AT_POSITION), a signature fault within DECODE_SIGNATURE.
inline constexpr std::string_view ALL[] = {
    AT_POSITION,
    json::EOF_IN_LIST,
    json::EOF_IN_OBJECT,
    json::EOF_IN_STRING,
    json::EOF_IN_VALUE,
    json::EXPECTED_COLON,
    json::EXPECTED_COMMA_OR_BRACKET,
    json::EXPECTED_COMMA_OR_BRACE,
    json::EXPECTED_IDENT,
    json::EXPECTED_VALUE,
    json::INVALID_ESCAPE,
    json::INVALID_NUMBER,
    json::NUMBER_OUT_OF_RANGE,
    json::INVALID_CODE_POINT,
    json::CONTROL_CHARACTER,
    json::KEY_MUST_BE_STRING,
    json::LONE_SURROGATE,
    json::TRAILING_COMMA,
    json::TRAILING_CHARACTERS,
    json::UNEXPECTED_END_OF_HEX_ESCAPE,
    json::INVALID_TYPE,
    json::INVALID_VALUE,
    json::UNKNOWN_VARIANT,
    json::UNKNOWN_FIELD,
    json::DUPLICATE_FIELD,
    json::MISSING_FIELD,
    json::INVALID_LENGTH,
    DECODE_SIGNATURE,
    SIGNATURE_NO_UNTRUSTED_COMMENT,
    SIGNATURE_NO_SIGNATURE,
    SIGNATURE_ALGORITHM,
    SIGNATURE_NO_TRUSTED_COMMENT,
    SIGNATURE_NO_GLOBAL_SIGNATURE,
    SIGNATURE_TRAILING_TEXT,
    LIBSODIUM_FAILED,
    UNKNOWN_KEY,
    SIGNATURE_MISMATCH,
    NUMBER_TOO_LARGE,
    INVALID_VERSION,
    NOT_NEWER_COMPATIBLE,
    IDENTITY_INVALID,
    DUPLICATE_PATH,
    INVALID_KEEP,
    INVALID_DELETE,
    PATCH_SIZE_MISSING,
    REPLACEMENT_SIZE_MISSING,
    HASH_MISSING,
    INVALID_SHA256,
    PAYLOAD_MISSING,
    INVALID_PAYLOAD,
};

}  // namespace pelk::manifest_messages
