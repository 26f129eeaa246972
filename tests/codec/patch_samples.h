// Contents for the encoder's and the decoder's tests: lines of text, a program-like layout whose
// addresses move between releases, and the edits that tell one release of a file from the next.
// Random bytes come from common/random_bytes.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "common/bytes.h"
#include "common/random_bytes.h"

namespace pelk::test {

inline Bytes text_bytes(std::size_t size, std::uint32_t seed) {
    static const char* const words[] = {"delta", "bundle", "manifest", "payload", "release", "patch",
                                        "tree", "entry", "digest", "the", "of", "and", "version"};
    std::mt19937 random(seed);
    std::string text;
    for (int line = 1; text.size() < size; ++line) {
        text += std::to_string(line) + ":";
        for (int i = 0; i < 8; ++i) text += std::string(" ") + words[random() % std::size(words)];
        text += "\n";
    }
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

// `lines` lines of words, as a configuration or script file would have.
inline Bytes text_lines(std::size_t lines, std::uint32_t seed) {
    static const char* words[] = {"install", "path", "version", "= ", "true", "false", "pelk", "window", "# note"};
    std::mt19937 generator(seed);
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        text += "line " + std::to_string(i) + ":";
        for (unsigned w = generator() % 8; w > 0; --w) text += std::string(" ") + words[generator() % 9];
        text += "\n";
    }
    return Bytes(text.begin(), text.end());
}

// Code-like records: instruction bytes followed by a 32-bit address, like the calls of a program.
// The same seed gives the same instructions, so a shift changes only the addresses.
inline Bytes program_bytes(std::size_t size, std::uint32_t seed, std::uint32_t address_shift = 0) {
    std::mt19937 random(seed);
    Bytes out;
    out.reserve(size + 16);
    std::uint32_t address = 0x401000;
    while (out.size() < size) {
        for (std::uint32_t i = 8 + random() % 40; i > 0; --i) out.push_back(static_cast<std::uint8_t>(random() % 48));
        const std::uint32_t target = address + address_shift;
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(target >> (8 * i)));
        address += 16 + random() % 64;
    }
    out.resize(size);
    return out;
}

// A table of 12-byte entries, three 32-bit addresses each, like a program's unwind table. When
// the addresses move, no match longer than a few bytes is left between the releases, yet one
// alignment covers the whole table with a few differing bytes in each entry.
inline Bytes address_table_bytes(std::size_t size, std::uint32_t seed, std::uint32_t address_shift = 0) {
    std::mt19937 random(seed);
    Bytes out;
    out.reserve(size + 12);
    std::uint32_t address = 0x1000;
    while (out.size() < size) {
        const std::uint32_t end = address + 4 + random() % 200;
        const std::uint32_t entry[] = {address, end, static_cast<std::uint32_t>(0x900000 + 4 * (random() % 0x4000))};
        for (const std::uint32_t value : entry)
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((value + address_shift) >> (8 * i)));
        address = end + random() % 16;
    }
    out.resize(size);
    return out;
}

inline Bytes with_byte_changed(Bytes content, std::size_t at) {
    content[at] ^= 0x5A;
    return content;
}

inline Bytes with_inserted(Bytes content, std::size_t at, const Bytes& inserted) {
    content.insert(content.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
    return content;
}

inline Bytes with_erased(Bytes content, std::size_t at, std::size_t count) {
    content.erase(content.begin() + static_cast<std::ptrdiff_t>(at),
                  content.begin() + static_cast<std::ptrdiff_t>(at + count));
    return content;
}

// Scattered byte edits, an inserted run and a removed run, then the result cut or padded to
// `size`.
inline Bytes edited(const Bytes& base, std::size_t size, std::uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes out = base;
    for (std::size_t i = 0; i < out.size() / 997; ++i) out[generator() % out.size()] ^= 0x5A;
    if (out.size() > 16) {
        const std::size_t at = generator() % out.size();
        const Bytes inserted = random_bytes(out.size() / 50 + 1, seed + 1);
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
        const std::size_t from = generator() % (out.size() / 2);
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(from),
                  out.begin() + static_cast<std::ptrdiff_t>(from + out.size() / 40));
    }
    const Bytes tail = random_bytes(size, seed + 2);
    while (out.size() < size) out.push_back(tail[out.size()]);
    out.resize(size);
    return out;
}

// The two halves swapped: every byte survives, at another place.
inline Bytes with_halves_swapped(const Bytes& content) {
    Bytes out(content.begin() + static_cast<std::ptrdiff_t>(content.size() / 2), content.end());
    out.insert(out.end(), content.begin(), content.begin() + static_cast<std::ptrdiff_t>(content.size() / 2));
    return out;
}

// Bytes [begin, end) of `content`.
inline Bytes slice(const Bytes& content, std::size_t begin, std::size_t end) {
    return Bytes(content.begin() + static_cast<std::ptrdiff_t>(begin), content.begin() + static_cast<std::ptrdiff_t>(end));
}

inline Bytes concat(const Bytes& a, const Bytes& b) {
    Bytes out(a.size() + b.size());
    std::copy(a.begin(), a.end(), out.begin());
    std::copy(b.begin(), b.end(), out.begin() + static_cast<std::ptrdiff_t>(a.size()));
    return out;
}

// `size` bytes from `from` taken out and put back at `to` of what remains.
inline Bytes with_block_moved(const Bytes& content, std::size_t from, std::size_t size, std::size_t to) {
    const Bytes block(content.begin() + static_cast<std::ptrdiff_t>(from),
                      content.begin() + static_cast<std::ptrdiff_t>(from + size));
    return with_inserted(with_erased(content, from, size), to, block);
}

// One block six times, each copy followed by other bytes: a window of the block finds its first
// copy in the old content, which is often not the copy that goes on agreeing.
inline Bytes repeated_block_content(std::uint32_t seed) {
    const Bytes block = random_bytes(3000, seed);
    Bytes out;
    for (std::uint32_t i = 0; i < 6; ++i) out = concat(concat(out, block), random_bytes(500, seed + 1 + i));
    return out;
}

}  // namespace pelk::test
