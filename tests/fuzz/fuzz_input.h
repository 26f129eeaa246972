// How a fuzz target cuts one input into the several inputs its code under test takes: the parts
// are separated by a fixed marker, so that the mutator's insertions and deletions inside one
// part never shift the others, and a crossover between two inputs usually keeps the layout.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace pelk::fuzz {

inline constexpr std::string_view PART_MARKER = "\n--pelk-part--\n";

// The parts of `input` in order; an input without the marker is one part.
inline std::vector<ByteView> split_parts(ByteView input) {
    std::vector<ByteView> parts;
    const std::string_view text = as_text(input);
    std::size_t begin = 0;
    for (;;) {
        const std::size_t at = text.find(PART_MARKER, begin);
        if (at == std::string_view::npos) break;
        parts.push_back(input.subspan(begin, at - begin));
        begin = at + PART_MARKER.size();
    }
    parts.push_back(input.subspan(begin));
    return parts;
}

// The parts joined again, for the programs that write seed inputs.
inline Bytes join_parts(const std::vector<ByteView>& parts) {
    Bytes out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) out.insert(out.end(), PART_MARKER.begin(), PART_MARKER.end());
        out.insert(out.end(), parts[i].begin(), parts[i].end());
    }
    return out;
}

// A decimal number at the start of `text`, saturating at the largest 64-bit value; `absent`
// when the text does not start with a digit.
inline std::uint64_t leading_number(ByteView text, std::uint64_t absent) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return absent;
    std::uint64_t value = 0;
    for (const std::uint8_t c : text) {
        if (c < '0' || c > '9') break;
        const std::uint64_t digit = c - '0';
        if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

// A broken property: the fuzzer records the input that led here, a replay test fails. The line
// of the property is written first, as the fuzzing build has no symbolizer to tell it.
inline void require(bool condition, std::source_location where = std::source_location::current()) {
    if (condition) return;
    std::fprintf(stderr, "fuzz property broken at %s:%u\n", where.file_name(), static_cast<unsigned>(where.line()));
    std::abort();
}

}  // namespace pelk::fuzz
