/*
 * Checks decode_manifest from two sides: texts it must refuse with an exact message, and texts it
 * must turn into a given DeltaManifest. The refusals come from a table file that
 * load_refusal_cases reads and unescapes, while the accepted texts are built in the code and
 * mostly compared as whole manifests. HEADER_FIELDS and header_only hold the same header values,
 * once as JSON and once as a struct, so a change to one needs the same change to the other. The
 * last test damages a valid text and asks mainly that each failure names a line.
 */
#include "manifest/manifest_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace pelk {
namespace {

// The input has its escapes resolved already, while the expected message is the rest of the line
// just as the file has it.
struct RefusalCase {
    int line = 0;  // in the table file, for the failure report
    std::string input;
    std::string expected;
};

// Gives -1 for anything but a hex digit, which callers must rule out before they calculate with
// the result. For 'c' it gives 2 + 10 = 12.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The "~" escapes of the table file (its header describes them). A malformed escape fails
// the test instead of being guessed at.
std::string unescape_input(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '~') {
            out.push_back(text[i]);
            continue;
        }
        // Moves on to the character after "~", so the loop does not read it again as plain text. A
        // "~" at the very end gives '\0', which no branch takes, and so counts as malformed.
        const char kind = i + 1 < text.size() ? text[++i] : '\0';
        if (kind == 'n') {
            out.push_back('\n');
        } else if (kind == 'r') {
            out.push_back('\r');
        } else if (kind == 't') {
            out.push_back('\t');
        } else if (kind == '~') {
            out.push_back('~');
        } else if (kind == 'x' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            // Here i stands on the 'x' and both digits have been checked: "~xC3" gives 12 * 16 + 3
            // = 195. The loop's own step then passes the second digit.
            out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
            i += 2;
        } else {
            // Marks the test as failed but does not leave the function, so the rest of the text is
            // still read.
            ADD_FAILURE() << "bad escape in case input: " << text;
        }
    }
    return out;
}

std::vector<RefusalCase> load_refusal_cases() {
    std::ifstream file(std::string(PELK_TEST_DATA) + "/manifest/reader_cases.txt", std::ios::binary);
    // An ASSERT cannot stand here, because it returns without a value and this function returns a
    // vector.
    EXPECT_TRUE(file) << "cannot open reader_cases.txt";
    std::vector<RefusalCase> cases;
    std::string line;
    // Blank lines and comments are counted too, since the step also runs after a continue, so the
    // number is the one an editor shows.
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.empty() || line.front() == '#') continue;
        // The first tab ends the input, so a tab inside an input has to be written "~t". A line
        // that begins with a tab is a case with empty input.
        const auto tab = line.find('\t');
        if (tab == std::string::npos) {
            ADD_FAILURE() << "reader_cases.txt line " << number << " has no tab";
            continue;
        }
        cases.push_back({number, unescape_input(line.substr(0, tab)), line.substr(tab + 1)});
    }
    return cases;
}

TEST(ManifestReader, RefusesEveryCaseOfTheTableWithItsMessageAndPosition) {
    const auto cases = load_refusal_cases();
    // Without this, a missing or nearly empty table would pass, as the loop would have little or
    // nothing to check.
    ASSERT_GT(cases.size(), 100u);
    for (const auto& c : cases) {
        SCOPED_TRACE("reader_cases.txt line " + std::to_string(c.line));
        const auto result = decode_manifest(as_bytes(c.input));
        // Must stop the test, not just record a failure: the next line reads error(), which an
        // accepted input does not have.
        ASSERT_FALSE(result) << "accepted: " << c.input;
        EXPECT_EQ(result.error().message, c.expected);
    }
}

// --- what the reader accepts

constexpr std::string_view HEADER_FIELDS =
    R"("schema_version":1,"product":"pelk","target":"windows-x86_64-nsis","from_version":"1.2.3",)"
    R"("to_version":"1.2.4","target_file_count":18446744073709551615,"target_size":4294967296)";

// Two different values, so that an old hash taken for a new one shows up in the comparison.
constexpr std::string_view SHA_A = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr std::string_view SHA_B = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

DeltaManifest header_only() {
    DeltaManifest m;
    m.schema_version = 1;
    m.product = "pelk";
    m.target = "windows-x86_64-nsis";
    m.from_version = "1.2.3";
    m.to_version = "1.2.4";
    // The largest 64-bit value; a reader that went through a double would round it. The size below
    // is 2^32, which would turn into 0 if cut to 32 bits.
    m.target_file_count = 18446744073709551615u;
    m.target_size = 4294967296u;
    return m;
}

// The message after EXPECT_TRUE is evaluated only on failure, so error() is not touched when
// decoding worked. On failure an empty manifest comes back, and the caller's comparison can still
// run.
DeltaManifest decode_ok(std::string_view text) {
    const auto result = decode_manifest(as_bytes(text));
    EXPECT_TRUE(result) << result.error().message;
    return result.value_or(DeltaManifest{});
}

// The argument is pasted in as JSON text, so it must be a complete array. Its entries may be keyed
// or positional.
std::string keyed_with_files(std::string_view files) {
    return "{" + std::string(HEADER_FIELDS) + R"(,"files":)" + std::string(files) + "}";
}

TEST(ManifestReader, AcceptsAnEmptyFileList) {
    EXPECT_EQ(decode_ok(keyed_with_files("[]")), header_only());
}

TEST(ManifestReader, PositionalManifestEqualsKeyedManifest) {
    const std::string positional =
        R"([1,"pelk","windows-x86_64-nsis","1.2.3","1.2.4",18446744073709551615,4294967296,[["a","keep"]]])";
    const DeltaManifest keyed = decode_ok(keyed_with_files(R"([{"path":"a","action":"keep"}])"));
    EXPECT_EQ(decode_ok(positional), keyed);
    // Equality alone would also hold if both forms had lost their entry.
    EXPECT_EQ(keyed.files.size(), 1u);
}

TEST(ManifestReader, MembersMayComeInAnyOrderWithWhitespaceAndCrLfAnywhere) {
    const std::string text =
        " \r\n\t{ \"files\" :\r\n [ ] ,\r\n \"target_size\"\t:\t4294967296 , \"schema_version\" : 1 ,"
        " \"product\" : \"pelk\" , \"target\" : \"windows-x86_64-nsis\" , \"to_version\" : \"1.2.4\" ,"
        " \"from_version\" : \"1.2.3\" , \"target_file_count\" : 18446744073709551615 \r\n} \r\n\t ";
    EXPECT_EQ(decode_ok(text), header_only());
}

TEST(ManifestReader, EntryFormsDecodeToTheSameRecords) {
    const std::string sha_a(SHA_A), sha_b(SHA_B);
    // The values stand in the same order as in a positional entry: path, action, old hash, new
    // hash, new size, payload. An empty brace is what a member must decode to both when it is
    // missing and when it is null.
    const FileEntry deleted{"a", FileAction::delete_, sha_a, {}, {}, {}};
    const FileEntry patched{"b/c.dll", FileAction::patch, sha_a, sha_b, 18446744073709551615u, "payload/000000.bin"};
    const FileEntry kept{"k", FileAction::keep, {}, {}, {}, {}};
    const std::vector<std::string> forms = {
        // keyed, optional members missing
        R"([{"path":"a","action":"delete","old_sha256":")" + sha_a + R"("},)"
        R"({"path":"b/c.dll","action":"patch","old_sha256":")" + sha_a + R"(","new_sha256":")" + sha_b +
            R"(","new_size":18446744073709551615,"payload":"payload/000000.bin"},)"
        R"({"path":"k","action":"keep"}])",
        // keyed, optional members null, members reordered, action in its object form
        R"([{"new_size":null,"old_sha256":")" + sha_a +
            R"(","payload":null,"action":{"delete":null},"new_sha256":null,"path":"a"},)"
        R"({"payload":"payload/000000.bin","new_size":18446744073709551615,"new_sha256":")" + sha_b +
            R"(","old_sha256":")" + sha_a + R"(","action":{ "patch" : null },"path":"b/c.dll"},)"
        R"({"path":"k","action":{"keep":null},"old_sha256":null}])",
        // positional: three strings, all six, two
        R"([["a","delete",")" + sha_a + R"("],)"
        R"(["b/c.dll","patch",")" + sha_a + R"(",")" + sha_b + R"(",18446744073709551615,"payload/000000.bin"],)"
        R"(["k",{"keep":null},null,null,null,null]])",
    };
    DeltaManifest expected = header_only();
    expected.files = {deleted, patched, kept};
    for (const auto& files : forms) {
        SCOPED_TRACE(files);
        EXPECT_EQ(decode_ok(keyed_with_files(files)), expected);
    }
}

TEST(ManifestReader, StringsAreUnescapedAndKeepTheirUtf8) {
    const std::string files =
        R"([{"p\u0061th":"a\"b\\c\/d\b\f\n\r\t\u0000\u00e9\u20ac\ud83d\ude00\uD834\uDD1E","action":"keep"},)"
        "{\"path\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\",\"action\":\"keep\"}]";
    const DeltaManifest m = decode_ok(keyed_with_files(files));
    ASSERT_EQ(m.files.size(), 2u);
    // The length of 13 is needed because the text ends in a zero byte, where the constructor would
    // otherwise stop. A surrogate pair becomes one character: d83d de00 gives 0x10000 + 0x3D *
    // 0x400 + 0x200 = 0x1F600, four bytes in UTF-8.
    EXPECT_EQ(m.files[0].path, std::string("a\"b\\c/d\b\f\n\r\t\0", 13) +
                                   "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF0\x9D\x84\x9E");
    EXPECT_EQ(m.files[1].path, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F");
}

TEST(ManifestReader, NumbersAtTheLimitsOfTheirWidth) {
    // The schema version is at the 32-bit maximum and the target size at the 64-bit one. The empty
    // strings and the odd version show that the reader does not judge what the values mean.
    const std::string text = R"({"schema_version":4294967295,"product":"","target":"","from_version":"",)"
                             R"("to_version":"","target_file_count":0,"target_size":18446744073709551615,"files":[]})";
    const DeltaManifest m = decode_ok(text);
    EXPECT_EQ(m.schema_version, 4294967295u);
    EXPECT_EQ(m.target_file_count, 0u);
    EXPECT_EQ(m.target_size, 18446744073709551615u);
}

// The reader takes any bytes: every prefix of a valid manifest, and the manifest with each
// byte replaced, must give a result or a message, never a crash (the sanitizers watch).
TEST(ManifestReader, EveryPrefixAndEverySingleByteChangeEndsInAResult) {
    const std::string text = keyed_with_files(R"([["a\u00e9\ud83d\ude00","patch",null,"x",5,"p"],{"path":"b","action":{"keep":null}}])");
    // Stops one short of the full text, which is valid. The closing brace is the last byte, so
    // every shorter prefix is incomplete and must be refused.
    for (std::size_t n = 0; n < text.size(); ++n) {
        const auto result = decode_manifest(as_bytes(std::string_view(text).substr(0, n)));
        ASSERT_FALSE(result) << n;
        EXPECT_NE(result.error().message.find(" at line "), std::string::npos);
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Covers a zero byte, characters that open or close parts of the text, a UTF-8 lead byte
        // without its continuation, and the first letter of null.
        for (const char replacement : {'\0', '"', '\\', ',', ']', '}', '\xC3', 'n'}) {
            std::string changed = text;
            changed[i] = replacement;
            const auto result = decode_manifest(as_bytes(changed));
            // Some changes leave a valid manifest, such as another letter inside a string, so only
            // a refusal has its message checked.
            if (!result) {
                EXPECT_NE(result.error().message.find(" at line "), std::string::npos);
            }
        }
    }
}

}  // namespace
}  // namespace pelk
