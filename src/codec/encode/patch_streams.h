// The three uncompressed blocks of a patch, described by its records instead of held whole: the
// control block (24 bytes a record), the difference block (new minus old over each record's add
// bytes) and the extra block (each record's copy bytes). Any range of a block can be produced
// on its own, in pieces of at most PRODUCE_BUFFER_BYTES, so blocks can be compressed piecewise and
// in parallel without ever existing in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "codec/encode/delta_search.h"
#include "common/bytes.h"

namespace pelk {

inline constexpr std::size_t PRODUCE_BUFFER_BYTES = 4096;

enum class PatchBlock { control, difference, extra };

class PatchStreams {
public:
    using Sink = std::function<void(ByteView)>;

    // The records must rebuild `new_content` from `old_content`; all three must outlive this.
    PatchStreams(const std::vector<bsdiff::ControlRecord>& records, ByteView old_content, ByteView new_content);

    [[nodiscard]] std::uint64_t size(PatchBlock block) const;

    // Hands the bytes [begin, end) of `block` to `sink`, in order, in pieces of at most
    // PRODUCE_BUFFER_BYTES.
    void produce(PatchBlock block, std::uint64_t begin, std::uint64_t end, const Sink& sink) const;

private:
    // Where a record starts in the new content, the old content and the two data blocks.
    struct Place {
        std::uint64_t new_position = 0;
        std::int64_t old_position = 0;
        std::uint64_t difference_offset = 0;
        std::uint64_t extra_offset = 0;
    };
    static constexpr std::size_t RECORDS_PER_CHECKPOINT = 256;

    static void advance(Place& place, const bsdiff::ControlRecord& record);
    void produce_control(std::uint64_t begin, std::uint64_t end, const Sink& sink) const;
    void produce_data(PatchBlock block, std::uint64_t begin, std::uint64_t end, const Sink& sink) const;
    [[nodiscard]] std::size_t first_record_for(PatchBlock block, std::uint64_t offset, Place& place) const;

    const std::vector<bsdiff::ControlRecord>& records_;
    ByteView old_;
    ByteView new_;
    std::vector<Place> checkpoints_;  // the place of every RECORDS_PER_CHECKPOINT-th record
    Place end_;                       // the place after the last record
};

}  // namespace pelk
