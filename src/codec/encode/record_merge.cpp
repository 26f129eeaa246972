#include "codec/encode/record_merge.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "codec/encode/patch_compression.h"
#include "codec/encode/patch_streams.h"

namespace pelk {

namespace {

// The price of `length` new bytes from `new_position` stored as differences against the old
// bytes from `old_position`; both ranges must lie within their contents.
std::int64_t difference_cost(const RecordPrices& prices, ByteView old_content, ByteView new_content,
                             std::int64_t old_position, std::int64_t new_position, std::int64_t length) {
    const std::uint8_t* old_bytes = old_content.data() + old_position;
    const std::uint8_t* new_bytes = new_content.data() + new_position;
    std::int64_t nonzero = 0;
    for (std::int64_t i = 0; i < length; ++i) nonzero += old_bytes[i] != new_bytes[i];
    return nonzero * prices.nonzero_difference;
}

// Runs the record's alignment on into its copy bytes as far as the difference bytes there are
// priced lower than the literal ones they replace: the best length is where the literal price
// saved minus the difference price paid is largest. `add_old` and `add_new` are where its add
// bytes start.
void run_into_copy(bsdiff::ControlRecord& record, std::int64_t add_old, std::int64_t add_new, ByteView old_content,
                   ByteView new_content, const RecordPrices& prices) {
    if (!prices.run_into_copy) return;
    const std::int64_t from_old = add_old + record.add;
    const std::int64_t from_new = add_new + record.add;
    const std::int64_t limit = std::min(record.copy, static_cast<std::int64_t>(old_content.size()) - from_old);
    std::int64_t saved = 0;
    std::int64_t best_saved = 0;
    std::int64_t best_length = 0;
    for (std::int64_t i = 0; i < limit; ++i) {
        saved += prices.extra_byte;
        if (old_content[static_cast<std::size_t>(from_old + i)] != new_content[static_cast<std::size_t>(from_new + i)])
            saved -= prices.nonzero_difference;
        if (saved > best_saved) {
            best_saved = saved;
            best_length = i + 1;
        }
    }
    record.add += best_length;
    record.copy -= best_length;
    record.seek -= best_length;
}

}  // namespace

std::int64_t estimated_cost(std::span<const bsdiff::ControlRecord> records, std::int64_t old_position,
                            ByteView old_content, ByteView new_bytes, const RecordPrices& prices) {
    std::int64_t cost = 0;
    std::int64_t new_position = 0;
    for (const bsdiff::ControlRecord& record : records) {
        cost += prices.record + record.copy * prices.extra_byte +
                difference_cost(prices, old_content, new_bytes, old_position, new_position, record.add);
        new_position += record.add + record.copy;
        old_position += record.add + record.seek;
    }
    return cost;
}

std::vector<bsdiff::ControlRecord> merge_costly_records(std::vector<bsdiff::ControlRecord> records,
                                                        std::int64_t old_position, ByteView old_content,
                                                        ByteView new_content, const RecordPrices& prices) {
    if (records.empty()) return records;
    const auto old_size = static_cast<std::int64_t>(old_content.size());
    std::size_t kept = 0;  // records[0, kept] are the output so far; records[kept] may still grow
    std::int64_t kept_new = 0;  // where the add bytes of records[kept] start, in the new content
    std::int64_t kept_old = old_position;  // and in the old content
    // The price of records[kept]'s copy bytes as differences against the old bytes after its add
    // bytes, where its alignment would run on, while those lie within the old content. It is
    // brought up to date as the copy bytes grow, so that a record that takes in many others as
    // literal bytes prices each of them once, not again at every record after it.
    std::int64_t copy_as_difference = 0;
    bool copy_within_old = true;
    const auto price_copy_bytes = [&](std::int64_t from, std::int64_t count) {
        const std::int64_t old_at = kept_old + records[kept].add + from;
        copy_within_old = copy_within_old && old_at + count <= old_size;
        if (copy_within_old)
            copy_as_difference +=
                difference_cost(prices, old_content, new_content, old_at, kept_new + records[kept].add + from, count);
    };
    // Starts the price over for records[kept]'s copy bytes as they are now.
    const auto price_all_copy_bytes = [&] {
        copy_as_difference = 0;
        copy_within_old = true;
        price_copy_bytes(0, records[kept].copy);
    };
    price_all_copy_bytes();
    const auto seek_price = [&](std::int64_t seek) { return prices.seek_byte * seek_bytes(seek); };
    for (std::size_t i = 1; i < records.size(); ++i) {
        bsdiff::ControlRecord& last = records[kept];
        const bsdiff::ControlRecord next = records[i];
        const std::int64_t next_new = kept_new + last.add + last.copy;
        const std::int64_t next_old = kept_old + last.add + last.seek;
        const std::int64_t next_end_old = next_old + next.add + next.seek;

        // Kept, next has a seek of its own after last's; turned literal or taken over, it leaves
        // one seek, from last's add bytes to where next ends, in place of both.
        const std::int64_t as_record = prices.record + seek_price(last.seek) + seek_price(next.seek) +
                                       difference_cost(prices, old_content, new_content, next_old, next_new, next.add);
        const std::int64_t as_literal = next.add * prices.extra_byte + seek_price(next_end_old - (kept_old + last.add));
        const std::int64_t run_on_old = kept_old + last.add + last.copy;  // next's add bytes there, if last runs on
        const bool can_run_on = copy_within_old && run_on_old + next.add <= old_size;
        const std::int64_t as_run_on =
            can_run_on ? copy_as_difference +
                             difference_cost(prices, old_content, new_content, run_on_old, next_new, next.add) -
                             last.copy * prices.extra_byte + seek_price(next_end_old - (run_on_old + next.add))
                       : as_record + 1;
        if (as_run_on < as_record && as_run_on <= as_literal) {
            last.add += last.copy + next.add;
            last.copy = next.copy;
            last.seek = next_end_old - (kept_old + last.add);
            price_all_copy_bytes();
        } else if (as_literal < as_record) {
            const std::int64_t copied = last.copy;
            last.copy += next.add + next.copy;
            last.seek = next_end_old - (kept_old + last.add);
            price_copy_bytes(copied, next.add + next.copy);
        } else {
            run_into_copy(last, kept_old, kept_new, old_content, new_content, prices);
            kept_new = next_new;
            kept_old = next_old;
            records[++kept] = next;
            price_all_copy_bytes();
        }
    }
    run_into_copy(records[kept], kept_old, kept_new, old_content, new_content, prices);
    records.resize(kept + 1);
    return records;
}

namespace {

// What the records' blocks compress to at MERGE_MEASURE_BZIP2_LEVEL, as a measure to compare
// by; a first record moves the old position to where the records start.
std::uint64_t compressed_records_size(std::span<const bsdiff::ControlRecord> records, std::int64_t old_position,
                                      ByteView old_content, ByteView new_content) {
    std::vector<bsdiff::ControlRecord> placed;
    placed.reserve(records.size() + 1);
    placed.push_back({0, 0, old_position});
    placed.insert(placed.end(), records.begin(), records.end());
    return compressed_size(PatchStreams(placed, old_content, new_content), MERGE_MEASURE_BZIP2_LEVEL);
}

}  // namespace

DifferingPart differing_part(const std::vector<std::vector<bsdiff::ControlRecord>>& lists, std::int64_t old_position,
                             ByteView new_content) {
    const std::vector<bsdiff::ControlRecord>& first = lists.front();
    std::size_t shortest = first.size();
    for (const auto& list : lists) shortest = std::min(shortest, list.size());
    const auto all_equal = [&](auto at) {
        return std::all_of(lists.begin(), lists.end(), [&](const auto& list) { return at(list) == at(first); });
    };
    DifferingPart part;
    while (part.head < shortest && all_equal([&](const auto& list) { return list[part.head]; })) ++part.head;
    while (part.head + part.tail < shortest &&
           all_equal([&](const auto& list) { return list[list.size() - 1 - part.tail]; }))
        ++part.tail;

    part.old_position = old_position;
    std::int64_t begin = 0;
    for (std::size_t i = 0; i < part.head; ++i) {
        part.old_position += first[i].add + first[i].seek;
        begin += first[i].add + first[i].copy;
    }
    auto end = static_cast<std::int64_t>(new_content.size());
    for (std::size_t i = first.size() - part.tail; i < first.size(); ++i) end -= first[i].add + first[i].copy;
    part.new_bytes = new_content.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
    return part;
}

static_assert(MERGE_PRICE_SETS.size() == 3, "middle_set_may_pay weighs a first, a middle and a last price set");

bool middle_set_may_pay(std::uint64_t first_size, std::uint64_t last_size,
                        const std::array<std::int64_t, 3>& literal_bytes) {
    if (literal_bytes[1] < literal_bytes[0] || literal_bytes[1] > literal_bytes[2]) return true;
    return last_size >= first_size ||
           first_size - last_size < last_size / 1000 * MERGE_MIDDLE_SET_MIN_LAST_SAVING_PERMILLE;
}

std::vector<bsdiff::ControlRecord> cheapest_merge(const std::vector<bsdiff::ControlRecord>& records,
                                                  std::vector<bsdiff::ControlRecord> merged,
                                                  std::int64_t old_position, ByteView old_content,
                                                  ByteView new_content) {
    // The price sets often agree, most of all where little changed; records that agree are
    // compressed once, and when all of them agree, not at all.
    std::vector<std::vector<bsdiff::ControlRecord>> candidates;
    candidates.push_back(std::move(merged));
    for (const RecordPrices& prices : std::span(MERGE_PRICE_SETS).subspan(1)) {
        std::vector<bsdiff::ControlRecord> other =
            merge_costly_records(records, old_position, old_content, new_content, prices);
        if (std::find(candidates.begin(), candidates.end(), other) == candidates.end())
            candidates.push_back(std::move(other));
    }
    if (candidates.size() == 1) return std::move(candidates.front());
    // Where little changed, the lists differ in a few records of a large chunk: only those are
    // compressed.
    const DifferingPart part = differing_part(candidates, old_position, new_content);
    const auto differing = [&](std::size_t i) {
        return std::span<const bsdiff::ControlRecord>(candidates[i].data() + part.head,
                                                      candidates[i].size() - part.head - part.tail);
    };
    const auto measure = [&](std::size_t i) {
        return compressed_records_size(differing(i), part.old_position, old_content, part.new_bytes);
    };
    std::vector<std::uint64_t> sizes(candidates.size(), UINT64_MAX);
    sizes[0] = measure(0);
    sizes.back() = measure(candidates.size() - 1);
    if (candidates.size() == MERGE_PRICE_SETS.size()) {
        std::array<std::int64_t, 3> literal_bytes{};
        for (std::size_t i = 0; i < literal_bytes.size(); ++i)
            for (const bsdiff::ControlRecord& record : differing(i)) literal_bytes[i] += record.copy;
        if (!middle_set_may_pay(sizes.front(), sizes.back(), literal_bytes)) return std::move(candidates.back());
    }
    for (std::size_t i = 1; i + 1 < candidates.size(); ++i) sizes[i] = measure(i);
    std::size_t best = 0;
    for (std::size_t i = 1; i < candidates.size(); ++i)
        if (sizes[i] < sizes[best]) best = i;
    return std::move(candidates[best]);
}

}  // namespace pelk
