#include "codec/old_content_cache.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "codec/patch_failure.h"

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
Decoded<ByteView> OldContentCache::view(std::uint64_t offset, std::size_t wanted) {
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
    if (start >= page.filled) return patch_fault(PatchDecodeError::Kind::data, std::string(patch_failure::SHORT_READ));
    return ByteView(bytes + start, std::min(wanted, page.filled - start));
}

Decoded<void> OldContentCache::read_past_pages(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (!memory_.empty()) {
        if (out.size() > size_ - offset) return patch_fault(PatchDecodeError::Kind::data, std::string(patch_failure::SHORT_READ));
        if (!out.empty()) std::memcpy(out.data(), memory_.data() + offset, out.size());
        return {};
    }
    PELK_ASSIGN_OR_RETURN(const std::size_t filled, read_source(offset, out));
    if (filled != out.size()) return patch_fault(PatchDecodeError::Kind::data, std::string(patch_failure::SHORT_READ));
    return {};
}

Decoded<std::size_t> OldContentCache::read_source(std::uint64_t offset, std::span<std::uint8_t> out) {
    auto got = source_.read_at(offset, out);
    if (!got) return patch_fault(PatchDecodeError::Kind::io, std::move(got).error());
    return *got;
}

}  // namespace pelk
