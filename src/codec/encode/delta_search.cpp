#include "codec/encode/delta_search.h"

#include <algorithm>
#include <optional>

#include "codec/encode/common_prefix.h"

namespace pelk {
namespace {

// The state of one search: where the scan stands in the new piece, and the alignment (offset
// from new to old position) that the last anchor set up.
class DeltaSearch {
public:
    DeltaSearch(const MatchSource& matches, ByteView old_content, ByteView new_piece, std::uint64_t piece_offset,
                std::int64_t start_position)
        : matches_(matches),
          piece_offset_(piece_offset),
          old_(old_content),
          new_(new_piece),
          old_size_(static_cast<std::int64_t>(old_content.size())),
          new_size_(static_cast<std::int64_t>(new_piece.size())),
          search_end_(std::max<std::int64_t>(new_size_ - SMALL_MATCH_BYTES, 0)),
          last_position_(start_position),
          aligned_offset_(start_position),
          aligned_counts_(1, 0) {
        // The counts never span more than the piece; room for all of it at once gives every
        // search of a chunk one block of the same size, which the allocator of each worker reuses
        // from one search to the next instead of keeping blocks of every size on the way.
        aligned_counts_.reserve(static_cast<std::size_t>(new_size_) + 1);
    }

    PieceRecords run(const PieceRecords* converge_with) {
        PieceRecords result;
        result.start_position = last_position_;
        if (new_size_ == 0) {
            result.next_position = last_position_;
            return result;
        }
        std::size_t next_state = 0;  // the first of converge_with's early states not yet passed
        for (;;) {
            const auto anchor = next_anchor();
            if (!anchor) {
                result.records.push_back(final_record());
                result.next_position = std::clamp<std::int64_t>(new_size_ + aligned_offset_, 0, old_size_);
                return result;
            }
            result.records.push_back(anchor_record(anchor->position));
            scan_ += anchor->length;
            const AnchorState state{scan_, last_scan_, last_position_};
            if (result.early_states.size() < KEPT_ANCHOR_STATES) result.early_states.push_back(state);
            if (converge_with != nullptr && meets(*converge_with, state, next_state)) {
                take_rest(*converge_with, next_state, result);
                return result;
            }
        }
    }

private:
    // Whether `state` is one of the other search's early states; `next` moves past the states
    // that lie behind it (the scan only moves forward) and ends at the one met.
    static bool meets(const PieceRecords& other, const AnchorState& state, std::size_t& next) {
        while (next < other.early_states.size() && other.early_states[next].scan < state.scan) ++next;
        return next < other.early_states.size() && other.early_states[next] == state;
    }

    // The other search's records after its anchor `met` are what this search would find.
    static void take_rest(const PieceRecords& other, std::size_t met, PieceRecords& result) {
        result.continues_at = met + 1;
        result.next_position = other.next_position;
    }

    [[nodiscard]] SuffixMatch match_at(std::int64_t position) const {
        return matches_.longest_match(piece_offset_ + static_cast<std::uint64_t>(position),
                                      new_.subspan(static_cast<std::size_t>(position)));
    }

    // A longest match at `position`, and of equal ones one near where the current alignment puts
    // the position in the old content: the difference bytes after it are then more often zero,
    // and the seek that reaches it is short.
    [[nodiscard]] SuffixMatch match_near_alignment(std::int64_t position) const {
        return matches_.longest_match_near(piece_offset_ + static_cast<std::uint64_t>(position),
                                           new_.subspan(static_cast<std::size_t>(position)),
                                           position + aligned_offset_);
    }

    // Moves the scan to the next position whose match becomes an anchor, or returns nothing when
    // the scan reaches the end of the searched range.
    std::optional<SuffixMatch> next_anchor() {
        while (scan_ < search_end_) {
            const SuffixMatch match = match_near_alignment(scan_);
            if (match.length <= SMALL_MATCH_BYTES) {
                scan_ += std::max<std::int64_t>(match.length, 1);
                continue;
            }
            const std::int64_t score = aligned_matches(scan_, scan_ + match.length);
            if (score == match.length) {
                scan_ += match.length;
                continue;
            }
            if (match.length > score + MISMATCH_ALLOWANCE) return prefer_nearby(match);
            scan_ = match.length > LONG_MATCH_BYTES ? past_long_match(match.length) : past_rejected_match(match.length);
        }
        return std::nullopt;
    }

    // The longest match at the scan among the old positions within NEARBY_ANCHOR_WINDOW of where
    // the current alignment puts it (the nearest of equals, then the lower), in place of `match`
    // when it is long enough to be taken instead.
    [[nodiscard]] SuffixMatch prefer_nearby(SuffixMatch match) const {
        const std::int64_t centre = scan_ + aligned_offset_;
        if (match.position >= centre - NEARBY_ANCHOR_WINDOW && match.position <= centre + NEARBY_ANCHOR_WINDOW)
            return match;
        // Outward from the centre, the lower side first: the first of the longest is the one kept.
        SuffixMatch best;
        for (std::int64_t distance = 0; distance <= NEARBY_ANCHOR_WINDOW; ++distance) {
            for (const std::int64_t position : {centre - distance, centre + distance}) {
                const std::int64_t length = match_length_at(position, match.length);
                if (length > best.length) best = {position, length};
            }
        }
        return best.length > SMALL_MATCH_BYTES && best.length + NEARBY_ANCHOR_SLACK >= match.length ? best : match;
    }

    // How many bytes from the scan on agree with the old content from `position` on, up to
    // `limit`; none when the position lies outside the old content.
    [[nodiscard]] std::int64_t match_length_at(std::int64_t position, std::int64_t limit) const {
        if (position < 0 || position >= old_size_) return 0;
        const std::int64_t available = std::min({limit, old_size_ - position, new_size_ - scan_});
        return static_cast<std::int64_t>(common_prefix_length(old_.data() + position, new_.data() + scan_,
                                                              static_cast<std::size_t>(available)));
    }

    // A rejected match of `length` bytes at the scan: the match found at scan + k ends at
    // k + (its length), which never decreases with k (a suffix of a match is a match). While it
    // ends where this one ends, the current alignment covers all but at most the same mismatches
    // over a shorter span, so none of those positions can become an anchor. Binary search finds
    // the first position whose match reaches further.
    std::int64_t past_long_match(std::int64_t length) const {
        return scan_ + first_reaching_further(length, 0, std::min(length, search_end_ - scan_));
    }

    // Whether the match found `k` bytes past the scan ends beyond the scan's match of `length`.
    bool reaches_further(std::int64_t length, std::int64_t k) const {
        return k + match_at(scan_ + k).length > length;
    }

    // The first offset in (below, above] that reaches further than `length`, where `below` does
    // not and `above` does or is the last offset that counts.
    std::int64_t first_reaching_further(std::int64_t length, std::int64_t below, std::int64_t above) const {
        while (above - below > 1) {
            const std::int64_t middle = below + (above - below) / 2;
            if (reaches_further(length, middle)) {
                above = middle;
            } else {
                below = middle;
            }
        }
        return above;
    }

    // A rejected match of at most LONG_MATCH_BYTES: where the byte-by-byte walk would go next,
    // found with far fewer lookups. As above, the walk rejects every position whose match ends
    // where this one ends, until the rest of the match is short or matched byte for byte by the
    // current alignment; there it resumes after the match. Otherwise it stops at the first
    // position whose match reaches further, found here by doubling steps and a binary search.
    std::int64_t past_rejected_match(std::int64_t length) {
        const std::int64_t rest_resumes = std::min(length - SMALL_MATCH_BYTES, last_aligned_mismatch(length) + 1);
        const std::int64_t last_walked = std::min(rest_resumes, search_end_ - 1 - scan_);
        const std::int64_t walked_through = rest_resumes <= last_walked ? scan_ + length : search_end_;
        if (last_walked < 1) return walked_through;
        std::int64_t below = 0;  // does not reach further
        std::int64_t above = 1;  // reaches further, once the doubling stops
        while (!reaches_further(length, above)) {
            if (above == last_walked) return walked_through;
            below = above;
            above = std::min(above * 2, last_walked);
        }
        return scan_ + first_reaching_further(length, below, above);
    }

    // The offset from the scan of the last byte in the next `length` bytes that the current
    // alignment does not match (the caller knows there is one).
    std::int64_t last_aligned_mismatch(std::int64_t length) {
        aligned_matches(scan_, scan_ + length);
        std::int64_t offset = length - 1;
        while (aligned_counts_[static_cast<std::size_t>(scan_ + offset + 1 - counts_base_)] !=
               aligned_counts_[static_cast<std::size_t>(scan_ + offset - counts_base_)])
            --offset;
        return offset;
    }

    // How many bytes of new[begin, end) the current alignment already matches in the old content.
    // The counts are taken as far as asked, into room made once per call.
    std::int64_t aligned_matches(std::int64_t begin, std::int64_t end) {
        const std::size_t counted = aligned_counts_.size();
        const auto wanted = static_cast<std::size_t>(end - counts_base_ + 1);
        if (wanted > counted) {
            aligned_counts_.resize(wanted);
            std::uint32_t count = aligned_counts_[counted - 1];
            for (std::size_t k = counted; k < wanted; ++k) {
                const std::int64_t at = counts_base_ + static_cast<std::int64_t>(k) - 1;
                const std::int64_t old_position = at + aligned_offset_;
                count += old_position >= 0 && old_position < old_size_ &&
                         old_[static_cast<std::size_t>(old_position)] == new_[static_cast<std::size_t>(at)];
                aligned_counts_[k] = count;
            }
        }
        return aligned_counts_[static_cast<std::size_t>(end - counts_base_)] -
               aligned_counts_[static_cast<std::size_t>(begin - counts_base_)];
    }

    bool same_byte(std::int64_t old_position, std::int64_t new_position) const {
        return old_[static_cast<std::size_t>(old_position)] == new_[static_cast<std::size_t>(new_position)];
    }

    // How far the previous anchor's alignment reaches forward from (last_scan_, last_position_):
    // the length where matches minus mismatches is largest. A stretch of agreeing bytes only
    // raises that score and a mismatch only lowers it, so the best length is always the end of
    // some agreeing stretch, and stretches are passed word by word.
    std::int64_t forward_extension(std::int64_t scan_limit) const {
        const std::int64_t limit = std::min(scan_limit - last_scan_, old_size_ - last_position_);
        const std::uint8_t* old_bytes = old_.data() + last_position_;
        const std::uint8_t* new_bytes = new_.data() + last_scan_;
        std::int64_t same = 0;
        std::int64_t best_score = 0;
        std::int64_t best_length = 0;
        for (std::int64_t i = 0; i < limit; ++i) {
            const auto agreeing = static_cast<std::int64_t>(common_prefix_length(
                old_bytes + i, new_bytes + i, static_cast<std::size_t>(limit - i)));
            same += agreeing;
            i += agreeing;
            if (same * 2 - i > best_score * 2 - best_length) {
                best_score = same;
                best_length = i;
            }
        }
        return best_length;
    }

    // How far the new anchor's alignment reaches backward from (scan_, position).
    std::int64_t backward_extension(std::int64_t position) const {
        std::int64_t same = 0;
        std::int64_t best_score = 0;
        std::int64_t best_length = 0;
        for (std::int64_t i = 1; scan_ >= last_scan_ + i && position >= i; ++i) {
            if (same_byte(position - i, scan_ - i)) ++same;
            if (same * 2 - i > best_score * 2 - best_length) {
                best_score = same;
                best_length = i;
            }
        }
        return best_length;
    }

    // Where both extensions claim the same new bytes, the split point is where the forward
    // alignment stops being the better of the two.
    void resolve_overlap(std::int64_t position, std::int64_t& forward, std::int64_t& backward) const {
        const std::int64_t overlap = (last_scan_ + forward) - (scan_ - backward);
        if (overlap <= 0) return;
        std::int64_t score = 0;
        std::int64_t best_score = 0;
        std::int64_t best_length = 0;
        for (std::int64_t i = 0; i < overlap; ++i) {
            if (same_byte(last_position_ + forward - overlap + i, last_scan_ + forward - overlap + i)) ++score;
            if (same_byte(position - backward + i, scan_ - backward + i)) --score;
            if (score > best_score) {
                best_score = score;
                best_length = i + 1;
            }
        }
        forward += best_length - overlap;
        backward -= best_length;
    }

    // The record that ends at the anchor found at the scan (old position `position`), and the
    // anchor's alignment becomes the current one.
    bsdiff::ControlRecord anchor_record(std::int64_t position) {
        std::int64_t forward = forward_extension(scan_);
        std::int64_t backward = backward_extension(position);
        resolve_overlap(position, forward, backward);
        const bsdiff::ControlRecord record{forward, (scan_ - backward) - (last_scan_ + forward),
                                           (position - backward) - (last_position_ + forward)};
        last_scan_ = scan_ - backward;
        last_position_ = position - backward;
        aligned_offset_ = position - scan_;
        counts_base_ = scan_;
        aligned_counts_.assign(1, 0);
        return record;
    }

    // The record that covers the rest of the piece; the old position stays after its add bytes.
    bsdiff::ControlRecord final_record() const {
        const std::int64_t forward = forward_extension(new_size_);
        return {forward, new_size_ - (last_scan_ + forward), 0};
    }

    const MatchSource& matches_;
    std::uint64_t piece_offset_;
    ByteView old_;
    ByteView new_;
    std::int64_t old_size_;
    std::int64_t new_size_;
    std::int64_t search_end_;
    std::int64_t scan_ = 0;
    std::int64_t last_scan_ = 0;
    std::int64_t last_position_;
    std::int64_t aligned_offset_;
    // aligned_counts_[i - counts_base_] - aligned_counts_[j - counts_base_]: bytes of new[j, i)
    // that the current alignment matches, counted from the current anchor's scan as far as asked.
    std::int64_t counts_base_ = 0;
    std::vector<std::uint32_t> aligned_counts_;
};

}  // namespace

PieceRecords search_piece(const MatchSource& matches, ByteView old_content, ByteView new_piece,
                          std::uint64_t piece_offset, std::int64_t start_position, const PieceRecords* converge_with) {
    return DeltaSearch(matches, old_content, new_piece, piece_offset, start_position).run(converge_with);
}

std::vector<bsdiff::ControlRecord> search_records(const MatchSource& matches, ByteView old_content,
                                                  ByteView new_piece, std::uint64_t piece_offset) {
    return search_piece(matches, old_content, new_piece, piece_offset, 0, nullptr).records;
}

}  // namespace pelk
