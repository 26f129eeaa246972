/*
 * Advances bzip2's CRC register, most significant bit first, eight bytes a step and the remainder
 * singly. The register goes in and out raw, so input may be split anywhere, and the starting value
 * and final inversion are left to the caller.
 */
#include "codec/bzip2_crc.h"

#include <array>

namespace pelk::bzip2 {

namespace {

// table[k][b]: the register's change for byte b followed by k zero bytes, so that eight bytes
// are taken in one step of eight independent lookups.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables make_tables() {
    Tables table{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t crc = b << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        table[0][b] = crc;
    }
    // One more zero byte shifts the register by 8 and folds the byte pushed out back in through
    // table[0].
    for (std::size_t k = 1; k < table.size(); ++k)
        for (std::uint32_t b = 0; b < 256; ++b)
            table[k][b] = (table[k - 1][b] << 8) ^ table[0][table[k - 1][b] >> 24];
    return table;
}

constexpr Tables TABLE = make_tables();

std::uint32_t big_endian_word(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

std::uint32_t update_crc(std::uint32_t crc, ByteView bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    for (; left >= 8; left -= 8, p += 8) {
        // The old register overlaps only the first four bytes. The first byte has seven after it,
        // hence TABLE[7]; the eighth has none, hence TABLE[0].
        const std::uint32_t high = crc ^ big_endian_word(p);
        const std::uint32_t low = big_endian_word(p + 4);
        crc = TABLE[7][high >> 24] ^ TABLE[6][(high >> 16) & 0xFF] ^ TABLE[5][(high >> 8) & 0xFF] ^
              TABLE[4][high & 0xFF] ^ TABLE[3][low >> 24] ^ TABLE[2][(low >> 16) & 0xFF] ^
              TABLE[1][(low >> 8) & 0xFF] ^ TABLE[0][low & 0xFF];
    }
    for (; left > 0; --left, ++p) crc = (crc << 8) ^ TABLE[0][(crc >> 24) ^ *p];
    return crc;
}

}  // namespace pelk::bzip2
