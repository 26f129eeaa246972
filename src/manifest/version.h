// Stable release versions (major.minor.patch, one optional leading "v") and the upgrade rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pelk {

struct VersionNumbers {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
};

// The normalized text: one leading "v" removed, nothing else changed.
[[nodiscard]] Result<std::string> parse_stable_version(std::string_view text);

// The three numbers of a text that parse_stable_version accepted.
[[nodiscard]] Result<VersionNumbers> version_numbers(std::string_view normalized);

// Allowed: same major, same minor when the major is 0, and `to` strictly newer.
[[nodiscard]] Result<void> check_version_upgrade(std::string_view from, std::string_view to);

}  // namespace pelk
