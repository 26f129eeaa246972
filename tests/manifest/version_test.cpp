/*
 * Checks how version texts are parsed, split into numbers and compared for an upgrade. Two tests
 * walk tables of cases and compare the normalized text or the complete error message, so a
 * reworded message fails here too. Another probes the limits of a 64-bit number directly. The
 * upgrade cases also expect errors that stem from parsing and number conversion.
 */
#include "manifest/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelk {
namespace {

struct ParseCase {
    std::string input;
    std::string expected;  // the normalized text, or the complete error message
    bool ok;
};

TEST(Version, ParseStableVersion) {
    // At most one lower-case v is dropped before the text is quoted: vv1.2.3 is reported as
    // v1.2.3, but V1.2.3 whole.
    const std::string bad = "invalid stable semantic version: ";
    const std::vector<ParseCase> cases = {
        {"1.2.3", "1.2.3", true},
        {"v1.2.3", "1.2.3", true},
        {"v01.2.3", "01.2.3", true},
        {"0.0.0", "0.0.0", true},
        {"vv1.2.3", bad + "v1.2.3", false},
        {"V1.2.3", bad + "V1.2.3", false},
        {"", bad, false},
        {"v", bad, false},
        {"1.2", bad + "1.2", false},
        {"1.2.3.4", bad + "1.2.3.4", false},
        {"1..3", bad + "1..3", false},
        {".1.2", bad + ".1.2", false},
        {"1.2.3.", bad + "1.2.3.", false},
        {"1.2.3-rc.1", bad + "1.2.3-rc.1", false},
        {"1.2.3+build5", bad + "1.2.3+build5", false},
        {" 1.2.3", bad + " 1.2.3", false},
        {"1.2.3 ", bad + "1.2.3 ", false},
        {"+1.2.3", bad + "+1.2.3", false},
        {"-1.2.3", bad + "-1.2.3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto result = parse_stable_version(c.input);
        // Has to end the test on a mismatch: the next line reads the value or the error by c.ok,
        // not by what the result holds.
        ASSERT_EQ(result.has_value(), c.ok);
        EXPECT_EQ(c.ok ? *result : result.error().message, c.expected);
    }
}

TEST(Version, NumbersIgnoreLeadingZerosAndRefuseOverflow) {
    // The first number has more digits than the largest 64-bit value, yet is 1: the limit is on
    // value, not length.
    const auto numbers = version_numbers("00000000000000000000001.18446744073709551615.0");
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->major, 1u);
    EXPECT_EQ(numbers->minor, 18446744073709551615u);
    EXPECT_EQ(numbers->patch, 0u);
    EXPECT_EQ(version_numbers("1.18446744073709551616.0").error().message, "number too large to fit in target type");
}

struct UpgradeCase {
    std::string from;
    std::string to;
    std::string expected_error;  // empty: allowed
};

TEST(Version, CheckVersionUpgrade) {
    // Takes the texts without their v, as the message shows them.
    const auto refused = [](std::string from, std::string to) {
        return "delta requires a newer compatible version (same major; for 0.x also same minor): " + from + " -> " + to;
    };
    // Numbers compare by value, so 1.2.9 -> 1.10.0 is allowed although 1.10.0 sorts first as text.
    // With both sides malformed, the error names the old version: x, not y.
    const std::vector<UpgradeCase> cases = {
        {"1.2.3", "1.2.4", ""},
        {"1.2.3", "1.3.0", ""},
        {"1.2.9", "1.10.0", ""},
        {"1.2.3", "1.2.3", refused("1.2.3", "1.2.3")},
        {"1.3.0", "1.2.9", refused("1.3.0", "1.2.9")},
        {"1.9.9", "2.0.0", refused("1.9.9", "2.0.0")},
        {"2.0.0", "1.9.9", refused("2.0.0", "1.9.9")},
        {"0.4.1", "0.4.2", ""},
        {"0.4.1", "0.5.0", refused("0.4.1", "0.5.0")},
        {"0.0.1", "0.0.2", ""},
        {"01.2.3", "1.2.4", ""},
        {"v1.2.3", "v1.2.3", refused("1.2.3", "1.2.3")},
        {"1.2.3", "1.2", "invalid stable semantic version: 1.2"},
        {"x", "y", "invalid stable semantic version: x"},
        {"18446744073709551615.0.0", "18446744073709551615.0.1", ""},
        {"18446744073709551616.0.0", "18446744073709551616.0.1", "number too large to fit in target type"},
        {"1.0.0", "18446744073709551616.0.1", "number too large to fit in target type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        const auto result = check_version_upgrade(c.from, c.to);
        if (c.expected_error.empty()) {
            EXPECT_TRUE(result) << result.error().message;
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.expected_error);
        }
    }
}

}  // namespace
}  // namespace pelk
