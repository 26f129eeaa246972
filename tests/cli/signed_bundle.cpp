/*
 * Signs a bundle by reading its manifest back from disk and writing the signature beside it, so a
 * manifest edited afterwards needs signing again.
 */
#include "cli/signed_bundle.h"

#include "cli/cli_fixture.h"
#include "manifest/manifest_signature.h"

namespace pelk::test {

const SigningKey& test_only_key() {
    // Read on the first call only; later calls share this object.
    static const SigningKey key = read_unencrypted_minisign_key(PELK_TEST_DATA "/keys/test-only-manifest-key.key");
    return key;
}

void sign_bundle(const std::filesystem::path& bundle, const SigningKey& key) {
    const std::string manifest = read_file(bundle / std::string(MANIFEST_FILE_NAME));
    write_file(bundle / std::string(MANIFEST_SIGNATURE_FILE_NAME), signature_text(sign_file(key, as_bytes(manifest))));
}

RunResult run_test_key_tool(const std::vector<std::string>& args) { return run_binary(PELK_TEST_KEY_BINARY, args); }

}  // namespace pelk::test
