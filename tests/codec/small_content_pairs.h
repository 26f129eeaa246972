// Several hundred pairs of small contents (below 4 KiB) for the encoder's property tests: each old
// content of one shape (random, text, runs, a repeated block, a table, program-like records) at
// sizes from one byte up, with a new content made from it by one kind of edit or unrelated to it,
// and the pairs with an empty side. A content of a few dozen bytes is as likely as one of a few
// thousand: what the encoder sizes from a content's length is least certain for small ones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/patch_samples.h"
#include "common/bytes.h"

namespace pelk::test {

struct ContentPair {
    std::string name;
    Bytes old_content;
    Bytes new_content;
};

namespace small_pairs {

// Bytes of the given shape, `size` of them.
inline Bytes shaped(unsigned shape, std::size_t size, std::uint32_t seed) {
    switch (shape) {
        case 0:
            return random_bytes(size, seed);
        case 1:
            return text_bytes(size, seed);
        case 2: {
            Bytes lines = text_lines(size / 8 + 1, seed);
            lines.resize(size, '\n');
            return lines;
        }
        case 3:
            return Bytes(size, static_cast<std::uint8_t>(seed));
        case 4: {
            // Runs of a few values, of random lengths.
            constexpr std::uint8_t values[] = {0x00, 0x01, 0xFF, 0x20};
            std::mt19937 random(seed);
            Bytes out;
            while (out.size() < size) {
                const std::size_t length = 1 + random() % 300;
                out.resize(std::min(size, out.size() + length), values[random() % 4]);
            }
            return out;
        }
        case 5: {
            const Bytes block = random_bytes(1 + seed % 97, seed);
            Bytes out(size);
            for (std::size_t i = 0; i < size; ++i) out[i] = block[i % block.size()];
            return out;
        }
        case 6:
            return address_table_bytes(size, seed);
        default:
            return program_bytes(size, seed);
    }
}
inline constexpr unsigned SHAPES = 8;
inline const char* const SHAPE_NAMES[SHAPES] = {"random", "text", "lines", "one byte value", "runs", "repeated block",
                                                "table", "program"};

// The new content made from `old` by edit `kind`; `random` picks places and sizes.
inline Bytes derived(unsigned kind, const Bytes& old, unsigned shape, std::uint32_t seed, std::mt19937& random) {
    const std::size_t n = old.size();
    const auto place = [&] { return random() % (n + 1); };
    switch (kind) {
        case 0:
            return old;
        case 1: {
            Bytes out = old;
            for (unsigned k = 1 + random() % 3; k > 0; --k) out = with_byte_changed(out, place() % n);
            return out;
        }
        case 2:
            return with_inserted(old, place(), random_bytes(1 + random() % 64, seed + 1));
        case 3: {
            const std::size_t at = place();
            return with_erased(old, at, random() % (n - at + 1));
        }
        case 4: {
            // Shifted: bytes cut from the front, others put before.
            const std::size_t cut = place();
            return concat(random_bytes(random() % 40, seed + 2), slice(old, cut, n));
        }
        case 5: {
            const std::size_t from = place();
            const std::size_t size = random() % (n - from + 1);
            return with_block_moved(old, from, size, random() % (n - size + 1));
        }
        case 6:
            return with_halves_swapped(old);
        case 7: {
            const std::size_t grown = n + random() % 64;
            return edited(old, grown - std::min<std::size_t>(n, random() % 64), seed + 3);
        }
        case 8:
            // The same layout with its addresses moved, where the shape has addresses.
            if (shape == 6) return address_table_bytes(n, seed, 0x100 + random() % 0x1000);
            if (shape == 7) return program_bytes(n, seed, 0x40 + random() % 0x1000);
            return shaped(shape, n, seed + 4);
        default: {
            const unsigned other = random() % SHAPES;
            return shaped(other, 1 + random() % 4096, seed + 5);
        }
    }
}
inline constexpr unsigned KINDS = 10;
inline const char* const KIND_NAMES[KINDS] = {"identical", "bytes changed", "insertion", "deletion", "shifted",
                                              "block moved", "halves swapped", "edited", "regenerated", "unrelated"};

}  // namespace small_pairs

// Every shape with every kind of new content at 6 sizes from 1 to 4095 bytes, each power of two
// as likely as the next; then each shape to and from an empty content, and both empty.
inline std::vector<ContentPair> small_content_pairs() {
    using namespace small_pairs;
    std::mt19937 random(20240101);
    std::vector<ContentPair> pairs;
    for (unsigned shape = 0; shape < SHAPES; ++shape) {
        for (unsigned kind = 0; kind < KINDS; ++kind) {
            for (unsigned i = 0; i < 6; ++i) {
                const unsigned magnitude = random() % 12;
                const std::size_t size = (std::size_t{1} << magnitude) + random() % (std::size_t{1} << magnitude);
                const auto seed = static_cast<std::uint32_t>(random());
                const Bytes old_content = shaped(shape, size, seed);
                Bytes new_content = derived(kind, old_content, shape, seed, random);
                std::string name = std::string(SHAPE_NAMES[shape]) + ", " + KIND_NAMES[kind];
                pairs.push_back({name + ", " + std::to_string(size) + " bytes", old_content, std::move(new_content)});
            }
        }
        const Bytes content = shaped(shape, 1 + random() % 4096, static_cast<std::uint32_t>(random()));
        pairs.push_back({std::string(SHAPE_NAMES[shape]) + " from empty", {}, content});
        pairs.push_back({std::string(SHAPE_NAMES[shape]) + " to empty", content, {}});
    }
    pairs.push_back({"both empty", {}, {}});
    return pairs;
}

}  // namespace pelk::test
