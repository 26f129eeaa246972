// The message padding, the choice of block function and the digest text. The whole-buffer
// digest hands every complete block straight from the caller's buffer to the block function;
// only the final one or two padded blocks are assembled on the stack.
#include "tree/sha256.h"

#include <cstring>

#include "tree/sha256_internal.h"

namespace pelk {
namespace sha256_internal {
namespace {

constexpr std::uint32_t INITIAL_STATE[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// The message length field: the bit count, big-endian, in the last 8 bytes of the final block.
constexpr std::size_t LENGTH_FIELD_BYTES = 8;

void store_big_endian(std::uint8_t* out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
    }
}

BlockFunction select_block_function() {
#ifdef PELK_SHA256_HAVE_SHA_EXTENSIONS
    if (cpu_has_sha_extensions()) {
        return compress_blocks_sha_extensions;
    }
#endif
    return compress_blocks_portable;
}

// Asks the processor once, on first use; the answer cannot change while the process runs.
BlockFunction chosen_block_function() {
    static const BlockFunction chosen = select_block_function();
    return chosen;
}

}  // namespace

Sha256Digest sha256_with(BlockFunction compress, ByteView bytes) {
    std::uint32_t state[8];
    std::memcpy(state, INITIAL_STATE, sizeof state);

    const std::size_t whole_blocks = bytes.size() / BLOCK_BYTES;
    if (whole_blocks != 0) {
        compress(state, bytes.data(), whole_blocks);
    }

    // The rest of the message, the 0x80 terminator and the length need two blocks when fewer
    // than 9 bytes remain free in the first one.
    std::uint8_t tail[2 * BLOCK_BYTES] = {};
    const std::size_t rest = bytes.size() % BLOCK_BYTES;
    if (rest != 0) {
        std::memcpy(tail, bytes.data() + whole_blocks * BLOCK_BYTES, rest);
    }
    tail[rest] = 0x80;
    const std::size_t tail_blocks = rest + 1 + LENGTH_FIELD_BYTES <= BLOCK_BYTES ? 1 : 2;
    const std::uint64_t bit_count = static_cast<std::uint64_t>(bytes.size()) * 8;
    store_big_endian(tail + tail_blocks * BLOCK_BYTES - LENGTH_FIELD_BYTES, bit_count, LENGTH_FIELD_BYTES);
    compress(state, tail, tail_blocks);

    Sha256Digest digest;
    for (std::size_t i = 0; i < 8; ++i) {
        store_big_endian(digest.data() + 4 * i, state[i], 4);
    }
    return digest;
}

bool sha256_uses_sha_extensions() { return chosen_block_function() != compress_blocks_portable; }

}  // namespace sha256_internal

Sha256Digest sha256(ByteView bytes) {
    return sha256_internal::sha256_with(sha256_internal::chosen_block_function(), bytes);
}

std::string sha256_hex(ByteView bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    const Sha256Digest digest = sha256(bytes);
    std::string text;
    text.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        text.push_back(DIGITS[byte >> 4]);
        text.push_back(DIGITS[byte & 0x0f]);
    }
    return text;
}

}  // namespace pelk
