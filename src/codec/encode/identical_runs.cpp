#include "codec/encode/identical_runs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "codec/encode/common_prefix.h"
#include "common/worker_pool.h"

namespace pelk {
namespace {

// The rolling hash: h = (h << 2) + GEAR[byte]. After 32 bytes a byte's share has left all 64
// bits, so h depends on the last RUN_WINDOW_BYTES bytes only, and no byte needs removing.
constexpr unsigned GEAR_SHIFT = 64 / RUN_WINDOW_BYTES;

constexpr std::array<std::uint64_t, 256> make_gear() {
    std::array<std::uint64_t, 256> gear{};
    std::uint64_t state = 0x5eed5eed5eed5eedull;
    for (auto& value : gear) {  // splitmix64
        state += 0x9e3779b97f4a7c15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        value = z ^ (z >> 31);
    }
    return gear;
}
constexpr std::array<std::uint64_t, 256> GEAR = make_gear();

// One window in 2^RUN_ANCHOR_BITS is an anchor, chosen by the top bits of the mixed hash (which
// depend on every byte of the window, unlike the top bits of h itself).

std::uint64_t mixed(std::uint64_t h) { return h * 0x9e3779b97f4a7c15ull; }
bool is_anchor(std::uint64_t mix) { return (mix >> (64 - RUN_ANCHOR_BITS)) == 0; }
std::uint32_t tag_of(std::uint64_t mix) { return static_cast<std::uint32_t>(mix >> 16); }

// The old content's anchor windows by hash: where each window starts. Of several windows with
// the same hash the first in the old content stays, so the table depends on the content alone.
// Probes stop only at an empty slot, so at most 7 slots in 8 are ever used. The table is sized
// for one window in 2^RUN_ANCHOR_BITS; a content with more anchors (small ones often have, and
// contents can be made to) is inserted again into a table twice as large.
class AnchorTable {
public:
    explicit AnchorTable(ByteView old_content) {
        const std::size_t expected = old_content.size() >> RUN_ANCHOR_BITS;
        auto index_bits = static_cast<unsigned>(std::bit_width(expected + expected / 3 + 1));
        while (!fill(old_content, index_bits)) ++index_bits;
    }

    // Calls `visit(old_start)` for each window stored with this hash's tag until it returns true.
    template <typename Visit>
    void find(std::uint64_t mix, Visit&& visit) const {
        const std::uint32_t tag = tag_of(mix);
        for (std::size_t at = slot_of(mix);; at = (at + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[at];
            if (slot.start_plus_one == 0) return;
            if (slot.tag == tag && visit(std::size_t{slot.start_plus_one} - 1)) return;
        }
    }

private:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t start_plus_one = 0;  // 0: empty
    };

    std::size_t slot_of(std::uint64_t mix) const {
        return static_cast<std::size_t>(mix >> (64 - RUN_ANCHOR_BITS - index_bits_)) & (slots_.size() - 1);
    }

    // Inserts every anchor of the old content into 2^index_bits empty slots; false, leaving the
    // table unusable, when they would fill more than its share.
    bool fill(ByteView old_content, unsigned index_bits) {
        index_bits_ = index_bits;
        slots_.assign(std::size_t{1} << index_bits_, Slot{});
        free_slots_ = slots_.size() - (slots_.size() + 7) / 8;
        // Anchors are inserted in batches whose slots are fetched first: the table is far larger
        // than the caches, and the order of insertion, so the table, stays the same.
        std::array<std::pair<std::uint64_t, std::size_t>, 32> batch;
        std::size_t pending = 0;
        const auto flush = [&] {
            for (std::size_t k = 0; k < pending; ++k)
                if (!insert(batch[k].first, batch[k].second)) return false;
            pending = 0;
            return true;
        };
        std::uint64_t h = 0;
        for (std::size_t i = 0; i < old_content.size(); ++i) {
            h = (h << GEAR_SHIFT) + GEAR[old_content[i]];
            if (i + 1 < RUN_WINDOW_BYTES) continue;
            const std::uint64_t mix = mixed(h);
            if (!is_anchor(mix)) continue;
            __builtin_prefetch(&slots_[slot_of(mix)], 1);
            batch[pending++] = {mix, i + 1 - RUN_WINDOW_BYTES};
            if (pending == batch.size() && !flush()) return false;
        }
        return flush();
    }

    // False when the window would take the last slot that must stay empty.
    bool insert(std::uint64_t mix, std::size_t start) {
        const std::uint32_t tag = tag_of(mix);
        for (std::size_t at = slot_of(mix);; at = (at + 1) & (slots_.size() - 1)) {
            Slot& slot = slots_[at];
            if (slot.start_plus_one == 0) {
                if (free_slots_ == 0) return false;
                --free_slots_;
                slot = {tag, static_cast<std::uint32_t>(start + 1)};
                return true;
            }
            if (slot.tag == tag) return true;
        }
    }

    unsigned index_bits_ = 0;
    std::vector<Slot> slots_;
    std::size_t free_slots_ = 0;  // slots that may still be taken
};

// The runs of one piece of the new content, new[begin, end).
class PieceScan {
public:
    PieceScan(const AnchorTable& table, ByteView old_content, ByteView new_content, std::size_t begin,
              std::size_t end)
        : table_(table), old_(old_content), new_(new_content), begin_(begin), end_(end), free_from_(begin) {}

    std::vector<IdenticalRun> run() {
        std::uint64_t h = 0;
        std::size_t window_from = begin_;
        for (std::size_t i = begin_; i < end_; ++i) {
            h = (h << GEAR_SHIFT) + GEAR[new_[i]];
            if (i + 1 - window_from < RUN_WINDOW_BYTES) continue;
            const std::uint64_t mix = mixed(h);
            if (!is_anchor(mix)) continue;
            const std::size_t start = i + 1 - RUN_WINDOW_BYTES;
            if (!take_run_at(start, mix)) continue;
            // Scanning resumes after the run with an empty window.
            i = free_from_ - 1;
            window_from = free_from_;
            h = 0;
        }
        return std::move(runs_);
    }

private:
    // The run through the window at new[start], aligned as the last run was when that alignment
    // holds here too (the common case in content that is mostly the same), else as the table says.
    bool take_run_at(std::size_t start, std::uint64_t mix) {
        if (!runs_.empty()) {
            const IdenticalRun& last = runs_.back();
            const std::size_t old_start = last.old_begin + (start - last.new_begin);
            if (window_agrees(start, old_start)) {
                add_run(start, old_start);
                return true;
            }
        }
        bool taken = false;
        table_.find(mix, [&](std::size_t old_start) {
            if (!window_agrees(start, old_start)) return false;
            add_run(start, old_start);
            taken = true;
            return true;
        });
        return taken;
    }

    bool window_agrees(std::size_t start, std::size_t old_start) const {
        return old_start + RUN_WINDOW_BYTES <= old_.size() &&
               std::memcmp(new_.data() + start, old_.data() + old_start, RUN_WINDOW_BYTES) == 0;
    }

    // Extends the agreeing window both ways. Where it reaches back into earlier runs, the longer
    // agreement wins: those runs give up the bytes it covers (a run found first through a window
    // that repeats elsewhere may be a short, wrongly placed one).
    void add_run(std::size_t start, std::size_t old_start) {
        std::size_t back = 0;
        while (start - back > begin_ && old_start - back > 0 && new_[start - back - 1] == old_[old_start - back - 1])
            ++back;
        const std::size_t limit = std::min(end_ - start, old_.size() - old_start);
        const std::size_t forward = common_prefix_length(new_.data() + start, old_.data() + old_start, limit);
        give_way_to(start - back);
        runs_.push_back({start - back, old_start - back, back + forward});
        free_from_ = start + forward;
    }

    // Cuts the runs found so far at `new_begin`, dropping what becomes shorter than a window.
    void give_way_to(std::size_t new_begin) {
        while (!runs_.empty() && runs_.back().new_begin + runs_.back().length > new_begin) {
            IdenticalRun& last = runs_.back();
            if (new_begin >= last.new_begin + RUN_WINDOW_BYTES) {
                last.length = new_begin - last.new_begin;
                return;
            }
            runs_.pop_back();
        }
    }

    const AnchorTable& table_;
    ByteView old_;
    ByteView new_;
    std::size_t begin_;
    std::size_t end_;
    std::size_t free_from_;  // the new position after the last run, where scanning resumes
    std::vector<IdenticalRun> runs_;
};

}  // namespace

std::vector<IdenticalRun> find_identical_runs(ByteView old_content, ByteView new_content, std::size_t piece_bytes,
                                              WorkerPool& pool) {
    if (old_content.size() < RUN_WINDOW_BYTES || new_content.size() < RUN_WINDOW_BYTES) return {};
    const AnchorTable table(old_content);
    const std::size_t piece_count = (new_content.size() + piece_bytes - 1) / piece_bytes;
    std::vector<std::vector<IdenticalRun>> per_piece(piece_count);
    run_on_workers(pool, piece_count, [&](std::size_t piece) {
        const std::size_t begin = piece * piece_bytes;
        const std::size_t end = std::min(begin + piece_bytes, new_content.size());
        per_piece[piece] = PieceScan(table, old_content, new_content, begin, end).run();
    });
    std::vector<IdenticalRun> runs;
    for (const auto& piece_runs : per_piece) runs.insert(runs.end(), piece_runs.begin(), piece_runs.end());
    return runs;
}

}  // namespace pelk
