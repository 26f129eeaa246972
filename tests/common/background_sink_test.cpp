/*
 * Runs BackgroundSink in front of a recording sink to check order, copying and the way a refusal
 * travels back. The recorded pieces are read only after finish() has returned.
 */
#include "common/background_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelk {
namespace {

// Collects what reaches it, in order, and refuses the piece with the given number.
class RecordingSink final : public ByteSink {
public:
    explicit RecordingSink(std::size_t refuse_at = SIZE_MAX) : refuse_at_(refuse_at) {}
    Result<void> write(ByteView piece) override {
        // The count covers accepted pieces only, so refuse_at 3 refuses the fourth write and each
        // one after it. The default SIZE_MAX refuses none in practice.
        if (pieces.size() == refuse_at_) return fail("write out.bin: No space left on device");
        pieces.emplace_back(as_text(piece));
        return {};
    }
    std::vector<std::string> pieces;

private:
    std::size_t refuse_at_;
};

TEST(BackgroundSink, HandsOnEveryPieceInOrderAndCopiesIt) {
    RecordingSink next;
    {
        BackgroundSink sink(next);
        std::string piece;
        for (int i = 0; i < 100; ++i) {
            piece = "piece " + std::to_string(i);
            ASSERT_TRUE(sink.write(as_bytes(piece)));  // the buffer is reused at once
        }
        ASSERT_TRUE(sink.finish());
        ASSERT_EQ(next.pieces.size(), 100u);
    }
    for (int i = 0; i < 100; ++i) EXPECT_EQ(next.pieces[static_cast<std::size_t>(i)], "piece " + std::to_string(i));
}

TEST(BackgroundSink, TheFirstRefusalReachesTheProducerAndNothingFollowsIt) {
    RecordingSink next(3);
    BackgroundSink sink(next);
    Result<void> written;
    for (int i = 0; i < 50 && written; ++i) written = sink.write(as_bytes("x"));
    const Result<void> finished = sink.finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), "write out.bin: No space left on device");
    // The refusal may not surface in any of the 50 writes, so this error is compared only if a
    // write returned one; finish() has to report it either way.
    if (!written) {
        EXPECT_EQ(written.error(), finished.error());
    }
    EXPECT_EQ(next.pieces.size(), 3u);
}

}  // namespace
}  // namespace pelk
