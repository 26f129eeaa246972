// Fuzz target: the manifest's signature check. The input is a manifest and a signature file, two
// parts (fuzz_input.h); the one trusted key is the tests' TEST-ONLY key of tests/keys/, with which
// the seeds were signed (by minisign, so the fuzzer starts from signatures that hold).
//
// Properties:
// - every signature file ends in success or in one of the check's messages, never anything else;
// - a signature that holds names the trusted key, and stops holding when any one bit of the
//   manifest changes (the first, a middle and the last byte are tried).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "manifest/manifest_signature.h"
#include "manifest/public_key_line.h"

namespace pelk {
namespace {

using fuzz::require;

// The key line of tests/keys/test-only-manifest-key.pub.
constexpr std::string_view TRUSTED_KEY_LINE = "RWRgo1AKiMwjqbk5CAt/PgPBIAG43m8s2XW0NmAOPPHb929Zrdk6xOd8";

ManifestPublicKey trusted_key() {
    const auto key = test::public_key_from_line(TRUSTED_KEY_LINE);
    require(key.has_value());
    return *key;
}

bool is_check_message(std::string_view message) {
    constexpr std::array<std::string_view, 3> PREFIXES = {"decode delta manifest signature: ",
                                                          "delta manifest is signed by an unknown key: ",
                                                          "delta manifest signature mismatch: "};
    for (const std::string_view prefix : PREFIXES)
        if (message.starts_with(prefix)) return true;
    return false;
}

}  // namespace
}  // namespace pelk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelk;
    static const ManifestPublicKey key = trusted_key();
    const auto parts = fuzz::split_parts(ByteView(data, size));
    if (parts.size() != 2) return 0;
    const ByteView manifest = parts[0];
    const ByteView signature = parts[1];

    const auto verified = verify_manifest_signature(manifest, signature, std::span(&key, 1));
    if (!verified) {
        require(is_check_message(verified.error().message));
        return 0;
    }
    if (manifest.empty()) return 0;
    Bytes changed(manifest.begin(), manifest.end());
    for (const std::size_t at : {std::size_t{0}, changed.size() / 2, changed.size() - 1}) {
        changed[at] ^= 1;
        const auto again = verify_manifest_signature(changed, signature, std::span(&key, 1));
        require(!again && again.error().message == "delta manifest signature mismatch: " + key_id_text(key.id));
        changed[at] ^= 1;
    }
    return 0;
}
