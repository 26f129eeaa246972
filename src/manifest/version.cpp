#include "manifest/version.h"

#include <array>

#include "common/format.h"
#include "manifest/manifest_messages.h"

namespace pelk {
namespace {

bool is_digit_run(std::string_view part) {
    if (part.empty()) return false;
    for (const char c : part)
        if (c < '0' || c > '9') return false;
    return true;
}

// Splits at every "." into exactly three parts, or returns false.
bool split_three(std::string_view text, std::array<std::string_view, 3>& parts) {
    std::size_t count = 0;
    while (true) {
        const auto dot = text.find('.');
        if (count == parts.size()) return false;
        parts[count++] = text.substr(0, dot);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return count == parts.size();
}

// Leading zeros never count towards the limit.
[[nodiscard]] Result<std::uint64_t> parse_number(std::string_view digits) {
    std::uint64_t value = 0;
    for (const char c : digits) {
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return fail(ErrorKind::format, std::string(manifest_messages::NUMBER_TOO_LARGE));
        value = value * 10 + digit;
    }
    return value;
}

// Equal versions are refused. 1.2.9 to 1.3.0 passes, 0.2.9 to 0.3.0 does not.
bool is_newer_compatible(const VersionNumbers& from, const VersionNumbers& to) {
    if (from.major != to.major) return false;
    if (from.major == 0 && from.minor != to.minor) return false;
    return to.minor > from.minor || (to.minor == from.minor && to.patch > from.patch);
}

}  // namespace

Result<std::string> parse_stable_version(std::string_view text) {
    if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    std::array<std::string_view, 3> parts;
    if (!split_three(text, parts) || !is_digit_run(parts[0]) || !is_digit_run(parts[1]) || !is_digit_run(parts[2]))
        return fail(ErrorKind::format, format(manifest_messages::INVALID_VERSION, text));
    return std::string(text);
}

// `normalized` must come from parse_stable_version: neither the split nor the digits are checked
// here.
Result<VersionNumbers> version_numbers(std::string_view normalized) {
    std::array<std::string_view, 3> parts;
    split_three(normalized, parts);
    VersionNumbers numbers;
    PELK_ASSIGN_OR_RETURN(numbers.major, parse_number(parts[0]));
    PELK_ASSIGN_OR_RETURN(numbers.minor, parse_number(parts[1]));
    PELK_ASSIGN_OR_RETURN(numbers.patch, parse_number(parts[2]));
    return numbers;
}

Result<void> check_version_upgrade(std::string_view from, std::string_view to) {
    PELK_ASSIGN_OR_RETURN(const std::string from_text, parse_stable_version(from));
    PELK_ASSIGN_OR_RETURN(const std::string to_text, parse_stable_version(to));
    PELK_ASSIGN_OR_RETURN(const VersionNumbers from_numbers, version_numbers(from_text));
    PELK_ASSIGN_OR_RETURN(const VersionNumbers to_numbers, version_numbers(to_text));
    if (!is_newer_compatible(from_numbers, to_numbers))
        return fail(ErrorKind::data, format(manifest_messages::NOT_NEWER_COMPATIBLE, from_text, to_text));
    return {};
}

}  // namespace pelk
