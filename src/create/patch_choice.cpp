#include "create/patch_choice.h"

#include <limits>

#include "codec/encode/patch_encoder.h"

namespace pelk {

bool patch_can_encode(std::uint64_t old_size) { return old_size <= MAX_PATCH_OLD_BYTES; }

bool patch_is_used(std::uint64_t old_size, std::uint64_t patch_size, std::uint64_t new_size) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    if (old_size == 0) return false;
    if (patch_size > max / 100) return false;
    // For a new size of 1000 the bound is 90000: a patch of 899 bytes is used, one of 900 ties and
    // is not.
    const std::uint64_t ninety_new = new_size > max / 90 ? max : new_size * 90;
    return patch_size * 100 < ninety_new;
}

}  // namespace pelk
