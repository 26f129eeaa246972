// Small contents of every shape and edit round-trip through the encoder and our decoder exactly.
#include <gtest/gtest.h>

#include <cstdint>

#include "codec/bsdiff_format.h"
#include "codec/decode/patch_decoder.h"
#include "codec/encode/patch_encoder.h"
#include "codec/small_content_pairs.h"

namespace pelk {
namespace {

// A failed ASSERT ends the test at that pair, while a wrong size field or wrong rebuilt bytes
// still let the later pairs run.
TEST(PatchEncoderProperty, SmallContentsRoundTripThroughTheDecoder) {
    WorkerPool pool(3);
    for (const test::ContentPair& pair : test::small_content_pairs()) {
        SCOPED_TRACE(pair.name);
        const auto patch = encode_patch(pair.old_content, pair.new_content, pool);
        ASSERT_TRUE(patch.has_value()) << patch.error().message;
        // The next check reads a field inside the header, so a shorter patch must stop the test
        // before that read.
        ASSERT_GE(patch->size(), bsdiff::HEADER_BYTES);
        // The size field at byte 24 is checked on its own, because decode_patch is also handed the
        // expected size by its caller.
        EXPECT_EQ(bsdiff::read_offset(patch->data() + 24), static_cast<std::int64_t>(pair.new_content.size()));
        const auto rebuilt = decode_patch(pair.old_content, *patch, pair.new_content.size(), pool);
        ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().detail;
        EXPECT_TRUE(*rebuilt == pair.new_content);
    }
}

}  // namespace
}  // namespace pelk
