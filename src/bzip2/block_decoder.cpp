#include "bzip2/block_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "bzip2/bit_layout.h"
#include "bzip2/crc.h"

namespace pelk {

namespace {

constexpr int MAX_GROUPS = 6;
constexpr int GROUP_SIZE = 50;
constexpr int MAX_ALPHA = 258;
constexpr int TABLE_LENGTHS = 23;  // lengths 0 to 22, as libbz2 sizes its tables
constexpr int LONGEST_CODE = 20;
constexpr int MAX_SELECTORS = 18002;  // enough for 900,000 symbols; more are read and ignored
constexpr unsigned FAST_BITS = 10;
constexpr int RUN_B = 1;  // symbols 0 (RUNA) and 1 (RUNB) spell a run of the front symbol
constexpr std::int64_t MAX_RUN_WEIGHT = 2 * 1024 * 1024;

// How often each byte value occurs in a block.
using ByteCounts = std::array<std::uint32_t, 256>;

// One coding table: libbz2's tables for the canonical code of the given lengths, and a direct
// table for codes of at most FAST_BITS bits worked out from them. Built that way, both decode
// alike whatever the lengths, even lengths that make no prefix code.
struct Code {
    int min_length = 0;
    int alpha_size = 0;
    std::array<std::int32_t, TABLE_LENGTHS> limit{};
    std::array<std::int32_t, TABLE_LENGTHS> base{};
    std::array<std::int32_t, MAX_ALPHA> perm{};
    std::array<std::uint16_t, std::size_t{1} << FAST_BITS> fast{};  // length << 9 | symbol; 0: the long way
};

void build_code(Code& code, const std::uint8_t* length, int alpha_size) {
    const auto [shortest, longest] = std::minmax_element(length, length + alpha_size);
    const int min_length = *shortest, max_length = *longest;
    code.min_length = min_length;
    code.alpha_size = alpha_size;
    int next = 0;
    for (int bits = min_length; bits <= max_length; ++bits)
        for (int symbol = 0; symbol < alpha_size; ++symbol)
            if (length[symbol] == bits) code.perm[next++] = symbol;
    code.base.fill(0);
    for (int symbol = 0; symbol < alpha_size; ++symbol) ++code.base[length[symbol] + 1];
    for (int i = 1; i < TABLE_LENGTHS; ++i) code.base[i] += code.base[i - 1];
    code.limit.fill(0);
    std::int32_t vec = 0;
    for (int bits = min_length; bits <= max_length; ++bits) {
        vec += code.base[bits + 1] - code.base[bits];
        code.limit[bits] = vec - 1;
        vec <<= 1;
    }
    for (int bits = min_length + 1; bits <= max_length; ++bits)
        code.base[bits] = ((code.limit[bits - 1] + 1) << 1) - code.base[bits];

    for (std::uint32_t window = 0; window < code.fast.size(); ++window) {
        code.fast[window] = 0;
        for (int bits = min_length; bits <= static_cast<int>(FAST_BITS); ++bits) {
            const auto value = static_cast<std::int32_t>(window >> (FAST_BITS - bits));
            if (value > code.limit[bits]) continue;
            const std::int32_t index = value - code.base[bits];
            if (index >= 0 && index < alpha_size)
                code.fast[window] = static_cast<std::uint16_t>(bits << 9 | code.perm[index]);
            break;
        }
    }
}

// The next symbol, or -1 where libbz2 reports the data as corrupt.
int next_symbol(bzip2::BitReader& in, const Code& code) {
    in.refill();
    const std::uint16_t entry = code.fast[in.peek(FAST_BITS)];
    if (entry != 0) {
        in.skip(entry >> 9);
        return entry & 0x1FF;
    }
    int bits = code.min_length;
    auto value = static_cast<std::int32_t>(in.peek(bits));
    in.skip(bits);
    for (;;) {
        if (bits > LONGEST_CODE) return -1;
        if (value <= code.limit[bits]) break;
        ++bits;
        value = (value << 1) | static_cast<std::int32_t>(in.peek(1));
        in.skip(1);
    }
    const std::int32_t index = value - code.base[bits];
    if (index < 0 || index >= code.alpha_size) return -1;
    return code.perm[index];
}

}  // namespace

struct Bzip2BlockTables {
    std::array<std::uint8_t, 256> byte_of{};  // symbol number -> byte value, for the bytes in use
    int in_use = 0;
    int groups = 0;
    int selectors = 0;
    std::array<std::uint8_t, MAX_SELECTORS> selector{};
    std::array<Code, MAX_GROUPS> codes{};
};

namespace {

bool read_tables(bzip2::BitReader& in, Bzip2BlockTables& tables) {
    const auto ranges = static_cast<std::uint32_t>(in.take(16));
    for (int range = 0; range < 16; ++range) {
        if (!(ranges >> (15 - range) & 1)) continue;
        const auto bytes = static_cast<std::uint32_t>(in.take(16));
        for (int byte = 0; byte < 16; ++byte)
            if (bytes >> (15 - byte) & 1) tables.byte_of[tables.in_use++] = static_cast<std::uint8_t>(range * 16 + byte);
    }
    if (tables.in_use == 0) return false;
    const int alpha_size = tables.in_use + 2;

    tables.groups = static_cast<int>(in.take(3));
    if (tables.groups < 2 || tables.groups > MAX_GROUPS) return false;
    const auto selectors = static_cast<int>(in.take(15));
    if (selectors < 1) return false;
    std::array<std::uint8_t, MAX_GROUPS> order{0, 1, 2, 3, 4, 5};
    for (int i = 0; i < selectors; ++i) {
        int rank = 0;
        while (in.take(1))
            if (++rank >= tables.groups) return false;
        if (i >= MAX_SELECTORS) continue;
        const std::uint8_t group = order[rank];
        std::copy_backward(order.begin(), order.begin() + rank, order.begin() + rank + 1);
        order[0] = group;
        tables.selector[i] = group;
    }
    tables.selectors = std::min(selectors, MAX_SELECTORS);

    std::array<std::uint8_t, MAX_ALPHA> length{};
    for (int group = 0; group < tables.groups; ++group) {
        auto current = static_cast<int>(in.take(5));
        for (int symbol = 0; symbol < alpha_size; ++symbol) {
            for (;;) {
                if (current < 1 || current > LONGEST_CODE) return false;
                if (!in.take(1)) break;
                current += in.take(1) ? -1 : 1;
            }
            length[symbol] = static_cast<std::uint8_t>(current);
        }
        build_code(tables.codes[group], length.data(), alpha_size);
    }
    return true;
}

// Decodes the symbols up to the end-of-block symbol into `out` (room for `capacity`) and
// returns their count, or -1 where libbz2 reports the data as corrupt. Counts each byte value
// into `counts` (zero on entry) on the way: a run is counted at once, where a pass over the
// symbols would add one to the same counter for every byte of it.
std::int64_t read_symbols(bzip2::BitReader& in, const Bzip2BlockTables& tables, std::uint8_t* out, std::int64_t capacity,
                          ByteCounts& counts) {
    const int end_of_block = tables.in_use + 1;
    std::array<std::uint8_t, 256> front{};  // move-to-front list of symbol numbers
    for (int i = 0; i < 256; ++i) front[i] = static_cast<std::uint8_t>(i);
    int group = -1, left_in_group = 0;
    const Code* code = nullptr;
    const auto next = [&]() -> int {
        if (left_in_group == 0) {
            if (++group >= tables.selectors) return -1;
            left_in_group = GROUP_SIZE;
            code = &tables.codes[tables.selector[group]];
        }
        --left_in_group;
        return next_symbol(in, *code);
    };

    std::int64_t count = 0;
    int symbol = next();
    for (;;) {
        if (symbol < 0) return -1;
        if (symbol == end_of_block) return count;
        if (symbol <= RUN_B) {
            std::int64_t run = -1, weight = 1;
            do {
                if (weight >= MAX_RUN_WEIGHT) return -1;
                run += (symbol + 1) * weight;
                weight *= 2;
                symbol = next();
                if (symbol < 0) return -1;
            } while (symbol <= RUN_B);
            ++run;
            if (run > capacity - count) return -1;
            const std::uint8_t byte = tables.byte_of[front[0]];
            std::memset(out + count, byte, static_cast<std::size_t>(run));
            counts[byte] += static_cast<std::uint32_t>(run);
            count += run;
            continue;
        }
        if (count >= capacity) return -1;
        const int rank = symbol - 1;
        const std::uint8_t moved = front[rank];
        std::memmove(front.data() + 1, front.data(), static_cast<std::size_t>(rank));
        front[0] = moved;
        const std::uint8_t byte = tables.byte_of[moved];
        out[count++] = byte;
        ++counts[byte];
        symbol = next();
    }
}

bool read_trailer(bzip2::BitReader& in, std::size_t stream_bytes, std::uint32_t block_crc) {
    const std::uint64_t magic = in.take(static_cast<unsigned>(bzip2::MAGIC_BITS));
    if (magic != bzip2::END_MAGIC || in.take(32) != block_crc) return false;
    return (in.position() + 7) / 8 == stream_bytes;
}

// A table entry: the row of the rotation that starts one byte earlier (bits 8-30), the symbol
// that row ends with (bits 0-7), and whether a chain starts at this row (bit 31).
constexpr std::uint32_t CHAIN_START = 0x80000000u;
constexpr std::uint32_t ROW_MASK = 0x7FFFFFu;
constexpr std::size_t WALKERS = 32;          // chains walked side by side
constexpr std::size_t ROWS_PER_CHAIN = 2048;  // so that the last chains to end are short
constexpr std::size_t MAX_CHAINS = 512;
constexpr std::size_t SCRATCH_SEGMENT_BYTES = 1024;  // chains write their bytes into segments of scratch

// One walk backwards through the block, from its start row to the next row where a chain starts.
struct Chain {
    std::uint32_t start = 0;
    std::uint32_t stop = 0;
    std::uint32_t entry = 0;  // of the row it is at
    std::size_t length = 0;
    std::uint8_t* out = nullptr;  // none before its first segment
    std::uint8_t* segment_end = nullptr;
    std::uint32_t first_segment = 0;
    std::uint32_t segment = 0;  // the one it writes into
};

// Scratch for `capacity` symbols in segments: every chain leaves at most one segment part-filled.
std::size_t scratch_bytes_for(std::size_t capacity) {
    return (capacity / SCRATCH_SEGMENT_BYTES + MAX_CHAINS + 1) * SCRATCH_SEGMENT_BYTES;
}

// The chains' segments of scratch, handed out in order; each segment remembers the one its chain
// was given after it.
class ScratchSegments {
public:
    ScratchSegments(std::uint8_t* scratch, std::size_t count) : scratch_(scratch), following_(count) {}

    // Gives `chain` a fresh segment to write into, after the one it has filled, if any.
    void next(Chain& chain) {
        const auto fresh = static_cast<std::uint32_t>(used_++);
        if (chain.out) {
            following_[chain.segment] = fresh;
        } else {
            chain.first_segment = fresh;
        }
        chain.segment = fresh;
        chain.out = scratch_ + std::size_t{fresh} * SCRATCH_SEGMENT_BYTES;
        chain.segment_end = chain.out + SCRATCH_SEGMENT_BYTES;
    }

    [[nodiscard]] std::uint32_t following(std::uint32_t segment) const { return following_[segment]; }
    [[nodiscard]] const std::uint8_t* bytes(std::uint32_t segment) const {
        return scratch_ + std::size_t{segment} * SCRATCH_SEGMENT_BYTES;
    }

private:
    std::uint8_t* scratch_;
    std::vector<std::uint32_t> following_;
    std::size_t used_ = 0;
};

// Walks every chain until it reaches another's start, WALKERS at a time: when one ends, the next
// chain not yet walked takes its place, so that the loads stay many in flight until the last few
// (short) chains. No row is on two chains (each row is the next of exactly one other), so the
// chains take at most `count` steps in all and at most one segment each beyond their bytes.
void walk_chains(const std::uint32_t* earlier, std::vector<Chain>& chains, ScratchSegments& segments) {
    std::array<std::uint16_t, WALKERS> walking{};
    std::size_t active = 0, started = 0;
    const auto start = [&](std::size_t slot) {
        const auto c = static_cast<std::uint16_t>(started++);
        chains[c].entry = earlier[chains[c].start];
        segments.next(chains[c]);
        walking[slot] = c;
    };
    while (active < WALKERS && started < chains.size()) start(active++);
    while (active > 0) {
        for (std::size_t a = 0; a < active;) {
            Chain& chain = chains[walking[a]];
            *chain.out++ = static_cast<std::uint8_t>(chain.entry);
            ++chain.length;
            if (chain.out == chain.segment_end) segments.next(chain);
            const std::uint32_t row = chain.entry >> 8 & ROW_MASK;
            const std::uint32_t entry = earlier[row];
            if (entry & CHAIN_START) {
                chain.stop = row;
                if (started < chains.size()) {
                    start(a++);
                } else {
                    walking[a] = walking[--active];
                }
                continue;
            }
            chain.entry = entry;
            ++a;
        }
    }
}

// From chain 0 (at the block's start row) each chain leads to the one starting where it
// stopped, back to chain 0 after the length of the cycle through it. That is the whole block,
// or, for a block that repeats itself, one period of it; libbz2 walks such a cycle round and
// round. Returns the chains in that order.
std::vector<std::uint16_t> chain_order(const std::vector<Chain>& chains) {
    std::vector<std::pair<std::uint32_t, std::uint16_t>> by_start(chains.size());
    for (std::size_t c = 0; c < chains.size(); ++c) by_start[c] = {chains[c].start, static_cast<std::uint16_t>(c)};
    std::sort(by_start.begin(), by_start.end());
    std::vector<std::uint16_t> order;
    for (std::uint16_t c = 0; order.size() < chains.size();) {
        order.push_back(c);
        const auto next = std::lower_bound(by_start.begin(), by_start.end(), std::pair{chains[c].stop, std::uint16_t{0}});
        c = next->second;  // a chain stops only at a row where a chain starts
        if (c == 0) break;
    }
    return order;
}

// Grows `storage` (holding `held` elements) to at least `wanted`, uninitialised; false when
// memory runs out.
template <typename T>
bool reserve_area(std::unique_ptr<T[]>& storage, std::size_t& held, std::size_t wanted) {
    if (held >= wanted) return true;
    storage.reset(new (std::nothrow) T[wanted]);
    held = storage ? wanted : 0;
    return storage != nullptr;
}

// Puts `symbols` (the last column of the sorted block, `count` of them) back in the order they
// were sorted from, the block starting at row `start`, in place. False when the cycle of rows
// through `start` does not divide the block (libbz2 would walk such a block differently), or when
// memory runs out.
//
// Each symbol's row leads to the row of the byte before it, so the block can be read backwards
// from any row. Reading it from one row only is a chain of dependent loads through megabytes; so
// the block is cut into chains at rows spread over the table (one of them at `start`), walked
// side by side so that their loads are in flight together. Followed from `start`, the chains
// then hold the whole block backwards, one after another.
bool unsort(std::uint8_t* symbols, std::size_t count, const ByteCounts& counts, std::size_t start,
            std::size_t capacity, Bzip2DecodeContext& context) {
    const std::size_t chain_count = std::clamp<std::size_t>(count / ROWS_PER_CHAIN, 1, MAX_CHAINS);
    // Full-size tables for full blocks, so that they serve the next block as they are.
    const std::size_t rows = count > capacity / 2 ? capacity : count;
    if (!reserve_area(context.rows, context.row_count, rows) ||
        !reserve_area(context.scratch, context.scratch_bytes, scratch_bytes_for(capacity)))
        return false;
    std::uint32_t* earlier = context.rows.get();

    ByteCounts next_row = counts;
    std::uint32_t sum = 0;
    for (auto& row : next_row) row = std::exchange(sum, sum + row);
    for (std::size_t i = 0; i < count; ++i) earlier[i] = next_row[symbols[i]]++ << 8 | symbols[i];

    std::vector<Chain> chains;
    chains.reserve(chain_count);
    const auto add_chain = [&](std::size_t row) {
        chains.push_back(Chain{.start = static_cast<std::uint32_t>(row)});
        earlier[row] |= CHAIN_START;
    };
    add_chain(start);
    for (std::size_t k = 1; k < chain_count; ++k)
        if (k * count / chain_count != start) add_chain(k * count / chain_count);

    ScratchSegments segments(context.scratch.get(), count / SCRATCH_SEGMENT_BYTES + chains.size() + 1);
    walk_chains(earlier, chains, segments);

    const std::vector<std::uint16_t> order = chain_order(chains);
    std::size_t total = 0;
    for (const std::uint16_t c : order) total += chains[c].length;
    if (total == 0 || count % total != 0) return false;

    std::size_t position = count;
    for (const std::uint16_t c : order) {
        std::size_t left = chains[c].length;
        for (std::uint32_t segment = chains[c].first_segment; left > 0; segment = segments.following(segment)) {
            const std::size_t bytes = std::min(left, SCRATCH_SEGMENT_BYTES);
            const std::uint8_t* from = segments.bytes(segment);
            std::reverse_copy(from, from + bytes, symbols + position - bytes);
            position -= bytes;
            left -= bytes;
        }
    }
    for (std::size_t at = 0; at < position; at += total) std::memcpy(symbols + at, symbols + position, total);
    return true;
}

}  // namespace

Bzip2DecodeContext::Bzip2DecodeContext() = default;
Bzip2DecodeContext::~Bzip2DecodeContext() = default;

bool decode_block(ByteView stream, Bzip2DecodeContext& context, Bzip2DecodedBlock& block) {
    const auto level = bzip2::stream_level(stream);
    if (!level) return false;
    const auto capacity = std::size_t{100000} * static_cast<std::size_t>(*level - '0');

    bzip2::BitReader in(stream);
    (void)in.take(static_cast<unsigned>(bzip2::HEADER_BITS));
    const std::uint64_t magic = in.take(static_cast<unsigned>(bzip2::MAGIC_BITS));
    if (magic != bzip2::BLOCK_MAGIC) return false;
    const auto stored_crc = static_cast<std::uint32_t>(in.take(32));
    if (in.take(1) != 0) return false;  // randomised: an old encoder's habit, left to libbz2
    const auto start = static_cast<std::uint32_t>(in.take(24));

    if (!context.tables) context.tables.reset(new (std::nothrow) Bzip2BlockTables);
    if (!context.tables) return false;
    *context.tables = Bzip2BlockTables{};
    if (!read_tables(in, *context.tables)) return false;
    if (!reserve_area(block.bytes, block.capacity, capacity)) return false;
    ByteCounts counts{};
    const std::int64_t count =
        read_symbols(in, *context.tables, block.bytes.get(), static_cast<std::int64_t>(capacity), counts);
    if (count < 0 || start >= static_cast<std::uint64_t>(count)) return false;
    if (!read_trailer(in, stream.size(), stored_crc)) return false;
    block.count = static_cast<std::size_t>(count);
    block.stored_crc = stored_crc;
    return unsort(block.bytes.get(), block.count, counts, start, capacity, context);
}

Bzip2BlockOutput::Bzip2BlockOutput(const Bzip2DecodedBlock& block)
    : symbols_(block.bytes.get()), count_(block.count), stored_crc_(block.stored_crc) {}

// Expands the runs: four equal symbols are followed by a count of 0 to 255 more.
std::size_t Bzip2BlockOutput::read(std::span<std::uint8_t> out) {
    std::uint8_t* to = out.data();
    std::size_t filled = 0;
    while (filled < out.size()) {
        if (run_left_ > 0) {
            const std::size_t take = std::min(run_left_, out.size() - filled);
            std::memset(to + filled, run_byte_, take);
            filled += take;
            run_left_ -= take;
            continue;
        }
        filled += copy_literals(to + filled, out.size() - filled);
        if (position_ >= count_ || filled == out.size()) break;
        const std::uint8_t byte = symbols_[position_];
        const std::size_t limit = std::min(count_, position_ + 4);
        std::size_t end = position_ + 1;
        while (end < limit && symbols_[end] == byte) ++end;
        if (end - position_ < 4) {
            const std::size_t length = end - position_;
            position_ = end;
            if (out.size() - filled >= length) {
                for (std::size_t i = 0; i < length; ++i) to[filled++] = byte;
            } else {
                run_byte_ = byte;
                run_left_ = length;
            }
            continue;
        }
        // libbz2 takes four equal symbols at the very end of a block as corrupt.
        if (end == count_) {
            fault_ = true;
            break;
        }
        run_byte_ = byte;
        run_left_ = 4 + std::size_t{symbols_[end]};
        position_ = end + 1;
    }
    crc_ = bzip2::update_crc(crc_, {to, filled});
    return filled;
}

// Copies the symbols from position_ on that start no run of four equal ones, eight at a time, as
// long as eight more symbols and eight bytes of room are left; returns how many it copied. A run
// starting among the first five of eight symbols shows as three equal neighbouring pairs.
std::size_t Bzip2BlockOutput::copy_literals(std::uint8_t* to, std::size_t room) {
    constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t FIRST_FIVE = 0x000000FFFFFFFFFFull;
    std::size_t copied = 0;
    while (room - copied >= 8 && count_ - position_ >= 8) {
        std::uint64_t symbols = 0;
        std::memcpy(&symbols, symbols_ + position_, 8);
        const std::uint64_t pairs = symbols ^ (symbols >> 8);             // byte i: zero when i and i + 1 agree
        const std::uint64_t equal = ~(((pairs & LOW7) + LOW7) | pairs | LOW7);  // 0x80 in each zero byte
        const std::uint64_t runs = equal & (equal >> 8) & (equal >> 16) & FIRST_FIVE;
        const std::size_t literal = runs == 0 ? 5 : static_cast<std::size_t>(std::countr_zero(runs)) / 8;
        std::memcpy(to + copied, symbols_ + position_, 8);
        copied += literal;
        position_ += literal;
        if (literal < 5) break;
    }
    return copied;
}

// Only four equal symbols that end the block, where their count should follow, stop the output
// short of the end.
bool Bzip2BlockOutput::exhausted() const {
    if (run_left_ > 0) return false;
    if (fault_ || position_ >= count_) return true;
    return count_ - position_ == 4 && std::all_of(symbols_ + position_ + 1, symbols_ + count_,
                                                  [&](std::uint8_t byte) { return byte == symbols_[position_]; });
}

bool Bzip2BlockOutput::sound() const {
    return !fault_ && position_ >= count_ && run_left_ == 0 && ~crc_ == stored_crc_;
}

}  // namespace pelk
