#include "bzip2/crc.h"

#include <array>
#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define PELK_CRC_HAVE_CARRYLESS_MULTIPLY 1
#endif

namespace pelk::bzip2 {

namespace {

constexpr std::uint32_t POLYNOMIAL = 0x04C11DB7u;  // x^32 is implied

// table[k][b]: the register's change for byte b followed by k zero bytes, so that eight bytes
// are taken in one step of eight independent lookups.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables make_tables() {
    Tables table{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t crc = b << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ POLYNOMIAL : crc << 1;
        table[0][b] = crc;
    }
    for (std::size_t k = 1; k < table.size(); ++k)
        for (std::uint32_t b = 0; b < 256; ++b)
            table[k][b] = (table[k - 1][b] << 8) ^ table[0][table[k - 1][b] >> 24];
    return table;
}

constexpr Tables TABLE = make_tables();

std::uint32_t big_endian_word(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint32_t update_with_tables(std::uint32_t crc, const std::uint8_t* p, std::size_t left) {
    for (; left >= 8; left -= 8, p += 8) {
        const std::uint32_t high = crc ^ big_endian_word(p);
        const std::uint32_t low = big_endian_word(p + 4);
        crc = TABLE[7][high >> 24] ^ TABLE[6][(high >> 16) & 0xFF] ^ TABLE[5][(high >> 8) & 0xFF] ^
              TABLE[4][high & 0xFF] ^ TABLE[3][low >> 24] ^ TABLE[2][(low >> 16) & 0xFF] ^
              TABLE[1][(low >> 8) & 0xFF] ^ TABLE[0][low & 0xFF];
    }
    for (; left > 0; --left, ++p) crc = (crc << 8) ^ TABLE[0][(crc >> 24) ^ *p];
    return crc;
}

#ifdef PELK_CRC_HAVE_CARRYLESS_MULTIPLY

#define CLMUL_TARGET __attribute__((target("sse2,ssse3,pclmul")))

// x^n mod P: what a 1 followed by n zero bits leaves in the register.
constexpr std::uint64_t x_power_mod(unsigned n) {
    std::uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ POLYNOMIAL : r << 1;
    return r;
}

// Folding. The register after a message M, started at c, is (c x^(8n) + M x^32) mod P, so only
// M's remainder matters, with c added to M's first 32 bits. Taken as 128-bit words V = H x^64 + L
// (the first byte highest), V x^D leaves the same remainder as H (x^(D+64) mod P) + L (x^D mod P):
// two carry-less multiplications of at most 95 bits, added to the word D bits further on. Four
// words are folded 512 bits ahead at a time, then into one, then that one over the rest, one
// word at a time; the last 16 bytes and the tail are taken by the tables.
CLMUL_TARGET inline __m128i fold(__m128i value, __m128i constants, __m128i onto) {
    const __m128i high = _mm_clmulepi64_si128(value, constants, 0x11);
    const __m128i low = _mm_clmulepi64_si128(value, constants, 0x00);
    return _mm_xor_si128(_mm_xor_si128(high, low), onto);
}

CLMUL_TARGET inline __m128i byte_reversed(__m128i value) {
    return _mm_shuffle_epi8(value, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

CLMUL_TARGET inline __m128i load_word(const std::uint8_t* p) {
    return byte_reversed(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

constexpr std::size_t WORD_BYTES = 16;  // one 128-bit register
constexpr std::size_t FOLDING_MINIMUM = 8 * WORD_BYTES;

CLMUL_TARGET std::uint32_t update_by_folding(std::uint32_t crc, const std::uint8_t* p, std::size_t left) {
    const __m128i ahead_512 = _mm_set_epi64x(x_power_mod(512 + 64), x_power_mod(512));
    const __m128i ahead_128 = _mm_set_epi64x(x_power_mod(128 + 64), x_power_mod(128));
    __m128i x0 = _mm_xor_si128(load_word(p), _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
    __m128i x1 = load_word(p + WORD_BYTES), x2 = load_word(p + 2 * WORD_BYTES), x3 = load_word(p + 3 * WORD_BYTES);
    p += 4 * WORD_BYTES;
    left -= 4 * WORD_BYTES;
    for (; left >= 4 * WORD_BYTES; p += 4 * WORD_BYTES, left -= 4 * WORD_BYTES) {
        x0 = fold(x0, ahead_512, load_word(p));
        x1 = fold(x1, ahead_512, load_word(p + WORD_BYTES));
        x2 = fold(x2, ahead_512, load_word(p + 2 * WORD_BYTES));
        x3 = fold(x3, ahead_512, load_word(p + 3 * WORD_BYTES));
    }
    __m128i x = fold(fold(fold(x0, ahead_128, x1), ahead_128, x2), ahead_128, x3);
    for (; left >= WORD_BYTES; p += WORD_BYTES, left -= WORD_BYTES) x = fold(x, ahead_128, load_word(p));
    alignas(16) std::uint8_t last[WORD_BYTES];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), byte_reversed(x));
    return update_with_tables(update_with_tables(0, last, WORD_BYTES), p, left);
}

bool cpu_has_carryless_multiply() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (edx & bit_SSE2) != 0 && (ecx & bit_SSSE3) != 0 && (ecx & bit_PCLMUL) != 0;
}

// Asks the processor once; the answer cannot change while the process runs.
bool use_folding() {
    static const bool chosen = cpu_has_carryless_multiply();
    return chosen;
}

#endif

}  // namespace

std::uint32_t update_crc(std::uint32_t crc, ByteView bytes) {
#ifdef PELK_CRC_HAVE_CARRYLESS_MULTIPLY
    if (bytes.size() >= FOLDING_MINIMUM && use_folding()) return update_by_folding(crc, bytes.data(), bytes.size());
#endif
    return update_with_tables(crc, bytes.data(), bytes.size());
}

}  // namespace pelk::bzip2
