// Fuzz target: the patch encoder on an old and a new content built from recipes
// (content_recipe.h). The input is two parts (fuzz_input.h): the first is a settings byte and the
// old content's recipe, the second the new content's recipe, whose COPY steps copy from the old
// content; an input of one part has an empty new content. The settings byte chooses:
// - bits 0-3: the most bytes either content may have: 4 KiB for 0 to 9, 64 KiB for 10 to 13,
//   256 KiB for 14 and 1.25 MiB (more than two of the encoder's 512 KiB search chunks) for 15.
//   The fuzzing build takes seconds for the largest contents, so most inputs are small;
// - bits 4-5: the old content's index: 1 the whole-content suffix index, 2 the identical runs
//   and the gaps they leave, otherwise the one the encoder chooses;
// - bit 6: the patch is made a second time with three workers.
// Each input is checked on its two contents and again on their first S bytes, S below 256 taken
// from a hash of the whole input. Contents of a few hundred bytes are where tables and counts
// sized from a length are least certain, yet the corpus soon holds mostly larger ones, whose
// extra features the fuzzer keeps; with S from the hash, every mutation tries another small size.
//
// Properties: the encoder succeeds; the patch's header states the new content's size; our
// decoder, given that size as its output limit, rebuilds exactly the new content from the old;
// and with three workers the encoder writes the same bytes as with one.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "codec/bsdiff_format.h"
#include "codec/decode/patch_decoder.h"
#include "codec/encode/patch_encoder_internal.h"
#include "common/byte_stream.h"
#include "common/worker_pool.h"
#include "fuzz/content_recipe.h"
#include "fuzz/fuzz_input.h"

namespace pelk {
namespace {

using fuzz::require;

constexpr std::size_t KIB = 1024;
constexpr std::array<std::size_t, 16> CONTENT_CAPS = {4 * KIB,  4 * KIB,  4 * KIB,  4 * KIB,  4 * KIB,   4 * KIB,
                                                      4 * KIB,  4 * KIB,  4 * KIB,  4 * KIB,  64 * KIB,  64 * KIB,
                                                      64 * KIB, 64 * KIB, 256 * KIB, 1280 * KIB};

std::optional<OldIndex> index_of(std::uint8_t settings) {
    switch ((settings >> 4) & 3) {
        case 1:
            return OldIndex::whole;
        case 2:
            return OldIndex::runs;
        default:
            return std::nullopt;
    }
}

// The decoder's bzip2 blocks are decoded on the calling thread: a fuzzing process then keeps to
// one core (but for the encoding with three workers), and no other thread shares its coverage
// counters, which slows a fuzzing build down more than the threads gain.
WorkerPool& threadless_pool() {
    static WorkerPool pool(0);
    return pool;
}

// Two workers and the calling thread.
WorkerPool& three_thread_pool() {
    static WorkerPool pool(2);
    return pool;
}

void check_round_trip(ByteView old_content, ByteView new_content, std::optional<OldIndex> index, bool three_workers) {
    const auto patch = encode_patch_with(old_content, new_content, threadless_pool(), index);
    require(patch.has_value());
    require(patch->size() >= bsdiff::HEADER_BYTES &&
            bsdiff::read_offset(patch->data() + 24) == static_cast<std::int64_t>(new_content.size()));
    MemorySource old_source(old_content);
    MemorySource patch_source(*patch);
    MemorySink rebuilt;
    PatchDecoder decoder(threadless_pool());
    const auto produced = decoder.decode(old_source, patch_source, new_content.size(), rebuilt);
    require(produced.has_value() && std::ranges::equal(rebuilt.bytes, new_content));
    if (three_workers) {
        const auto parallel = encode_patch_with(old_content, new_content, three_thread_pool(), index);
        require(parallel.has_value() && *parallel == *patch);
    }
}

ByteView first_bytes(ByteView content, std::size_t count) { return content.first(std::min(count, content.size())); }

// FNV-1a: any change of the input changes it.
std::uint32_t hash_of(ByteView input) {
    std::uint32_t h = 2166136261u;
    for (const std::uint8_t byte : input) h = (h ^ byte) * 16777619u;
    return h;
}

}  // namespace
}  // namespace pelk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelk;
    const auto parts = fuzz::split_parts(ByteView(data, size));
    if (parts.size() > 2 || parts[0].empty()) return 0;
    const std::uint8_t settings = parts[0][0];
    const std::size_t cap = CONTENT_CAPS[settings & 15];
    const Bytes old_content = fuzz::build_content(parts[0].subspan(1), std::nullopt, cap);
    const Bytes new_content =
        parts.size() == 2 ? fuzz::build_content(parts[1], ByteView(old_content), cap) : Bytes{};

    const std::optional<OldIndex> index = index_of(settings);
    check_round_trip(old_content, new_content, index, (settings & 0x40) != 0);
    const std::size_t short_size = hash_of(ByteView(data, size)) % 256;
    check_round_trip(first_bytes(old_content, short_size), first_bytes(new_content, short_size), index, false);
    return 0;
}
