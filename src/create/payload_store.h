// The payload directory of a bundle being written: payloads are numbered from 0 in the order in
// which they are written (the manifest's order), and each is written whole and flushed at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "manifest/records.h"

namespace pelk {

// "000000.bin", "000001.bin", ...: at least six digits, zero-padded.
[[nodiscard]] std::string payload_file_name(std::uint64_t number);

// The entry's `payload` text: "payload/" and the file name, always with "/".
[[nodiscard]] std::string payload_entry_text(std::uint64_t number);

class PayloadStore {
public:
    explicit PayloadStore(std::string payload_dir) : payload_dir_(std::move(payload_dir)) {}

    // Writes the next payload as a new file and returns its `payload` text. On failure the
    // counter stays where it was and a partly written file may remain.
    [[nodiscard]] Result<std::string> write_next(ByteView bytes);

    // The number of payload files written so far.
    [[nodiscard]] std::uint64_t count() const { return count_; }

private:
    std::string payload_dir_;
    std::uint64_t count_ = 0;
};

}  // namespace pelk
