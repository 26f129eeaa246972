// Reproducible random content for tests: the same size, seed and alphabet give the same bytes,
// which the fuzz targets' checked-in inputs rely on. The one definition for every test of the
// binary (two inline versions of it would break the one-definition rule).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "common/bytes.h"

namespace pelk::test {

// `size` bytes, each below `alphabet` (from 1 to 256).
inline Bytes random_bytes(std::size_t size, std::uint32_t seed, unsigned alphabet = 256) {
    std::mt19937 generator(seed);
    Bytes out(size);
    for (auto& byte : out) byte = static_cast<std::uint8_t>(generator() % alphabet);
    return out;
}

// The same bytes as a string, for the file contents of test trees.
inline std::string random_string(std::size_t size, std::uint32_t seed) {
    const Bytes bytes = random_bytes(size, seed);
    return std::string(as_text(bytes));
}

}  // namespace pelk::test
