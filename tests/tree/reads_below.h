// Counts the files that the file-system layer opens for reading below one directory, through the
// layer's call table, for as long as the object lives; the real call comes back after. Metadata
// reads and listings are no such opens. One interface, one implementation per platform.
#pragma once

#include <cstdint>
#include <string>

namespace pelk::testing {

class ReadsBelow {
public:
    explicit ReadsBelow(const std::string& directory);
    ~ReadsBelow();
    ReadsBelow(const ReadsBelow&) = delete;
    ReadsBelow& operator=(const ReadsBelow&) = delete;

    [[nodiscard]] std::uint64_t count() const;
};

}  // namespace pelk::testing
