// UTF-16, the text of the Windows API, and UTF-8, the text of the rest of the tool. Kept
// platform-neutral so that the rules are tested on every build.
//
// Windows names are sequences of 16-bit units that need not be valid UTF-16: a name may hold
// an unpaired surrogate. Such a name survives a round trip through the generalized form of
// UTF-8 in which a lone surrogate is written as its own three-byte sequence; that form is
// not valid UTF-8, so the path rules and display_path() treat it as such.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace pelk {

// Strict: fails with "unpaired UTF-16 surrogate" when the text is not valid UTF-16.
[[nodiscard]] Result<std::string> utf16_to_utf8(std::u16string_view text);

// For messages: an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf16_to_utf8_lossy(std::u16string_view text);

// Lossless: an unpaired surrogate becomes its three-byte generalized UTF-8 sequence.
[[nodiscard]] std::string utf16_to_generalized_utf8(std::u16string_view text);

// The inverse of utf16_to_generalized_utf8 (so valid UTF-8 too). A byte that begins no
// well-formed sequence becomes U+FFFD; this never happens to text the tool produced itself.
[[nodiscard]] std::u16string generalized_utf8_to_utf16(std::string_view text);

}  // namespace pelk
