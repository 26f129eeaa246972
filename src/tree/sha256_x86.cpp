// The SHA-256 compression function on the x86 SHA extensions, and the processor check that
// allows it. Only the functions marked SHA_TARGET are compiled for those instructions; the
// rest of the program stays baseline x86-64, and nothing here runs before the check passes.
#include "tree/sha256_internal.h"

#ifdef PELK_SHA256_HAVE_SHA_EXTENSIONS

#include <cpuid.h>
#include <immintrin.h>

#define SHA_TARGET __attribute__((target("sse2,ssse3,sse4.1,sha")))

namespace pelk::sha256_internal {
namespace {

// The working variables live in two registers in the order the instructions expect:
// `abef` holds A, B, E, F and `cdgh` holds C, D, G, H (highest lane first).
SHA_TARGET inline void four_rounds(__m128i& abef, __m128i& cdgh, __m128i words, int quad) {
    const __m128i constants = _mm_load_si128(reinterpret_cast<const __m128i*>(ROUND_CONSTANTS + 4 * quad));
    const __m128i input = _mm_add_epi32(words, constants);
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, input);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(input, 0x0e));
}

// The next four schedule words from the sixteen before them, oldest group first.
SHA_TARGET inline __m128i next_words(__m128i w0, __m128i w1, __m128i w2, __m128i w3) {
    const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(w0, w1), _mm_alignr_epi8(w3, w2, 4));
    return _mm_sha256msg2_epu32(partial, w3);
}

SHA_TARGET inline __m128i load_words(const std::uint8_t* in) {
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), byte_swap);
}

}  // namespace

SHA_TARGET void compress_blocks_sha_extensions(std::uint32_t* state, const std::uint8_t* blocks,
                                               std::size_t block_count) {
    const __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xb1);
    const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1b);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);

    for (; block_count != 0; --block_count, blocks += BLOCK_BYTES) {
        const __m128i abef_before = abef;
        const __m128i cdgh_before = cdgh;
        __m128i w0 = load_words(blocks);
        __m128i w1 = load_words(blocks + 16);
        __m128i w2 = load_words(blocks + 32);
        __m128i w3 = load_words(blocks + 48);
        four_rounds(abef, cdgh, w0, 0);
        four_rounds(abef, cdgh, w1, 1);
        four_rounds(abef, cdgh, w2, 2);
        four_rounds(abef, cdgh, w3, 3);
        for (int quad = 4; quad < 16; quad += 4) {
            w0 = next_words(w0, w1, w2, w3);
            four_rounds(abef, cdgh, w0, quad);
            w1 = next_words(w1, w2, w3, w0);
            four_rounds(abef, cdgh, w1, quad + 1);
            w2 = next_words(w2, w3, w0, w1);
            four_rounds(abef, cdgh, w2, quad + 2);
            w3 = next_words(w3, w0, w1, w2);
            four_rounds(abef, cdgh, w3, quad + 3);
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xf0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

bool cpu_has_sha_extensions() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    const bool vector_support = (edx & bit_SSE2) != 0 && (ecx & bit_SSSE3) != 0 && (ecx & bit_SSE4_1) != 0;
    // Leaf 7 is absent on older processors; __get_cpuid_count then reports failure.
    if (!vector_support || __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    return (ebx & bit_SHA) != 0;
}

}  // namespace pelk::sha256_internal

#else

namespace pelk::sha256_internal {

bool cpu_has_sha_extensions() { return false; }

}  // namespace pelk::sha256_internal

#endif
