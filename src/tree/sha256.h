// SHA-256 (FIPS 180-4). The block function uses the processor's SHA extensions when present
// (checked once, at first use) and a portable implementation otherwise; both agree bit for bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace pelk {

using Sha256Digest = std::array<std::uint8_t, 32>;

[[nodiscard]] Sha256Digest sha256(ByteView bytes);

// 64 lower-case hexadecimal characters, high nibble first.
[[nodiscard]] std::string sha256_hex(ByteView bytes);

// The digest's text, as sha256_hex writes it.
[[nodiscard]] std::string digest_text(const Sha256Digest& digest);

// SHA-256 of content that arrives in pieces: the digest of the pieces joined, as sha256 gives it.
class Sha256Hasher {
public:
    Sha256Hasher();
    void update(ByteView bytes);
    // The digest of everything passed to update; the hasher is spent afterwards.
    [[nodiscard]] Sha256Digest finish();

private:
    std::uint32_t state_[8];
    std::uint8_t buffer_[64];  // a block begun but not yet complete
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace pelk
