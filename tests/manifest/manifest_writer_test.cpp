/*
 * Pins down the text that encode_manifest writes and the sizes that are counted without writing
 * it. Fixed manifests are compared with literal text for layout, number limits and escaping.
 * Generated ones go through encode_manifest, decode_manifest and encode_manifest again, and must
 * give equal records and identical bytes. The size functions are held against the length of the
 * real text in both kinds of test, so a change to the layout has to be made in the writer and in
 * the counting together.
 */
#include "manifest/manifest_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "manifest/manifest_reader.h"

namespace pelk {
namespace {

const std::string SHA_A(64, 'a');
const std::string SHA_B(64, 'b');

// The schema version keeps its default, which the first test expects to be 1. The totals need not
// fit the entries that a test adds: the sizes in the first test sum to 10 + 11 + 0 = 21 and the
// text still says 30, because the writer writes what the record holds.
DeltaManifest header_only() {
    DeltaManifest m;
    m.product = "pelk";
    m.target = "windows-x86_64-nsis";
    m.from_version = "1.2.3";
    m.to_version = "1.2.4";
    m.target_file_count = 3;
    m.target_size = 30;
    return m;
}

TEST(ManifestWriter, WritesTheOneLayoutWithTheMembersEachActionCarries) {
    DeltaManifest m = header_only();
    // An optional member without a value is left out of the text. Presence decides, not the value:
    // the replace entry's size of 0 is written, while the delete entry has no size and gets no
    // line.
    m.files = {
        {"a.dll", FileAction::keep, SHA_A, SHA_A, 10, {}},
        {"b.dll", FileAction::patch, SHA_A, SHA_B, 11, "payload/000000.bin"},
        {"c/new.txt", FileAction::replace, {}, SHA_B, 0, "payload/000001.bin"},
        {"gone.txt", FileAction::delete_, SHA_A, {}, {}, {}},
    };
    // The whole text is compared, so the member order, the two-space indent and the missing line
    // feed after the last brace are all part of the contract.
    const std::string expected = "{\n"
                                 "  \"schema_version\": 1,\n"
                                 "  \"product\": \"pelk\",\n"
                                 "  \"target\": \"windows-x86_64-nsis\",\n"
                                 "  \"from_version\": \"1.2.3\",\n"
                                 "  \"to_version\": \"1.2.4\",\n"
                                 "  \"target_file_count\": 3,\n"
                                 "  \"target_size\": 30,\n"
                                 "  \"files\": [\n"
                                 "    {\n"
                                 "      \"path\": \"a.dll\",\n"
                                 "      \"action\": \"keep\",\n"
                                 "      \"old_sha256\": \"" + SHA_A + "\",\n"
                                 "      \"new_sha256\": \"" + SHA_A + "\",\n"
                                 "      \"new_size\": 10\n"
                                 "    },\n"
                                 "    {\n"
                                 "      \"path\": \"b.dll\",\n"
                                 "      \"action\": \"patch\",\n"
                                 "      \"old_sha256\": \"" + SHA_A + "\",\n"
                                 "      \"new_sha256\": \"" + SHA_B + "\",\n"
                                 "      \"new_size\": 11,\n"
                                 "      \"payload\": \"payload/000000.bin\"\n"
                                 "    },\n"
                                 "    {\n"
                                 "      \"path\": \"c/new.txt\",\n"
                                 "      \"action\": \"replace\",\n"
                                 "      \"new_sha256\": \"" + SHA_B + "\",\n"
                                 "      \"new_size\": 0,\n"
                                 "      \"payload\": \"payload/000001.bin\"\n"
                                 "    },\n"
                                 "    {\n"
                                 "      \"path\": \"gone.txt\",\n"
                                 "      \"action\": \"delete\",\n"
                                 "      \"old_sha256\": \"" + SHA_A + "\"\n"
                                 "    }\n"
                                 "  ]\n"
                                 "}";
    EXPECT_EQ(encode_manifest(m), expected);
}

TEST(ManifestWriter, EmptyFileListStaysOnItsLine) {
    DeltaManifest m = header_only();
    // The largest 64-bit value has to come out digit for digit; a detour through a double would
    // round it to 18446744073709551616.
    m.target_file_count = 18446744073709551615u;
    m.target_size = 0;
    m.schema_version = 4294967295u;
    EXPECT_EQ(encode_manifest(m), "{\n"
                                  "  \"schema_version\": 4294967295,\n"
                                  "  \"product\": \"pelk\",\n"
                                  "  \"target\": \"windows-x86_64-nsis\",\n"
                                  "  \"from_version\": \"1.2.3\",\n"
                                  "  \"to_version\": \"1.2.4\",\n"
                                  "  \"target_file_count\": 18446744073709551615,\n"
                                  "  \"target_size\": 0,\n"
                                  "  \"files\": []\n"
                                  "}");
}

TEST(ManifestWriter, EscapesOnlyQuoteBackslashAndControlBytes) {
    DeltaManifest m = header_only();
    // The explicit lengths matter: the second piece starts with a NUL, at which a plain C string
    // would end. The first piece is 12 bytes: five for q"b\s, the slash, 0x7f and five control
    // characters that have short escapes.
    m.product = std::string("q\"b\\s/\x7f\b\t\n\f\r", 12) + std::string("\0\x01\x1f", 3) + "\xC3\xA9\xF0\x9F\x98\x80";
    const std::string text = encode_manifest(m);
    EXPECT_NE(text.find(R"("product": "q\"b\\s/)" "\x7f" R"(\b\t\n\f\r\u0000\u0001\u001f)" "\xC3\xA9\xF0\x9F\x98\x80\",\n"),
              std::string::npos)
        << text;
}

// --- sizes counted without the text

// The sum that the header promises, from the parts.
std::uint64_t size_from_parts(const DeltaManifest& m) {
    // The head needs the number of entries because the separators between them are counted there:
    // an entry's own size excludes the two bytes, comma and line feed, that precede a further
    // entry.
    std::uint64_t size = encoded_head_size(m, m.files.size());
    for (const FileEntry& entry : m.files) size += encoded_entry_size(entry);
    return size;
}

TEST(ManifestWriter, CountedSizesAreTheTextsOwn) {
    DeltaManifest every_action = header_only();
    every_action.files = {
        {"a.dll", FileAction::keep, SHA_A, SHA_A, 10, {}},
        {"b.dll", FileAction::patch, SHA_A, SHA_B, 2147483648u, "payload/000000.bin"},
        {"c/new.txt", FileAction::replace, {}, SHA_B, 0, "payload/000001.bin"},
        {"gone.txt", FileAction::delete_, SHA_A, {}, {}, {}},
    };
    DeltaManifest escaped = header_only();
    // Three bytes in memory, v\1, but four in the text, so the head's size has to count escapes
    // too.
    escaped.from_version = "v\\1";
    escaped.files = {{std::string("q\"b\\s\x01\t\n\x1f/\xC3\xA9", 12), FileAction::replace, SHA_A, SHA_B, 7,
                      "payload/000000.bin"}};
    DeltaManifest no_entries = header_only();
    // Twenty digits, the longest number a 64-bit field can need, with an empty file list.
    no_entries.target_size = 18446744073709551615u;
    DeltaManifest one_entry = header_only();
    one_entry.files = {{"x", FileAction::delete_, SHA_A, {}, {}, {}}};

    for (const DeltaManifest* m : {&every_action, &escaped, &no_entries, &one_entry}) {
        const std::string text = encode_manifest(*m);
        SCOPED_TRACE(text);
        // The whole count and the sum of the parts are checked separately, so that errors in the
        // two cannot hide each other.
        EXPECT_EQ(encoded_manifest_size(*m), text.size());
        EXPECT_EQ(size_from_parts(*m), text.size());
    }
    // An entry's own text: what one more entry adds, less the separator before it.
    DeltaManifest two_entries = every_action;
    two_entries.files.push_back(escaped.files[0]);
    EXPECT_EQ(encode_manifest(two_entries).size() - encode_manifest(every_action).size(),
              encoded_entry_size(escaped.files[0]) + 2);
    // The escapes count as written: q, b, s and / take one byte each, U+00E9 its two, the
    // quote, backslash, tab and line feed two each, 0x01 and 0x1f six each: 26 for 12.
    FileEntry plain = escaped.files[0];
    plain.path = "p";
    // The - 1 takes away the single byte of "p", so the two entries differ by 25 bytes.
    EXPECT_EQ(encoded_entry_size(escaped.files[0]), encoded_entry_size(plain) - 1 + 26);
}

// --- round trip on generated manifests

// Pieces that strings are built from: the bytes that need escaping, the ones that must not be
// escaped, and multi-byte UTF-8.
constexpr std::array<std::string_view, 20> PIECES = {
    "\"", "\\", std::string_view("\0", 1), "\x01", "\x1f", "\b", "\t", "\n", "\f", "\r",
    "\x7f", "/", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "a", "Z", " ", "payload/", "\\u0041"};

// Builds manifests from one seeded random engine. The order of the draws is part of the result:
// adding or moving a pick changes everything generated after it. The standard leaves the algorithm
// of uniform_int_distribution open, so another standard library may produce other manifests from
// the same seed.
class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    std::string text() {
        std::string out;
        for (int n = pick(0, 6); n > 0; --n) out += PIECES[static_cast<std::size_t>(pick(0, PIECES.size() - 1))];
        return out;
    }

    // Has no value one time in four. A present but empty string is a different result, and the
    // round trip must keep the two apart.
    std::optional<std::string> maybe_text() { return pick(0, 3) == 0 ? std::nullopt : std::optional(text()); }

    // Gives 0 and the 64-bit maximum a quarter of the draws each, since a plain random draw would
    // practically never hit these limits.
    std::uint64_t number() {
        switch (pick(0, 3)) {
            case 0: return 0;
            case 1: return 18446744073709551615u;
            default: return random_();
        }
    }

    // The optional members are drawn without regard to the action, so a keep entry may carry a
    // payload. Such entries break the rules that validate_manifest enforces, but the writer and
    // reader must still carry them unchanged.
    FileEntry entry() {
        static constexpr std::array<FileAction, 4> actions = {FileAction::keep, FileAction::patch,
                                                              FileAction::replace, FileAction::delete_};
        FileEntry e;
        e.path = text();
        e.action = actions[static_cast<std::size_t>(pick(0, 3))];
        e.old_sha256 = maybe_text();
        e.new_sha256 = maybe_text();
        if (pick(0, 3) != 0) e.new_size = number();
        e.payload = maybe_text();
        return e;
    }

    DeltaManifest manifest() {
        DeltaManifest m;
        // The cast keeps the low 32 bits, so the 64-bit maximum becomes 4294967295, the largest
        // schema version.
        m.schema_version = static_cast<std::uint32_t>(number());
        m.product = text();
        m.target = text();
        m.from_version = text();
        m.to_version = text();
        m.target_file_count = number();
        m.target_size = number();
        for (int n = pick(0, 12); n > 0; --n) m.files.push_back(entry());
        return m;
    }

private:
    // Both bounds are inclusive, which is why the callers pass a size less 1. The result must fit
    // an int; the largest bound used is 19.
    int pick(std::size_t low, std::size_t high) {
        return static_cast<int>(std::uniform_int_distribution<std::size_t>(low, high)(random_));
    }

    std::mt19937_64 random_;
};

TEST(ManifestWriter, RoundTripGivesEqualRecordsAndIdenticalBytes) {
    Generator generate(20240611);
    for (int i = 0; i < 300; ++i) {
        const DeltaManifest original = generate.manifest();
        const std::string text = encode_manifest(original);
        SCOPED_TRACE(text);
        // A carriage return inside a string must be escaped, and lines end in a bare line feed, so
        // none may appear in the text.
        ASSERT_EQ(text.find('\r'), std::string::npos);
        ASSERT_NE(text.back(), '\n');
        const auto decoded = decode_manifest(as_bytes(text));
        // Must stop the test here, as the next lines dereference the decoded value.
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, original);
        EXPECT_EQ(encode_manifest(*decoded), text);
        EXPECT_EQ(encoded_manifest_size(original), text.size());
        EXPECT_EQ(size_from_parts(original), text.size());
    }
}

}  // namespace
}  // namespace pelk
