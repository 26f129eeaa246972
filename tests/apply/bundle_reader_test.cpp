/*
 * Covers the portable behaviour of the bundle readers with real files only. A table runs the
 * manifest and signature readers through the same boundary checks, and a second test opens a
 * payload by its entry, then varies the payload name to reach each refusal. Error texts are
 * compared exactly, so they show which check stopped the call.
 */
#include "apply/bundle_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tree/relative_path.h"
#include "tree/temp_tree.h"

namespace pelk {
namespace {

using pelk::testing::TempTree;

// The manifest (8 MiB) and its signature (16 KiB): each read whole up to its limit, inclusive.
struct BoundedRead {
    std::string name;
    Result<Bytes> (*read)(const std::string& path);
    std::uint64_t limit;
    std::string refused;
};

TEST(BundleReader, ReadsTheManifestAndItsSignatureUpToTheirLimitsAndNotOneByteMore) {
    const std::vector<BoundedRead> reads = {
        {"manifest", read_manifest_file, MAX_MANIFEST_BYTES, "delta manifest is absent, unsafe, or too large"},
        {"signature", read_manifest_signature_file, MAX_MANIFEST_SIGNATURE_BYTES,
         "delta manifest signature is absent, unsafe, or too large"},
    };
    for (const BoundedRead& r : reads) {
        SCOPED_TRACE(r.name);
        TempTree tree;
        const std::string at_limit(r.limit, '{');
        const auto read = r.read(tree.write("at_limit", at_limit));
        ASSERT_TRUE(read.has_value()) << read.error().message;
        EXPECT_EQ(read->size(), r.limit);
        // One byte more than the accepted file: for the signature, 16384 bytes pass and 16385 are
        // refused.
        EXPECT_EQ(r.read(tree.write("over", at_limit + "}")).error().message, r.refused);
        EXPECT_EQ(r.read(tree.root()).error().message, r.refused);
    }
}

TEST(OpenPayload, ChecksTheEntrysPayloadNameBeforeReadingBelowTheBundle) {
    TempTree bundle;
    bundle.write("payload/000000.bin", "abc");
    FileEntry entry;
    entry.path = "bin/app.dll";
    entry.action = FileAction::replace;
    entry.payload = "payload/000000.bin";
    auto opened = open_payload(bundle.root(), entry);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(opened->path, join_relative_path(bundle.root(), "payload/000000.bin"));
    // One byte larger than the payload, so a result of 3 shows that the read stops at the end of
    // the file and reports the short count.
    Bytes content(4);
    EXPECT_EQ(opened->guarded.file.read_at(0, content), Result<std::size_t>(3));
    EXPECT_EQ(as_text(ByteView(content).first(3)), "abc");

    struct PayloadCase {
        std::optional<std::string> payload;
        std::string message;
    };
    // The first five fail on the name alone, so their messages hold no bundle path. The last,
    // `payload`, is a well-formed name that leads to a directory; it gets as far as the file
    // system, and its message therefore carries the joined path.
    const std::vector<PayloadCase> cases = {
        {std::nullopt, "payload missing: bin/app.dll"},
        {"payload/../x", "absolute and parent paths are forbidden"},
        {"/payload/000000.bin", "absolute and parent paths are forbidden"},
        {"payload\\000000.bin", "unsafe relative path: payload\\000000.bin"},
        {"payload//000000.bin", "non-canonical relative path: payload//000000.bin"},
        {"payload", "file is absent, unsafe, or too large: " + join_relative_path(bundle.root(), "payload")},
    };
    for (const PayloadCase& c : cases) {
        SCOPED_TRACE(c.payload.value_or("(none)"));
        // Only the payload changes between cases; the entry's own path stays `bin/app.dll`, which
        // is what the missing-payload message names.
        entry.payload = c.payload;
        EXPECT_EQ(open_payload(bundle.root(), entry).error().message, c.message);
    }
}

}  // namespace
}  // namespace pelk
