// The message padding, the choice of block function and the digest text. The whole-buffer
// digest hands every complete block straight from the caller's buffer to the block function;
// only the final one or two padded blocks are assembled on the stack.
#include "tree/sha256.h"

#include <algorithm>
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

// Pads the message whose last `rest_bytes` bytes (fewer than a block) are at `rest`, after
// `state` has taken every whole block of it, and gives the digest of all `total` bytes.
Sha256Digest finish_message(BlockFunction compress, std::uint32_t* state, const std::uint8_t* rest,
                            std::size_t rest_bytes, std::uint64_t total) {
    // The rest of the message, the 0x80 terminator and the length need two blocks when fewer
    // than 9 bytes remain free in the first one.
    std::uint8_t tail[2 * BLOCK_BYTES] = {};
    if (rest_bytes != 0) {
        std::memcpy(tail, rest, rest_bytes);
    }
    tail[rest_bytes] = 0x80;
    const std::size_t tail_blocks = rest_bytes + 1 + LENGTH_FIELD_BYTES <= BLOCK_BYTES ? 1 : 2;
    store_big_endian(tail + tail_blocks * BLOCK_BYTES - LENGTH_FIELD_BYTES, total * 8, LENGTH_FIELD_BYTES);
    compress(state, tail, tail_blocks);

    Sha256Digest digest;
    for (std::size_t i = 0; i < 8; ++i) {
        store_big_endian(digest.data() + 4 * i, state[i], 4);
    }
    return digest;
}

}  // namespace

Sha256Digest sha256_with(BlockFunction compress, ByteView bytes) {
    std::uint32_t state[8];
    std::memcpy(state, INITIAL_STATE, sizeof state);

    const std::size_t whole_blocks = bytes.size() / BLOCK_BYTES;
    if (whole_blocks != 0) {
        compress(state, bytes.data(), whole_blocks);
    }
    return finish_message(compress, state, bytes.data() + whole_blocks * BLOCK_BYTES, bytes.size() % BLOCK_BYTES,
                          bytes.size());
}

bool sha256_uses_sha_extensions() { return chosen_block_function() != compress_blocks_portable; }

}  // namespace sha256_internal

Sha256Digest sha256(ByteView bytes) {
    return sha256_internal::sha256_with(sha256_internal::chosen_block_function(), bytes);
}

std::string sha256_hex(ByteView bytes) { return digest_text(sha256(bytes)); }

std::string digest_text(const Sha256Digest& digest) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        text.push_back(DIGITS[byte >> 4]);
        text.push_back(DIGITS[byte & 0x0f]);
    }
    return text;
}

Sha256Hasher::Sha256Hasher() { std::memcpy(state_, sha256_internal::INITIAL_STATE, sizeof state_); }

void Sha256Hasher::update(ByteView bytes) {
    using sha256_internal::BLOCK_BYTES;
    if (bytes.empty()) return;
    const auto compress = sha256_internal::chosen_block_function();
    length_ += bytes.size();
    if (buffered_ != 0) {
        const std::size_t take = std::min(bytes.size(), BLOCK_BYTES - buffered_);
        std::memcpy(buffer_ + buffered_, bytes.data(), take);
        buffered_ += take;
        bytes = bytes.subspan(take);
        if (buffered_ < BLOCK_BYTES) return;
        compress(state_, buffer_, 1);
        buffered_ = 0;
    }
    // Whole blocks go to the block function straight from the caller's buffer.
    const std::size_t whole_blocks = bytes.size() / BLOCK_BYTES;
    if (whole_blocks != 0) compress(state_, bytes.data(), whole_blocks);
    buffered_ = bytes.size() % BLOCK_BYTES;
    if (buffered_ != 0) std::memcpy(buffer_, bytes.data() + whole_blocks * BLOCK_BYTES, buffered_);
}

Sha256Digest Sha256Hasher::finish() {
    return sha256_internal::finish_message(sha256_internal::chosen_block_function(), state_, buffer_, buffered_,
                                           length_);
}

}  // namespace pelk
