#include "codec/decode/old_content_cache.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "codec/codec_messages.h"
#include "common/result.h"
#include "codec/decode/decoder_settings.h"

namespace pelk {

OldContentCache::OldContentCache(ByteSource& source, std::size_t page_bytes, std::size_t page_count)
    : source_(source), size_(source.size()), memory_(source.in_memory()), page_bytes_(page_bytes) {
    if (memory_.empty() && size_ != 0) {
        // Never more slots than the content has pages: a small file takes a small cache.
        const std::uint64_t pages_needed = (size_ + page_bytes - 1) / page_bytes;
        pages_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(page_count, pages_needed)));
        // Left uninitialised: only the pages read are ever touched.
        storage_ = std::make_unique_for_overwrite<std::uint8_t[]>(pages_.size() * page_bytes);
    }
}

// Each page has one slot (its number modulo the slot count), so consecutive pages never push
// each other out and a lookup is one comparison.
Result<ByteView> OldContentCache::view(std::uint64_t offset, std::size_t wanted) {
    if (!memory_.empty()) return memory_.subspan(offset, std::min<std::uint64_t>(wanted, size_ - offset));
    const std::uint64_t number = offset / page_bytes_;
    const std::size_t slot = static_cast<std::size_t>(number % pages_.size());
    Page& page = pages_[slot];
    std::uint8_t* bytes = storage_.get() + slot * page_bytes_;
    if (page.number != number) {
        page.number = UINT64_MAX;
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(page_bytes_, size_ - number * page_bytes_));
        PELK_ASSIGN_OR_RETURN(page.filled, read_source(number * page_bytes_, {bytes, length}));
        page.number = number;
    }
    const std::size_t start = static_cast<std::size_t>(offset - number * page_bytes_);
    if (start >= page.filled) return fail(ErrorKind::data, std::string(codec_messages::SHORT_READ));
    return ByteView(bytes + start, std::min(wanted, page.filled - start));
}

Result<void> OldContentCache::read_past_pages(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (!memory_.empty()) {
        if (out.size() > size_ - offset) return fail(ErrorKind::data, std::string(codec_messages::SHORT_READ));
        if (!out.empty()) std::memcpy(out.data(), memory_.data() + offset, out.size());
        return {};
    }
    PELK_ASSIGN_OR_RETURN(const std::size_t filled, read_source(offset, out));
    if (filled != out.size()) return fail(ErrorKind::data, std::string(codec_messages::SHORT_READ));
    return {};
}

void OldContentCache::gather(std::span<Run> runs, std::span<std::uint8_t> into) {
    std::ranges::sort(runs, {}, &Run::offset);
    sweep_filled_ = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Run& run = runs[i];
        for (std::uint32_t done = 0; done < run.length;) {
            const std::uint64_t at = run.offset + done;
            if ((at < sweep_start_ || at - sweep_start_ >= sweep_filled_) && !load_sweep(runs.subspan(i), at)) return;
            const auto start = static_cast<std::size_t>(at - sweep_start_);
            const std::size_t count = std::min<std::size_t>(run.length - done, sweep_filled_ - start);
            std::memcpy(into.data() + run.slot + done, sweep_.get() + start, count);
            done += static_cast<std::uint32_t>(count);
        }
        run.gathered = true;
    }
}

// Reads the content from `from`, which lies in runs.front(), into the sweep: up to where the runs
// that follow close together end, at most SWEEP_BYTES. False when the read fails or brings nothing.
bool OldContentCache::load_sweep(std::span<const Run> runs, std::uint64_t from) {
    std::uint64_t end = runs.front().offset + runs.front().length;
    for (const Run& run : runs.subspan(1)) {
        if (run.offset > end + SWEEP_GAP_BYTES || run.offset >= from + SWEEP_BYTES) break;
        end = std::max(end, run.offset + run.length);
    }
    if (!sweep_) sweep_ = std::make_unique_for_overwrite<std::uint8_t[]>(SWEEP_BYTES);
    sweep_start_ = from;
    sweep_filled_ = 0;
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(end - from, SWEEP_BYTES));
    const auto got = source_.read_at(from, {sweep_.get(), length});
    if (!got || *got == 0) return false;
    sweep_filled_ = *got;
    return true;
}

Result<std::size_t> OldContentCache::read_source(std::uint64_t offset, std::span<std::uint8_t> out) {
    return source_.read_at(offset, out);
}

}  // namespace pelk
