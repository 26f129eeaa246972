// What content that passes by in pieces comes to: its length and its SHA-256 digest, taken as it
// goes, so that content never held whole can still be verified.
#pragma once

#include <cstdint>

#include "common/byte_stream.h"
#include "common/bytes.h"
#include "common/result.h"
#include "tree/sha256.h"

namespace pelk {

struct ContentMeasure {
    std::uint64_t size = 0;
    Sha256Digest digest{};
};

// Counts and hashes every piece, then hands it on to `next` (when there is one) and fails as
// `next` fails.
class MeasuringSink final : public ByteSink {
public:
    explicit MeasuringSink(ByteSink* next = nullptr) : next_(next) {}

    Result<void> write(ByteView piece) override {
        hasher_.update(piece);
        size_ += piece.size();
        if (next_ != nullptr) return next_->write(piece);
        return {};
    }

    // The measure of everything written; the sink is spent afterwards.
    [[nodiscard]] ContentMeasure finish() { return ContentMeasure{size_, hasher_.finish()}; }

private:
    ByteSink* next_;
    Sha256Hasher hasher_;
    std::uint64_t size_ = 0;
};

}  // namespace pelk
