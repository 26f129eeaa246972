// The loop that every writer of the tool shares (files and standard streams, on each platform):
// a system write may take only part of what it is given, so it is called until everything is
// written, and a call that writes nothing ends the loop instead of spinning.
#pragma once

#include <cstddef>

#include "common/bytes.h"
#include "common/common_messages.h"
#include "common/result.h"

namespace pelk {

// Hands the rest of `bytes` to `write_some` until all of it is written. `write_some(ByteView)`
// returns Result<std::size_t>: how many leading bytes of the non-empty piece it wrote, or the
// system's error, which is returned unchanged. A call that writes nothing fails as io with
// "failed to write whole buffer".
template <typename WriteSome>
[[nodiscard]] Result<void> write_all(ByteView bytes, WriteSome write_some) {
    while (!bytes.empty()) {
        PELK_ASSIGN_OR_RETURN(const std::size_t put, write_some(bytes));
        if (put == 0) return fail(ErrorKind::io, std::string(common_messages::SHORT_WRITE));
        bytes = bytes.subspan(put);
    }
    return {};
}

}  // namespace pelk
