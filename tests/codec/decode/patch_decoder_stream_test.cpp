// The decoder as apply runs it: old content and patch read from sources that are not in memory
// (so through the old content's page cache and the blocks' windows), output to a sink in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec/decode/old_content_cache.h"
#include "codec/patch_builder.h"
#include "codec/decode/patch_decoder.h"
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
        if (++reads_ > fail_after_) return fail(ErrorKind::io, "read the test source: it broke");
        if (offset <= fail_once_at_ && fail_once_at_ - offset < out.size()) {
            fail_once_at_ = UINT64_MAX;
            return fail(ErrorKind::io, "read the test source: it broke for a moment");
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
        if (pieces.size() == refuse_at) return fail(ErrorKind::no_space, "write the test sink: disk full");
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

// What a failure says to its caller: its kind and its message.
struct Failure {
    ErrorKind kind;
    std::string message;
    friend bool operator==(const Failure&, const Failure&) = default;
};

Failure failure_of(const Error& error) { return {error.kind, error.message}; }

Bytes differences(ByteView old_part, ByteView new_part) {
    Bytes out(new_part.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(new_part[i] - old_part[i]);
    return out;
}

// One decoder serves every patch of a test, as one serves every patch of an apply run.
class PatchDecoderStream : public ::testing::Test {
protected:
    WorkerPool pool_{3};
    PatchDecoder decoder_{pool_};
};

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

// The content's bytes of every run that was gathered, and whether each run was.
struct GatherOutcome {
    std::vector<bool> gathered;
    std::size_t reads = 0;
};

GatherOutcome gather_runs(FileLikeSource& source, const std::vector<std::pair<std::uint64_t, std::uint32_t>>& runs,
                          const Bytes& content) {
    OldContentCache cache(source, 64, 4);
    std::vector<OldContentCache::Run> planned;
    std::uint32_t slot = 0;
    for (const auto& [offset, length] : runs) {
        planned.push_back({offset, length, slot, static_cast<std::uint32_t>(planned.size()), false});
        slot += length;
    }
    Bytes into(slot, 0xEE);
    cache.gather(planned, into);
    GatherOutcome out{std::vector<bool>(runs.size(), false), source.reads()};
    for (const OldContentCache::Run& run : planned) {
        out.gathered[run.tag] = run.gathered;
        if (!run.gathered) continue;
        EXPECT_TRUE(std::equal(into.begin() + run.slot, into.begin() + run.slot + run.length,
                               content.begin() + static_cast<std::ptrdiff_t>(run.offset)))
            << "run " << run.tag;
    }
    return out;
}

TEST(OldContentCache, GathersRunsInOrderOfPlaceWithOneReadForRunsCloseTogether) {
    const Bytes content = random_bytes(std::size_t{1} << 20, 12);
    const std::uint64_t end = content.size();
    struct Case {
        std::string name;
        std::vector<std::pair<std::uint64_t, std::uint32_t>> runs;
        std::size_t reads;
    };
    const std::vector<Case> cases = {
        {"far apart, given backwards", {{900000, 3}, {500000, 1}, {10, 5}}, 3},
        {"close together, given out of order", {{5000, 10}, {100, 20}, {20000, 7}}, 1},
        {"overlapping and repeated", {{100, 50}, {120, 10}, {100, 50}, {149, 1}}, 1},
        {"at the content's end", {{end - 1, 1}, {end - 40000, 40000}}, 1},
        {"more than one sweep holds", {{0, 65535}, {65535, 65535}, {131070, 65535}, {196605, 65535}, {262140, 65535}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileLikeSource source(content);
        const GatherOutcome outcome = gather_runs(source, c.runs, content);
        EXPECT_EQ(outcome.gathered, std::vector<bool>(c.runs.size(), true));
        EXPECT_EQ(outcome.reads, c.reads);
    }
}

TEST(OldContentCache, AGatherStopsAtTheSourcesEndOrAFailedReadAndLeavesTheRestUngathered) {
    const Bytes content = random_bytes(std::size_t{1} << 20, 13);
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> runs = {{700000, 4}, {599990, 20}, {100, 8}};
    {
        SCOPED_TRACE("the source ends inside the second run");
        FileLikeSource shrunk(ByteView(content).first(600000), content.size());
        EXPECT_EQ(gather_runs(shrunk, runs, content).gathered, (std::vector<bool>{false, false, true}));
    }
    {
        SCOPED_TRACE("the second read fails");
        FileLikeSource failing(content);
        failing.fail_after(1);
        EXPECT_EQ(gather_runs(failing, runs, content).gathered, (std::vector<bool>{false, false, true}));
    }
}

// Short runs from all over the old content, forwards and backwards, at its very end, and a few
// long ones among them: more records than one batch reads ahead, and more old bytes in a batch
// than one gathering round holds.
TEST_F(PatchDecoderStream, RebuildsShortRunsScatteredOverTheOldFileAcrossBatches) {
    const Bytes old_content = random_bytes(std::size_t{8} << 20, 14);
    std::mt19937 random(15);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    for (int i = 0; i < 70000; ++i) {
        const std::uint64_t length = i % 5000 == 0 ? 70000 : 1 + random() % 400;
        const std::uint64_t start = i % 1000 == 0 ? old_content.size() - length : random() % (old_content.size() - length);
        runs.emplace_back(start, length);
    }
    const JumpingPatch jumps = jumping_patch(old_content, runs);
    FileLikeSource old_source(old_content);
    FileLikeSource patch_source(jumps.patch);
    PieceSink sink;
    const auto written = decoder_.decode(old_source, patch_source, jumps.new_content.size(), sink);
    ASSERT_TRUE(written) << written.error().detail;
    EXPECT_TRUE(sink.joined() == jumps.new_content);
}

// A fault that gathering meets ahead of the records is reported by the record that reads there,
// after whatever the records before it fail with; a read that fails once there is no fault.
TEST_F(PatchDecoderStream, AFaultMetWhileGatheringIsTheRecordsThatReadsThere) {
    const Bytes old_content = random_bytes(std::size_t{1} << 20, 16);
    const JumpingPatch jumps = jumping_patch(old_content, {{1000, 10}, {700000, 10}, {900000, 10}});
    Bytes damaged_extra = jumps.patch;
    damaged_extra[damaged_extra.size() - 20] ^= 0xFF;  // inside the extra block's only bzip2 block
    struct Case {
        std::string name;
        const Bytes& patch;
        std::uint64_t old_present;
        std::size_t old_fails_after;
        std::uint64_t old_fails_once_at;
        std::optional<Failure> expected;
    };
    const std::vector<Case> cases = {
        {"the old file shrank below the second run", jumps.patch, 650000, SIZE_MAX, UINT64_MAX,
         Failure{ErrorKind::data, "failed to fill whole buffer"}},
        {"the old file's second read fails", jumps.patch, old_content.size(), 1, UINT64_MAX,
         Failure{ErrorKind::io, "read the test source: it broke"}},
        {"the first record's extra bytes are damaged before that", damaged_extra, old_content.size(), 1, UINT64_MAX,
         Failure{ErrorKind::data, "bzip2: invalid data"}},
        {"the second read fails once", jumps.patch, old_content.size(), SIZE_MAX, 700000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileLikeSource old_source(ByteView(old_content).first(c.old_present), old_content.size());
        old_source.fail_after(c.old_fails_after);
        old_source.fail_once_at(c.old_fails_once_at);
        FileLikeSource patch_source(c.patch);
        PieceSink sink;
        const auto written = decoder_.decode(old_source, patch_source, jumps.new_content.size(), sink);
        if (c.expected) {
            ASSERT_FALSE(written);
            EXPECT_EQ(failure_of(written.error()), *c.expected);
        } else {
            ASSERT_TRUE(written) << written.error().message;
            EXPECT_TRUE(old_source.failed_once());
            EXPECT_TRUE(sink.joined() == jumps.new_content);
        }
    }
}

TEST_F(PatchDecoderStream, SeeksAcrossTheWholeOldFileThroughItsCache) {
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
    const auto written = decoder_.decode(old_source, patch_source, jumps.new_content.size(), sink);
    ASSERT_TRUE(written) << written.error().detail;
    EXPECT_EQ(*written, jumps.new_content.size());
    EXPECT_TRUE(sink.joined() == jumps.new_content);
}

TEST_F(PatchDecoderStream, OutputEndsExactlyOnAPieceBoundaryOrJustBesideIt) {
    constexpr std::size_t piece = std::size_t{512} << 10;  // the decoder's piece
    for (const std::size_t size : {piece - 1, piece, piece + 1, 2 * piece, std::size_t{0}}) {
        SCOPED_TRACE(size);
        const Bytes extra = random_bytes(size, 7);
        const Bytes patch = test::make_patch({{0, static_cast<std::int64_t>(size), 0}}, "", extra);
        FileLikeSource old_source({});
        FileLikeSource patch_source(patch);
        PieceSink sink;
        const auto written = decoder_.decode(old_source, patch_source, size, sink);
        ASSERT_TRUE(written) << written.error().detail;
        EXPECT_TRUE(sink.joined() == extra);
        EXPECT_EQ(sink.pieces.size(), (size + piece - 1) / piece);
        for (const Bytes& p : sink.pieces) EXPECT_TRUE(!p.empty() && p.size() <= piece);
    }
}

TEST_F(PatchDecoderStream, ReadsBlocksOfManyBzip2BlocksFromASourceInPieces) {
    // Block size 1: the 3 MiB of differences span about 30 bzip2 blocks, more than one window.
    const Bytes old_content = random_bytes(std::size_t{3} << 20, 8);
    Bytes new_content = old_content;
    for (std::size_t i = 0; i < new_content.size(); i += 313) new_content[i] = static_cast<std::uint8_t>(i);
    const Bytes patch = test::assemble(test::bzip2(test::control_bytes({{static_cast<std::int64_t>(old_content.size()), 0, 0}})),
                                       test::bzip2(differences(old_content, new_content), 1), test::bzip2(ByteView{}));
    FileLikeSource old_source(old_content);
    FileLikeSource patch_source(patch);
    PieceSink sink;
    const auto written = decoder_.decode(old_source, patch_source, new_content.size(), sink);
    ASSERT_TRUE(written) << written.error().detail;
    EXPECT_TRUE(sink.joined() == new_content);
}

// A decoder serves patch after patch whatever the one before it did: finished, stopped by its
// sink with blocks still in work, or gone over to sequential decoding at a damaged block. Each
// patch comes out as a fresh decoder makes it, with or without a thread in the pool.
TEST(PatchDecoder, ServesPatchAfterPatchWhateverTheLastOneDid) {
    // Block size 1: the 1 MiB of differences, which do not compress, span 11 bzip2 blocks,
    // decoded ahead; the damage lies in one of the middle ones.
    const Bytes old_content = random_bytes(std::size_t{1} << 20, 12);
    const Bytes new_content = random_bytes(old_content.size(), 13);
    const Bytes control = test::bzip2(test::control_bytes({{static_cast<std::int64_t>(old_content.size()), 0, 0}}));
    const Bytes difference = test::bzip2(differences(old_content, new_content), 1);
    const Bytes sound = test::assemble(control, difference, test::bzip2(ByteView{}));
    Bytes damaged_difference = difference;
    damaged_difference[damaged_difference.size() / 2] ^= 0x55;
    const Bytes damaged = test::assemble(control, damaged_difference, test::bzip2(ByteView{}));
    const Bytes small = test::make_patch({{3, 2, 0}}, differences(ByteView(old_content).first(3), as_bytes("ABC")),
                                         as_bytes("xy"));
    const ByteView small_output = as_bytes("ABCxy");

    const struct {
        std::string name;
        const Bytes& patch;
        std::size_t sink_refuses;
        std::optional<ByteView> output;  // what a patch that decodes gives
        std::string failure;             // else the failure's detail
    } steps[] = {
        {"a sound patch", sound, SIZE_MAX, new_content, ""},
        {"the sink refuses its second piece", sound, 1, std::nullopt, "write the test sink: disk full"},
        {"a damaged block", damaged, SIZE_MAX, std::nullopt, "bzip2: invalid data"},
        {"the sound patch again", sound, SIZE_MAX, new_content, ""},
        {"a small patch", small, SIZE_MAX, small_output, ""},
    };
    for (const unsigned threads : {0u, 3u}) {
        WorkerPool pool(threads);
        PatchDecoder decoder(pool);
        for (const auto& step : steps) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + step.name);
            FileLikeSource old_source(old_content);
            FileLikeSource patch_source(step.patch);
            PieceSink sink;
            sink.refuse_at = step.sink_refuses;
            const auto written = decoder.decode(old_source, patch_source, new_content.size(), sink);
            if (step.output) {
                ASSERT_TRUE(written) << written.error().detail;
                EXPECT_TRUE(std::ranges::equal(sink.joined(), *step.output));
            } else {
                ASSERT_FALSE(written);
                EXPECT_EQ(written.error().detail, step.failure);
            }
        }
    }
}

TEST_F(PatchDecoderStream, FailuresOfTheSourcesAndTheSinkAreTheirOwn) {
    const Bytes old_content = random_bytes(std::size_t{1} << 20, 9);
    const JumpingPatch jumps = jumping_patch(old_content, {{500000, 300000}, {0, 200000}});
    struct Case {
        std::string name;
        std::size_t old_fails_after;
        std::size_t patch_fails_after;
        std::size_t sink_refuses;
        std::uint64_t old_claimed;
        Failure expected;
    };
    const std::vector<Case> cases = {
        {"old content read fails", 2, SIZE_MAX, SIZE_MAX, UINT64_MAX,
         {ErrorKind::io, "read the test source: it broke"}},
        {"patch header read fails", SIZE_MAX, 0, SIZE_MAX, UINT64_MAX,
         {ErrorKind::io, "read the test source: it broke"}},
        {"patch block read fails", SIZE_MAX, 3, SIZE_MAX, UINT64_MAX,
         {ErrorKind::io, "read the test source: it broke"}},
        {"sink refuses", SIZE_MAX, SIZE_MAX, 0, UINT64_MAX, {ErrorKind::no_space, "write the test sink: disk full"}},
        {"old content shorter than its size said", SIZE_MAX, SIZE_MAX, SIZE_MAX, 600000,
         {ErrorKind::data, "failed to fill whole buffer"}},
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
        const auto written = decoder_.decode(old_source, patch_source, jumps.new_content.size(), sink);
        ASSERT_FALSE(written);
        EXPECT_EQ(failure_of(written.error()), c.expected);
    }
}

// A read of the patch that fails while its blocks are decoded ahead, and succeeds when sequential
// decoding reads the same bytes again, is no fault of anything found later: a damaged block
// further on is still the patch's own fault.
TEST_F(PatchDecoderStream, AReadThatFailedOnceDoesNotMakeALaterFaultOfTheDataAnIoFailure) {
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
    const auto written = decoder_.decode(old_source, patch_source, old_content.size(), sink);
    ASSERT_TRUE(patch_source.failed_once());
    ASSERT_FALSE(written);
    EXPECT_EQ(failure_of(written.error()), (Failure{ErrorKind::data, "bzip2: invalid data"}));
}

}  // namespace
}  // namespace pelk
