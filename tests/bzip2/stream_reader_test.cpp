#include "bzip2/stream_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "codec/patch_builder.h"

namespace pelk {
namespace {

Bytes sample(std::size_t size) {
    // Compressible but not trivial, so each bzip2 block has real work in it.
    std::mt19937 generator(7);
    Bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>('a' + generator() % 6);
    return out;
}

TEST(Bzip2StreamReader, ReadsAcrossBlocksInAnyPieceSize) {
    // Block size 1 puts 250,000 bytes into three bzip2 blocks.
    const Bytes original = sample(250000);
    const Bytes compressed = test::bzip2(original, 1);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{24}, std::size_t{4093}, original.size() + 5}) {
        SCOPED_TRACE(piece);
        MemorySource source(compressed);
        Bzip2StreamReader reader(source, 0, compressed.size());
        Bytes rebuilt;
        Bytes buffer(piece);
        for (;;) {
            const auto got = reader.read(buffer);
            ASSERT_TRUE(got) << got.error().message;
            rebuilt.insert(rebuilt.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
            if (*got < piece) break;
        }
        EXPECT_TRUE(rebuilt == original);
        EXPECT_EQ(reader.read(buffer), Result<std::size_t>(0));
    }
}

TEST(Bzip2StreamReader, ReadExactNeedsEveryByte) {
    const Bytes compressed = test::bzip2("abcdef");
    MemorySource source(compressed);
    Bzip2StreamReader reader(source, 0, compressed.size());
    Bytes four(4);
    ASSERT_TRUE(reader.read_exact(four));
    EXPECT_EQ(as_text(four), "abcd");
    EXPECT_EQ(reader.read_exact(four), Result<void>(fail(ErrorKind::data, "failed to fill whole buffer")));
    EXPECT_TRUE(reader.read_exact({}));
}

TEST(Bzip2StreamReader, FailureIsFinal) {
    const Bytes compressed = test::bzip2(sample(5000));
    MemorySource source(compressed);
    Bzip2StreamReader reader(source, 0, compressed.size() - 8);
    // The end-of-stream marker is cut off, so asking for more than the content cannot end
    // cleanly; the reader then refuses even a read it could otherwise have served.
    Bytes more(6000);
    Bytes one(1);
    const auto expected = Result<std::size_t>(fail(ErrorKind::data, "decompression not finished but EOF reached"));
    EXPECT_EQ(reader.read(more), expected);
    EXPECT_EQ(reader.read(one), expected);
}

TEST(Bzip2StreamReader, EmptyReadTouchesNothing) {
    MemorySource source(as_bytes("not bzip2"));
    Bzip2StreamReader reader(source, 0, source.size());
    EXPECT_EQ(reader.read({}), Result<std::size_t>(0));
    Bytes one(1);
    EXPECT_EQ(reader.read(one), Result<std::size_t>(fail(ErrorKind::data, "bzip2: bz2 header missing")));
}

}  // namespace
}  // namespace pelk
