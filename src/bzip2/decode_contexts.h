// The decode contexts of the block tasks of one or more parallel readers (the three streams of one
// patch share one set, and a run's patches one after another the same set). A task takes a free
// context when it starts decoding and gives it back when it ends, so no more contexts are ever
// filled than blocks are decoded at the same moment: at most one per worker and one for the
// reader's own thread, however many blocks wait in work and however many workers the pool has. A
// context is only filled by the blocks decoded in it.
//
// Taking one is an atomic exchange on a slot, with no lock. The set must have a slot for every
// block that its readers may decode at once; each reader decodes no more blocks at once than
// Bzip2ParallelReader::context_slots of its look-ahead, so a set sized by those always has one free.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "bzip2/block_decoder.h"

namespace pelk {

class Bzip2DecodeContexts {
public:
    explicit Bzip2DecodeContexts(std::size_t slots);
    Bzip2DecodeContexts(const Bzip2DecodeContexts&) = delete;
    Bzip2DecodeContexts& operator=(const Bzip2DecodeContexts&) = delete;

    // A context held until the lease ends; only its holder uses it.
    class Lease {
    public:
        Lease(Lease&&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        [[nodiscard]] Bzip2DecodeContext& context() { return *context_; }

    private:
        friend class Bzip2DecodeContexts;
        Lease(std::atomic<bool>* taken, Bzip2DecodeContext* context) : taken_(taken), context_(context) {}

        std::atomic<bool>* taken_;
        Bzip2DecodeContext* context_;
    };

    // The first free context. One must be free: taking more than the set has slots stops the
    // process, as a fault of the code that sized the set, which no input can cause.
    [[nodiscard]] Lease take();

private:
    struct Slot {
        std::atomic<bool> taken = false;
        Bzip2DecodeContext context;
    };

    std::size_t count_;
    std::unique_ptr<Slot[]> slots_;
};

}  // namespace pelk
