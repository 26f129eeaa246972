// Reproducible random content for tests: the same size and seed give the same bytes. One
// definition for every test of the binary (two inline versions of it would break the
// one-definition rule).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

#include "common/bytes.h"

namespace pelk::test {

inline Bytes random_bytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes out(size);
    for (auto& byte : out) byte = static_cast<std::uint8_t>(generator());
    return out;
}

}  // namespace pelk::test
