// The key line of a minisign .pub file (base64 of "Ed", the key id and the Ed25519 key) read into
// the tool's key record, for the tests and fuzz targets that take a key as minisign writes it.
// Header-only and free of the test framework, so that a fuzz target can use it.
#pragma once

#include <sodium.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "manifest/manifest_signature.h"

namespace pelk::test {

// None when `line` is not strict base64 of an "Ed" key.
inline std::optional<ManifestPublicKey> public_key_from_line(std::string_view line) {
    std::array<std::uint8_t, 42> packed{};
    std::size_t length = 0;
    if (sodium_base642bin(packed.data(), packed.size(), line.data(), line.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != packed.size() || packed[0] != 'E' || packed[1] != 'd')
        return std::nullopt;
    ManifestPublicKey key;
    std::copy_n(packed.begin() + 2, key.id.size(), key.id.begin());
    std::copy_n(packed.begin() + 2 + key.id.size(), key.key.size(), key.key.begin());
    return key;
}

}  // namespace pelk::test
