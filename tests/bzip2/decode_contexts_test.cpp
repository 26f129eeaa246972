#include "bzip2/decode_contexts.h"

#include <gtest/gtest.h>

namespace pelk {
namespace {

// A context serves one block at a time, and a freed one serves the next block: the set fills no
// more contexts than are held at once.
TEST(Bzip2DecodeContexts, HeldContextsAreDistinctAndAFreedOneIsTakenAgain) {
    Bzip2DecodeContexts contexts(2);
    Bzip2DecodeContext* first = nullptr;
    {
        Bzip2DecodeContexts::Lease a = contexts.take();
        Bzip2DecodeContexts::Lease b = contexts.take();
        EXPECT_NE(&a.context(), &b.context());
        first = &a.context();
    }
    Bzip2DecodeContexts::Lease again = contexts.take();
    EXPECT_EQ(&again.context(), first);
}

// More takers than slots (a set sized too small) still each get a context of their own.
TEST(Bzip2DecodeContexts, ATakerBeyondTheSlotsGetsAContextOfItsOwn) {
    Bzip2DecodeContexts contexts(1);
    Bzip2DecodeContexts::Lease held = contexts.take();
    Bzip2DecodeContexts::Lease beyond = contexts.take();
    EXPECT_NE(&held.context(), &beyond.context());
}

}  // namespace
}  // namespace pelk
