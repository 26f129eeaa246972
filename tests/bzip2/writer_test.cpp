#include "bzip2/writer.h"

#include <gtest/gtest.h>

#include "bzip2/stream_reader.h"

namespace pelk {
namespace {

TEST(Bzip2Writer, WritesAStreamThatReadsBack) {
    Bzip2Writer writer(1);
    ASSERT_TRUE(writer.write(as_bytes("abc")));
    ASSERT_TRUE(writer.write(as_bytes("def")));
    const auto stream = writer.finish();
    ASSERT_TRUE(stream) << stream.error().message;
    MemorySource source(*stream);
    Bzip2StreamReader reader(source, 0, stream->size());
    Bytes out(7);
    EXPECT_EQ(reader.read(out), Result<std::size_t>(6));
    EXPECT_EQ(as_text(ByteView(out).first(6)), "abcdef");
}

// libbz2 refuses a block size outside 1 to 9: no fault of the input, and no stream to return.
TEST(Bzip2Writer, ASetupThatLibbz2RefusesFailsTheWriteAndTheFinish) {
    for (const int level : {0, 10}) {
        SCOPED_TRACE(level);
        Bzip2Writer writer(level);
        EXPECT_EQ(writer.write(as_bytes("abc")), Result<void>(fail(ErrorKind::io, "bzip2: compression failed")));
        EXPECT_EQ(writer.finish(), Result<Bytes>(fail(ErrorKind::io, "bzip2: compression failed")));
    }
}

}  // namespace
}  // namespace pelk
