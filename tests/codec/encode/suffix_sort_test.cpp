#include "codec/encode/suffix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "codec/patch_samples.h"
#include "common/random_bytes.h"

namespace pelk {
namespace {

using test::random_bytes;
using test::text_bytes;

// The suffix array by its definition: every start, ordered by the bytes from there to the end.
std::vector<std::int32_t> reference_order(const Bytes& content) {
    std::vector<std::int32_t> order(content.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        return std::lexicographical_compare(content.begin() + a, content.end(), content.begin() + b, content.end());
    });
    return order;
}

std::vector<std::int32_t> sorted(const Bytes& content, unsigned threads) {
    WorkerPool pool(threads);
    std::vector<std::int32_t> order(content.size());
    sort_suffixes(content, order.data(), pool);
    return order;
}

Bytes repeated(const Bytes& unit, std::size_t size) {
    Bytes out;
    while (out.size() < size) out.insert(out.end(), unit.begin(), unit.end());
    out.resize(size);
    return out;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Runs of a few values, of lengths from 1 to 200.
Bytes runs(std::size_t size, std::uint32_t seed) {
    const Bytes lengths = random_bytes(size, seed, 200);
    const Bytes values = random_bytes(size, seed + 1, 3);
    Bytes out;
    for (std::size_t i = 0; out.size() < size; ++i) out.resize(std::min(size, out.size() + 1 + lengths[i]), values[i]);
    return out;
}

// Contents with no type B* suffix at all (empty, one byte, a run, a falling sequence), the
// library's shortcuts for one and two bytes, few and many equal long repeats (which the bucket
// sort leaves to its deeper passes), and contents whose suffixes fill many buckets.
TEST(SuffixSort, EqualsTheSuffixArrayByDefinition) {
    const struct {
        std::string name;
        Bytes content;
    } cases[] = {
        {"empty", {}},
        {"one byte", {7}},
        {"two bytes rising", {1, 2}},
        {"two bytes falling", {2, 1}},
        {"all one byte", Bytes(3000, 0x41)},
        {"all zero", Bytes(1000, 0)},
        {"falling", [] { Bytes b(256); std::iota(b.rbegin(), b.rend(), 0); return b; }()},
        {"period two", repeated({'a', 'b'}, 2001)},
        {"period seven", repeated({3, 1, 4, 1, 5, 9, 2}, 3500)},
        {"a random block repeated", repeated(random_bytes(300, 5), 4000)},
        {"runs of three values", runs(5000, 9)},
        {"random over two values", random_bytes(5000, 11, 2)},
        {"random", random_bytes(6000, 13)},
        {"text", text_bytes(6000, 17)},
        {"random, text and a repeat", joined({random_bytes(1500, 19), text_bytes(1500, 23),
                                              random_bytes(1500, 19), Bytes(200, 0xFF)})},
    };
    for (const auto& c : cases) {
        const std::vector<std::int32_t> expected = reference_order(c.content);
        for (const unsigned threads : {0u, 1u, 4u}) {
            SCOPED_TRACE(c.name + ", pool of " + std::to_string(threads));
            EXPECT_EQ(sorted(c.content, threads), expected);
        }
    }
}

// A content large enough that every task of a pool of four takes buckets, of random parts, long
// repeats of a block with a few bytes changed in each copy, text and runs.
TEST(SuffixSort, ALargeContentSortsTheSameOnAnyPool) {
    const Bytes block = random_bytes(70000, 29);
    Bytes repeats;
    for (std::uint32_t copy = 0; copy < 12; ++copy) {
        Bytes changed = block;
        changed[(copy * 7919) % changed.size()] ^= 0x5A;
        repeats.insert(repeats.end(), changed.begin(), changed.end());
    }
    const Bytes content = joined({random_bytes(600000, 31), repeats, text_bytes(500000, 37), runs(200000, 41),
                                  random_bytes(300000, 43, 4)});
    const std::vector<std::int32_t> alone = sorted(content, 0);
    WorkerPool pool(4);
    std::vector<std::int32_t> order(content.size());
    sort_suffixes(content, order.data(), pool);
    EXPECT_EQ(order, alone);
    EXPECT_GT(pool.started(), 0u);
}

}  // namespace
}  // namespace pelk
