// The CRC that bzip2 keeps of each block's output: CRC-32 with the polynomial 0x04C11DB7, the
// most significant bit first, started at all ones and inverted at the end.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace pelk::bzip2 {

inline constexpr std::uint32_t CRC_START = 0xFFFFFFFFu;

// The register after `bytes` more output; the block's CRC is ~register after its last byte.
[[nodiscard]] std::uint32_t update_crc(std::uint32_t crc, ByteView bytes);

}  // namespace pelk::bzip2
