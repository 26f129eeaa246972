// The decode contexts of the block tasks of one or more parallel readers (the three streams of one
// patch share one set). A task takes a free context when it starts decoding and gives it back when
// it ends, so no more contexts are ever filled than blocks are decoded at the same moment: at most
// one per worker and one for the reader's own thread, however many blocks wait in work and however
// many workers the pool has. A context is only filled by the blocks decoded in it.
//
// Taking one is an atomic exchange on a slot, with no lock. The set must have a slot for every
// block that its readers may have in work at once; a task that finds none anyway decodes in a
// context of its own that goes when it ends.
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
        Lease(std::atomic<bool>* taken, Bzip2DecodeContext* context, std::unique_ptr<Bzip2DecodeContext> own)
            : taken_(taken), context_(context), own_(std::move(own)) {}

        std::atomic<bool>* taken_;  // null for a context of the lease's own
        Bzip2DecodeContext* context_;
        std::unique_ptr<Bzip2DecodeContext> own_;
    };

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
