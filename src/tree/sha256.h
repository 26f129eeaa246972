// SHA-256 (FIPS 180-4). The block function uses the processor's SHA extensions when present
// (checked once, at first use) and a portable implementation otherwise; both agree bit for bit.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace pelk {

using Sha256Digest = std::array<std::uint8_t, 32>;

[[nodiscard]] Sha256Digest sha256(ByteView bytes);

// 64 lower-case hexadecimal characters, high nibble first.
[[nodiscard]] std::string sha256_hex(ByteView bytes);

}  // namespace pelk
