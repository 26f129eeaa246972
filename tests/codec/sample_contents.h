// Contents for decoder tests: random bytes, lines of text, and the edits that tell one release
// of a file from the next.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "common/bytes.h"
#include "common/random_bytes.h"

namespace pelk::test {

// Lines of words, as a configuration or script file would have.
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

}  // namespace pelk::test
