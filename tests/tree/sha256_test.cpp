#include "tree/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "common/random_bytes.h"
#include "tree/sha256_internal.h"

namespace pelk {
namespace {

using sha256_internal::sha256_with;

struct KnownAnswer {
    std::string name;
    std::string message;
    std::string digest_hex;
};

// FIPS 180-4 example messages, and runs of 'a' whose lengths sit where the padding changes
// shape: 55 bytes is the longest tail that fits one padded block, 56 the shortest that needs two.
std::vector<KnownAnswer> known_answers() {
    return {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896 bits",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"one million a", std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"55 a", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {"56 a", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {"63 a", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {"64 a", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {"65 a", std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {"128 a", std::string(128, 'a'), "6836cf13bac400e9105071cd6af47084dfacad4e5e302c94bfed24e013afb73e"},
    };
}

TEST(Sha256, KnownAnswersOnEveryPath) {
    for (const auto& c : known_answers()) {
        SCOPED_TRACE(c.name);
        const ByteView message = as_bytes(c.message);
        EXPECT_EQ(sha256_hex(message), c.digest_hex);
        EXPECT_EQ(sha256(message), sha256_with(sha256_internal::compress_blocks_portable, message));
    }
}

// Every tail length over three blocks, a few longer runs, and start addresses off the 16-byte
// grid, so that a slip in the vector loads or the multi-block loop shows as a difference.
TEST(Sha256, ShaExtensionsMatchPortable) {
#ifdef PELK_SHA256_HAVE_SHA_EXTENSIONS
    if (!sha256_internal::cpu_has_sha_extensions()) {
        GTEST_SKIP() << "this processor has no SHA extensions";
    }
    EXPECT_TRUE(sha256_internal::sha256_uses_sha_extensions());

    const Bytes data = test::random_bytes(70'000, 20240917);
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 3 * 64 + 1; ++length) {
        lengths.push_back(length);
    }
    for (const std::size_t length : {1024u, 4096u, 4096u + 55u, 65'536u}) {
        lengths.push_back(length);
    }
    for (const std::size_t offset : {0u, 1u, 3u, 8u}) {
        for (const std::size_t length : lengths) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", length " << length);
            const ByteView message = ByteView(data).subspan(offset, length);
            ASSERT_EQ(sha256_with(sha256_internal::compress_blocks_sha_extensions, message),
                      sha256_with(sha256_internal::compress_blocks_portable, message));
        }
    }
#else
    GTEST_SKIP() << "the SHA-extension block function is not built for this target";
#endif
}

}  // namespace
// Content that arrives in pieces of any size, pieces that end inside a block and empty ones among
// them, has the digest of the whole.
TEST(Sha256Hasher, PiecesOfAnySizeGiveTheWholeBuffersDigest) {
    const Bytes data = test::random_bytes(10'000, 20240917);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{4097}}) {
        SCOPED_TRACE(piece);
        for (const std::size_t size : {std::size_t{0}, std::size_t{55}, std::size_t{56}, std::size_t{64}, data.size()}) {
            SCOPED_TRACE(size);
            const ByteView whole = ByteView(data).first(size);
            Sha256Hasher hasher;
            for (std::size_t at = 0; at < size; at += piece) {
                hasher.update(whole.subspan(at, std::min(piece, size - at)));
                hasher.update({});
            }
            EXPECT_EQ(hasher.finish(), sha256(whole));
        }
    }
}

}  // namespace pelk
