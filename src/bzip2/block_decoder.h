// Decodes the single block of a stream made by standalone_block (block_split.h), the work a
// parallel reader's block task does, faster than libbz2 decodes it; the reader then expands the
// block's runs into its own output (Bzip2BlockOutput) and checks the block's CRC on the way.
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
// which decides. Its output only counts once Bzip2BlockOutput::sound() says the CRC matched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "bzip2/crc.h"
#include "common/bytes.h"

namespace pelk {

struct Bzip2BlockTables;

// What decoding a block needs beside its input and output: the coding tables, and the table and
// scratch that undo the sort (4 bytes, and a little more than 1, per symbol). They are kept from
// block to block and only grow, so that a reader that decodes many blocks in one touches fresh
// megabytes once; a context serves one block at a time.
struct Bzip2DecodeContext {
    Bzip2DecodeContext();
    ~Bzip2DecodeContext();
    Bzip2DecodeContext(const Bzip2DecodeContext&) = delete;
    Bzip2DecodeContext& operator=(const Bzip2DecodeContext&) = delete;

    std::unique_ptr<Bzip2BlockTables> tables;
    std::unique_ptr<std::uint32_t[]> rows;
    std::size_t row_count = 0;
    std::unique_ptr<std::uint8_t[]> scratch;
    std::size_t scratch_bytes = 0;
};

// A decoded block: its symbols in their original order, before the runs are expanded, and the
// CRC that its expanded output must have. The symbols are read into `bytes` and unsorted there.
struct Bzip2DecodedBlock {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;  // of `bytes`
    std::size_t count = 0;
    std::uint32_t stored_crc = 0;
};

// Reads the block's tables and symbols and undoes the sort into `block`. False when `stream` is
// not a header, one block and a trailer that end exactly with the stream, as far as these steps
// can tell, or when memory runs out.
[[nodiscard]] bool decode_block(ByteView stream, Bzip2DecodeContext& context, Bzip2DecodedBlock& block);

// The output of a decoded block, which must outlive this: its runs expanded, read in pieces.
class Bzip2BlockOutput {
public:
    Bzip2BlockOutput() = default;
    explicit Bzip2BlockOutput(const Bzip2DecodedBlock& block);

    // Writes the next output into `out` and returns how much; fewer than asked only once
    // exhausted().
    std::size_t read(std::span<std::uint8_t> out);

    // No more output will come: all of it came out, or the block is unsound at this point.
    [[nodiscard]] bool exhausted() const;

    // All of the output came out and its CRC is the block's.
    [[nodiscard]] bool sound() const;

private:
    std::size_t copy_literals(std::uint8_t* to, std::size_t room);

    const std::uint8_t* symbols_ = nullptr;
    std::size_t count_ = 0;
    std::uint32_t stored_crc_ = 0;
    std::uint32_t crc_ = bzip2::CRC_START;
    std::size_t position_ = 0;  // next symbol to expand
    std::uint8_t run_byte_ = 0;
    std::size_t run_left_ = 0;
    bool fault_ = false;
};

}  // namespace pelk
