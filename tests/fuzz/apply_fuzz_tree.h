// The installed tree that the apply fuzz target updates on every run, and the versions it
// expects. The seed bundles (seed_maker.cpp) are made from this tree, so that a mutated bundle
// starts out as one that applies.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"

namespace pelk::fuzz {

inline constexpr std::string_view APPLY_FROM = "1.2.3";
inline constexpr std::string_view APPLY_TO = "1.2.4";

// Small deterministic bytes that look like a program: runs of code with addresses in them.
inline Bytes program_like(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        out[i] = i % 16 < 12 ? static_cast<std::uint8_t>(state >> 24) % 48 : static_cast<std::uint8_t>(i >> 4);
    }
    return out;
}

inline Bytes text_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Relative path and content of every file of the installed tree.
inline std::vector<std::pair<std::string, Bytes>> installed_files() {
    return {
        {"app.exe", program_like(1500, 1)},
        {"readme.txt", text_of("Pelk 1.2.3\nSee the manual for what is new.\n")},
        {"lib/old.dll", program_like(700, 2)},
        {"lib/core.dll", program_like(900, 3)},
        {"data/config.ini", text_of("[window]\nwidth=800\nheight=600\n[update]\nchannel=stable\n")},
        {"data/empty.dat", {}},
    };
}

}  // namespace pelk::fuzz
