// What the end-to-end tests of signed bundles share: the tool built to trust only the TEST-ONLY
// key of tests/keys/, and bundles signed with that key as a release pipeline signs them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_binary.h"
#include "manifest/minisign_signer.h"

namespace pelk::test {

// The key id of the TEST-ONLY key, as minisign shows it.
inline constexpr std::string_view TEST_KEY_ID = PELK_TEST_KEY_ID;

// The TEST-ONLY key pair, read from tests/keys/.
[[nodiscard]] const SigningKey& test_only_key();

// Writes delta-manifest.json.minisig for the bundle's manifest as it is now, signed by `key`.
void sign_bundle(const std::filesystem::path& bundle, const SigningKey& key = test_only_key());

// Runs the build that requires the TEST-ONLY key's signature.
[[nodiscard]] RunResult run_test_key_tool(const std::vector<std::string>& args);

}  // namespace pelk::test
