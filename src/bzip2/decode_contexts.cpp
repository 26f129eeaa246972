#include "bzip2/decode_contexts.h"

#include <cstdlib>

namespace pelk {

Bzip2DecodeContexts::Bzip2DecodeContexts(std::size_t slots) : count_(slots), slots_(std::make_unique<Slot[]>(slots)) {}

// The first free slot: the same few contexts serve block after block, and the later slots stay
// empty unless that many blocks are decoded at once.
Bzip2DecodeContexts::Lease Bzip2DecodeContexts::take() {
    for (std::size_t i = 0; i < count_; ++i) {
        bool expected = false;
        if (slots_[i].taken.compare_exchange_strong(expected, true, std::memory_order_acquire))
            return Lease(&slots_[i].taken, &slots_[i].context);
    }
    std::abort();
}

Bzip2DecodeContexts::Lease::~Lease() { taken_->store(false, std::memory_order_release); }

}  // namespace pelk
