// Decodes the single block of a stream made by standalone_block (bzip2_block_split.h), the
// work a parallel reader's job does for each block, in about half of libbz2's time.
//
// Undoing the block sort is a chain of dependent loads, one per symbol, through a table of
// megabytes: most of libbz2's time goes into waiting on them. The block can be read backwards
// from any row of that table, so this decoder walks up to 32 chains from rows spread over it at
// once, their loads in flight together, and joins them. Runs in the output are written as runs,
// and the CRC takes eight bytes a step.
//
// It reads exactly what libbz2 reads and refuses everything libbz2 refuses. Where it cannot
// promise libbz2's output (a randomised block, a sort table whose cycle through the start row
// does not divide the block) it refuses as well: the caller then leaves the stream to libbz2,
// which decides. Its output only counts once sound() says the block's CRC matched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/bytes.h"

namespace pelk {

class Bzip2BlockMemory;

class Bzip2BlockDecoder {
public:
    // Tables come from `memory`, which must outlive the decoder.
    explicit Bzip2BlockDecoder(Bzip2BlockMemory& memory) : memory_(memory) {}
    ~Bzip2BlockDecoder();
    Bzip2BlockDecoder(const Bzip2BlockDecoder&) = delete;
    Bzip2BlockDecoder& operator=(const Bzip2BlockDecoder&) = delete;

    // Reads the block's tables and symbols and undoes the sort. False when `stream` is not a
    // header, one block and a trailer that end exactly with the stream, as far as these steps
    // can tell, or when memory runs out. Call once.
    [[nodiscard]] bool decode(ByteView stream);

    // Writes the next output of a decoded block into `out` and returns how much; 0 once the
    // output is complete (or cut short by a fault, which sound() then reports).
    std::size_t read(std::span<std::uint8_t> out);

    // After read returned 0: the whole output came out and its CRC is the block's.
    [[nodiscard]] bool sound() const;

private:
    std::size_t copy_literals(std::uint8_t* to, std::size_t room);

    Bzip2BlockMemory& memory_;
    std::uint8_t* symbols_ = nullptr;  // the block in sorted order undone, before its runs
    std::size_t count_ = 0;
    std::uint32_t stored_crc_ = 0;
    std::uint32_t crc_ = 0;
    std::size_t position_ = 0;  // next symbol to expand
    std::uint8_t run_byte_ = 0;
    std::size_t run_left_ = 0;
    bool decoded_ = false;
    bool fault_ = false;
};

}  // namespace pelk
