// The payload directory of a bundle being written: payloads are numbered from 0 in the manifest's
// order of entries, and each is written whole and flushed at once. A number is taken when the
// walk reaches its entry; the file may be written later, once its bytes are ready (a patch still
// being encoded), so files appear out of number order while the numbers follow the manifest.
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

    // The next payload number, taken in the manifest's order of entries.
    [[nodiscard]] std::uint64_t take_number() { return count_++; }

    // Writes payload `number` (taken before) as a new file and returns its `payload` text. On
    // failure a partly written file may remain.
    [[nodiscard]] Result<std::string> write(std::uint64_t number, ByteView bytes);

    // take_number, then write.
    [[nodiscard]] Result<std::string> write_next(ByteView bytes) { return write(take_number(), bytes); }

    // The number of payload numbers taken so far: on success, the payload files written.
    [[nodiscard]] std::uint64_t count() const { return count_; }

private:
    std::string payload_dir_;
    std::uint64_t count_ = 0;
};

}  // namespace pelk
