/*
 * Reads small files from a fresh TempTree through the guarded functions and checks bytes, sizes,
 * digests and the exact wording of refusals. Content is reached in two ways: as one buffer, which
 * verify_content then judges, or in pieces that stream_file hands to a sink. A file must be opened
 * by open_guarded_file before read_opened_file or stream_file can take it, and the size told by
 * that open is checked apart from the bytes read later.
 */
#include "tree/guarded_read.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "temp_tree.h"

namespace pelk {
namespace {

using pelk::testing::TempTree;

// Lower-case hex of 64 characters. Digests are compared byte for byte, so the same digest in upper
// case does not verify.
constexpr std::string_view ABC_SHA256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::string_view EMPTY_SHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(ReadGuardedFile, ReadsSmallAndEmptyFiles) {
    TempTree tree;
    EXPECT_EQ(as_text(*read_guarded_file(tree.write("abc", "abc"))), "abc");
    const auto empty = read_guarded_file(tree.write("empty"));
    ASSERT_TRUE(empty.has_value()) << empty.error().message;
    EXPECT_TRUE(empty->empty());
    // An expected size of 0 is a real size to compare; std::nullopt is what leaves the size out.
    EXPECT_TRUE(verify_content(*empty, EMPTY_SHA256, 0, "empty").has_value());
}

// The open tells the size before a byte is read; the read then goes to the file's end, so what
// was appended after the open is read too.
TEST(ReadOpenedFile, TellsTheSizeFirstAndReadsToTheEnd) {
    TempTree tree;
    const std::string path = tree.write("grows", "abc");
    auto opened = open_guarded_file(path, fs::WriteSharing::shared);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    EXPECT_EQ(opened->size, 3u);
    {
        // The block ends the stream's life, which flushes and closes it. Without that, "def" could
        // still sit in the stream's buffer when the file is read below.
        std::ofstream out(pelk::testing::utf8_path(path), std::ios::binary | std::ios::app);
        out << "def";
    }
    const auto content = read_opened_file(*opened, path);
    ASSERT_TRUE(content.has_value()) << content.error().message;
    EXPECT_EQ(as_text(*content), "abcdef");
}

TEST(ReadGuardedFile, RefusesADirectoryBeforeReadingIt) {
    TempTree tree;
    EXPECT_EQ(read_guarded_file(tree.root()).error().message, "file is absent, unsafe, or too large: " + tree.root());
}

TEST(VerifyContent, ComparesTheSizeFirstAndThenTheDigestByteForByte) {
    // The row that is wrong in both ways settles the order: "abc" has 3 bytes against 4 expected
    // and the digest is wrong too, yet the size message is due. With no expected size the digest
    // alone decides.
    struct VerifyCase {
        std::string name;
        std::string content;
        std::string expected_sha256;
        std::optional<std::uint64_t> expected_size;
        std::string message;  // empty: verified
    };
    std::string upper(ABC_SHA256);
    // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned
    // char first. Digits pass through unchanged.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::vector<VerifyCase> cases = {
        {"right digest and size", "abc", std::string(ABC_SHA256), 3, ""},
        {"right digest, no size", "abc", std::string(ABC_SHA256), std::nullopt, ""},
        {"wrong size and wrong digest", "abc", std::string(EMPTY_SHA256), 4, "size mismatch: bin/x.dll"},
        {"wrong size, right digest", "abc", std::string(ABC_SHA256), 0, "size mismatch: bin/x.dll"},
        {"right size, wrong digest", "abd", std::string(ABC_SHA256), 3, "SHA-256 mismatch: bin/x.dll"},
        {"no size, wrong digest", "abd", std::string(ABC_SHA256), std::nullopt, "SHA-256 mismatch: bin/x.dll"},
        {"upper-case digest of the right content", "abc", upper, 3, "SHA-256 mismatch: bin/x.dll"},
        {"digest with a character missing", "abc", std::string(ABC_SHA256.substr(0, 63)), 3, "SHA-256 mismatch: bin/x.dll"},
        {"empty digest", "abc", "", 3, "SHA-256 mismatch: bin/x.dll"},
    };
    for (const VerifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is just the name put into the message; the content comes from the row,
        // not from a file.
        const auto verified = verify_content(as_bytes(c.content), c.expected_sha256, c.expected_size, "bin/x.dll");
        if (c.message.empty()) {
            EXPECT_TRUE(verified.has_value()) << verified.error().message;
        } else {
            EXPECT_EQ(verified.error().message, c.message);
        }
    }
}

TEST(VerifyFile, ReadsTheFileAndNamesItByItsPath) {
    TempTree tree;
    const std::string path = tree.write("f", "abc");
    EXPECT_TRUE(verify_file(path, ABC_SHA256, 3, path).has_value());
    EXPECT_TRUE(verify_file(path, ABC_SHA256, std::nullopt, path).has_value());
    EXPECT_EQ(verify_file(path, ABC_SHA256, 2, path).error().message, "size mismatch: " + path);
    EXPECT_EQ(verify_file(path, EMPTY_SHA256, std::nullopt, path).error().message, "SHA-256 mismatch: " + path);
    // A directory is refused before size or digest count: the message is the one of the guarded
    // open, not a mismatch.
    EXPECT_EQ(verify_file(tree.root(), ABC_SHA256, 3, tree.root()).error().message,
              "file is absent, unsafe, or too large: " + tree.root());
}

// Files are read in pieces of 256 KiB: sizes around a piece boundary come out whole, with the
// same digest as the whole-buffer one, and a limit stops the reading one piece past it at most.
TEST(StreamFile, ReadsInPiecesUpToTheEndOrJustPastTheLimit) {
    // 262,144 bytes. The expected counts below hold only while this equals the piece size that
    // stream_file uses.
    constexpr std::uint64_t piece = std::uint64_t{256} << 10;
    // The limit is looked at between pieces. With 3 pieces of content and a limit of piece - 1,
    // the first piece already passes the limit and reading ends at 1 piece; with a limit of piece,
    // the first piece only reaches it, so a second is read and 2 pieces arrive.
    struct StreamCase {
        std::uint64_t size;
        std::uint64_t limit;
        std::uint64_t read;  // bytes that reach the sink
    };
    const std::vector<StreamCase> cases = {
        {0, UINT64_MAX, 0},          {piece - 1, UINT64_MAX, piece - 1}, {piece, UINT64_MAX, piece},
        {piece + 1, UINT64_MAX, piece + 1}, {3 * piece, piece - 1, piece},  {3 * piece, piece, 2 * piece},
    };
    TempTree tree;
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.size);
        SCOPED_TRACE(c.limit);
        std::string content(static_cast<std::size_t>(c.size), '\0');
        // i * 7 alone repeats every 256 bytes, which would make all full pieces equal. The i /
        // 4099 term shifts the pattern along the file, so a piece repeated or out of order changes
        // the digest.
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4099);
        const std::string path = tree.write("file", content);
        auto guarded = open_guarded_file(path, fs::WriteSharing::shared);
        ASSERT_TRUE(guarded) << guarded.error().message;
        EXPECT_EQ(guarded->size, c.size);
        MeasuringSink sink;
        // Passing the limit is no error for stream_file; the caller learns of it from the measured
        // size.
        ASSERT_TRUE(stream_file(guarded->file, path, sink, c.limit));
        const ContentMeasure measure = sink.finish();
        EXPECT_EQ(measure.size, c.read);
        EXPECT_EQ(measure.digest, sha256(as_bytes(std::string_view(content).substr(0, static_cast<std::size_t>(c.read)))));
    }
}

// The mismatch messages match those of the VerifyContent table word for word, with the path in
// place of its label.
TEST(VerifyFile, ReadsInPiecesAndWordsLikeVerifyContent) {
    TempTree tree;
    const std::string path = tree.write("abc", "abc");
    EXPECT_TRUE(verify_file(path, ABC_SHA256, 3, path));
    EXPECT_EQ(verify_file(path, ABC_SHA256, 4, path).error().message, "size mismatch: " + path);
    EXPECT_EQ(verify_file(path, EMPTY_SHA256, std::nullopt, path).error().message, "SHA-256 mismatch: " + path);
    EXPECT_EQ(verify_file(tree.root(), ABC_SHA256, 3, tree.root()).error().message,
              "file is absent, unsafe, or too large: " + tree.root());
}

}  // namespace
}  // namespace pelk
