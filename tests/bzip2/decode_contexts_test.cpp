#include "bzip2/decode_contexts.h"

#include <gtest/gtest.h>

namespace pelk {
namespace {

// A context serves one block at a time: every slot can be held at once, each by one holder, and
// the first freed slot is the next one taken, so the set fills no more contexts than are held at
// once.
TEST(Bzip2DecodeContexts, HeldContextsAreDistinctAndAFreedOneIsTakenAgain) {
    Bzip2DecodeContexts contexts(3);
    Bzip2DecodeContexts::Lease first = contexts.take();
    Bzip2DecodeContext* second_context = nullptr;
    {
        Bzip2DecodeContexts::Lease second = contexts.take();
        Bzip2DecodeContexts::Lease third = contexts.take();
        EXPECT_NE(&first.context(), &second.context());
        EXPECT_NE(&first.context(), &third.context());
        EXPECT_NE(&second.context(), &third.context());
        second_context = &second.context();
    }
    Bzip2DecodeContexts::Lease again = contexts.take();
    EXPECT_EQ(&again.context(), second_context);
}

}  // namespace
}  // namespace pelk
