// The decoder as apply runs it: old content and patch read from sources that are not in memory
// (so through the old content's page cache and the blocks' windows), output to a sink in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/old_content_cache.h"
#include "codec/patch_builder.h"
#include "codec/patch_decoder.h"
#include "common/random_bytes.h"

namespace pelk {
namespace {

using test::random_bytes;

// Bytes in memory that pretend not to be, as a file does: every byte is fetched by read_at.
// It can end early (a file that shrank) and fail its reads from a given call on.
class FileLikeSource final : public ByteSource {
public:
    explicit FileLikeSource(ByteView bytes, std::uint64_t claimed_size = UINT64_MAX)
        : bytes_(bytes), size_(claimed_size == UINT64_MAX ? bytes.size() : claimed_size) {}
    std::uint64_t size() const override { return size_; }
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (++reads_ > fail_after_) return fail("read the test source: it broke");
        if (offset <= fail_once_at_ && fail_once_at_ - offset < out.size()) {
            fail_once_at_ = UINT64_MAX;
            return fail("read the test source: it broke for a moment");
        }
        MemorySource memory(bytes_);
        return memory.read_at(offset, out);
    }
    void fail_after(std::size_t reads) { fail_after_ = reads; }
    // The first read that covers `offset` fails; the ones after it succeed.
    void fail_once_at(std::uint64_t offset) { fail_once_at_ = offset; }
    bool failed_once() const { return fail_once_at_ == UINT64_MAX; }
    std::size_t reads() const { return reads_; }

private:
    ByteView bytes_;
    std::uint64_t size_;
    std::size_t reads_ = 0;
    std::size_t fail_after_ = SIZE_MAX;
    std::uint64_t fail_once_at_ = UINT64_MAX;
};

// Keeps every piece it is given apart, to see where the pieces end; can refuse the n-th one.
class PieceSink final : public ByteSink {
public:
    Result<void> write(ByteView piece) override {
        if (pieces.size() == refuse_at) return fail("write the test sink: disk full");
        pieces.emplace_back(piece.begin(), piece.end());
        return {};
    }
    Bytes joined() const {
        Bytes out;
        for (const Bytes& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
        return out;
    }
    std::vector<Bytes> pieces;
    std::size_t refuse_at = SIZE_MAX;
};

Bytes differences(ByteView old_part, ByteView new_part) {
    Bytes out(new_part.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(new_part[i] - old_part[i]);
    return out;
}

// A patch whose records add runs of the old content taken from far apart, each with a few
// changed bytes and a literal byte after it: every run moves the old position across the file.
struct JumpingPatch {
    Bytes patch;
    Bytes new_content;
};

JumpingPatch jumping_patch(const Bytes& old_content, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& runs) {
    std::vector<test::Record> records;
    Bytes difference;
    Bytes extra;
    JumpingPatch out;
    std::uint64_t position = 0;
    for (const auto& [start, length] : runs) {
        records.push_back({0, 0, static_cast<std::int64_t>(start) - static_cast<std::int64_t>(position)});
        Bytes run(old_content.begin() + static_cast<std::ptrdiff_t>(start),
                  old_content.begin() + static_cast<std::ptrdiff_t>(start + length));
        for (std::size_t i = 0; i < run.size(); i += 1000) run[i] ^= 0x3C;
        const Bytes diff = differences(ByteView(old_content).subspan(start, length), run);
        difference.insert(difference.end(), diff.begin(), diff.end());
        out.new_content.insert(out.new_content.end(), run.begin(), run.end());
        extra.push_back(static_cast<std::uint8_t>(start));
        out.new_content.push_back(static_cast<std::uint8_t>(start));
        records.push_back({static_cast<std::int64_t>(length), 1, 0});
        position = start + length;
    }
    out.patch = test::make_patch(records, difference, extra);
    return out;
}

TEST(OldContentCache, ServesEveryRangeOfTheContentWhateverThePagesHeld) {
    const Bytes content = random_bytes(5000, 11);
    FileLikeSource source(content);
    OldContentCache cache(source, 64, 4);  // 256 bytes of pages for 5,000 bytes of content
    std::mt19937 random(3);
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t offset = random() % content.size();
        const std::size_t wanted = 1 + random() % 200;
        const auto view = cache.view(offset, wanted);
        ASSERT_TRUE(view) << view.error().detail;
        ASSERT_GE(view->size(), 1u);
        ASSERT_LE(view->size(), wanted);
        ASSERT_TRUE(std::equal(view->begin(), view->end(), content.begin() + static_cast<std::ptrdiff_t>(offset)));
    }
    // A run read forward a page at a time reads each page once.
    FileLikeSource counted(content);
    OldContentCache forward(counted, 64, 4);
    for (std::uint64_t offset = 0; offset < content.size(); offset += forward.view(offset, 64)->size()) {
    }
    EXPECT_EQ(counted.reads(), (content.size() + 63) / 64);
}

TEST(PatchDecoderStream, SeeksAcrossTheWholeOldFileThroughItsCache) {
    // 12 MiB of old content, three times the cache, read from both ends in turn and across
    // page boundaries.
    const Bytes old_content = random_bytes(std::size_t{12} << 20, 5);
    const std::uint64_t end = old_content.size();
    const JumpingPatch jumps = jumping_patch(old_content, {{end - 70000, 70000},
                                                           {0, 5000},
                                                           {(6 << 20) - 100, 200},
                                                           {end - 1, 1},
                                                           {65535, 2},
                                                           {3 << 20, 300000},
                                                           {1, 65536 * 3}});
    FileLikeSource old_source(old_content);
    FileLikeSource patch_source(jumps.patch);
    PieceSink sink;
    const auto written = decode_patch(old_source, patch_source, jumps.new_content.size(), sink);
    ASSERT_TRUE(written) << written.error().detail;
    EXPECT_EQ(*written, jumps.new_content.size());
    EXPECT_TRUE(sink.joined() == jumps.new_content);
}

TEST(PatchDecoderStream, OutputEndsExactlyOnAPieceBoundaryOrJustBesideIt) {
    constexpr std::size_t piece = std::size_t{512} << 10;  // the decoder's piece
    for (const std::size_t size : {piece - 1, piece, piece + 1, 2 * piece, std::size_t{0}}) {
        SCOPED_TRACE(size);
        const Bytes extra = random_bytes(size, 7);
        const Bytes patch = test::make_patch({{0, static_cast<std::int64_t>(size), 0}}, "", extra);
        FileLikeSource old_source({});
        FileLikeSource patch_source(patch);
        PieceSink sink;
        const auto written = decode_patch(old_source, patch_source, size, sink);
        ASSERT_TRUE(written) << written.error().detail;
        EXPECT_TRUE(sink.joined() == extra);
        EXPECT_EQ(sink.pieces.size(), (size + piece - 1) / piece);
        for (const Bytes& p : sink.pieces) EXPECT_TRUE(!p.empty() && p.size() <= piece);
    }
}

TEST(PatchDecoderStream, ReadsBlocksOfManyBzip2BlocksFromASourceInPieces) {
    // Block size 1: the 3 MiB of differences span about 30 bzip2 blocks, more than one window.
    const Bytes old_content = random_bytes(std::size_t{3} << 20, 8);
    Bytes new_content = old_content;
    for (std::size_t i = 0; i < new_content.size(); i += 313) new_content[i] = static_cast<std::uint8_t>(i);
    const Bytes patch = test::assemble(test::bzip2(test::control_bytes({{static_cast<std::int64_t>(old_content.size()), 0, 0}})),
                                       test::bzip2(differences(old_content, new_content), 1), test::bzip2(ByteView{}));
    FileLikeSource old_source(old_content);
    FileLikeSource patch_source(patch);
    PieceSink sink;
    const auto written = decode_patch(old_source, patch_source, new_content.size(), sink);
    ASSERT_TRUE(written) << written.error().detail;
    EXPECT_TRUE(sink.joined() == new_content);
}

TEST(PatchDecoderStream, FailuresOfTheSourcesAndTheSinkAreTheirOwn) {
    const Bytes old_content = random_bytes(std::size_t{1} << 20, 9);
    const JumpingPatch jumps = jumping_patch(old_content, {{500000, 300000}, {0, 200000}});
    struct Case {
        std::string name;
        std::size_t old_fails_after;
        std::size_t patch_fails_after;
        std::size_t sink_refuses;
        std::uint64_t old_claimed;
        PatchDecodeError expected;
    };
    const std::vector<Case> cases = {
        {"old content read fails", 2, SIZE_MAX, SIZE_MAX, UINT64_MAX,
         {PatchDecodeError::Kind::io, "read the test source: it broke"}},
        {"patch header read fails", SIZE_MAX, 0, SIZE_MAX, UINT64_MAX,
         {PatchDecodeError::Kind::io, "read the test source: it broke"}},
        {"patch block read fails", SIZE_MAX, 3, SIZE_MAX, UINT64_MAX,
         {PatchDecodeError::Kind::io, "read the test source: it broke"}},
        {"sink refuses", SIZE_MAX, SIZE_MAX, 0, UINT64_MAX, {PatchDecodeError::Kind::io, "write the test sink: disk full"}},
        {"old content shorter than its size said", SIZE_MAX, SIZE_MAX, SIZE_MAX, 600000,
         {PatchDecodeError::Kind::data, "failed to fill whole buffer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes claimed_old(old_content.begin(),
                                old_content.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(c.old_claimed, old_content.size())));
        FileLikeSource old_source(claimed_old, old_content.size());
        old_source.fail_after(c.old_fails_after);
        FileLikeSource patch_source(jumps.patch);
        patch_source.fail_after(c.patch_fails_after);
        PieceSink sink;
        sink.refuse_at = c.sink_refuses;
        const auto written = decode_patch(old_source, patch_source, jumps.new_content.size(), sink);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), c.expected);
    }
}

// A read of the patch that fails while its blocks are decoded ahead, and succeeds when sequential
// decoding reads the same bytes again, is no fault of anything found later: a damaged block
// further on is still the patch's own fault.
TEST(PatchDecoderStream, AReadThatFailedOnceDoesNotMakeALaterFaultOfTheDataAnIoFailure) {
    const Bytes old_content = random_bytes(std::size_t{3} << 20, 10);
    const Bytes difference = random_bytes(old_content.size(), 11);
    const Bytes control = test::bzip2(test::control_bytes({{static_cast<std::int64_t>(old_content.size()), 0, 0}}));
    Bytes difference_stream = test::bzip2(difference, 1);
    ASSERT_GT(difference_stream.size(), std::size_t{2} << 20);
    difference_stream[difference_stream.size() - 50000] ^= 0x55;
    const Bytes patch = test::assemble(control, difference_stream, test::bzip2(ByteView{}));
    FileLikeSource old_source(old_content);
    FileLikeSource patch_source(patch);
    patch_source.fail_once_at(32 + control.size() + (std::size_t{1} << 20));
    PieceSink sink;
    const auto written = decode_patch(old_source, patch_source, old_content.size(), sink);
    ASSERT_TRUE(patch_source.failed_once());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), (PatchDecodeError{PatchDecodeError::Kind::data, "bzip2: invalid data"}));
}

}  // namespace
}  // namespace pelk
