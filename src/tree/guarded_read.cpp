#include "tree/guarded_read.h"

#include <algorithm>
#include <memory>

#include "common/format.h"
#include "common/text.h"
#include "tree/fs.h"
#include "tree/sha256.h"
#include "tree/tree_messages.h"

namespace pelk {
namespace {

// Only a regular file within the limit may be read. Special files (POSIX FIFOs, sockets,
// devices) are refused with links and directories: reading one could block or never end.
[[nodiscard]] bool may_be_read(const fs::LinkMetadata& metadata, std::uint64_t limit) {
    // A file of exactly the limit still passes.
    return metadata.kind == fs::EntryKind::regular && metadata.size <= limit;
}

// Tree files are read this many bytes at a time.
constexpr std::size_t FILE_READ_BYTES = std::size_t{256} << 10;

// The guard's refusal of what stands at `path`: format for no regular file, too_large for one past
// the limit.
[[nodiscard]] std::unexpected<Error> refusal(ErrorKind kind, const std::string& path) {
    Error error = make_error(kind, format(tree_messages::FILE_REFUSED, display_path(path)));
    error.operation = operation_of(tree_messages::READ);
    error.path = path;
    return fail(std::move(error));
}

// The refusal of what may not be read.
[[nodiscard]] std::unexpected<Error> refusal(const fs::LinkMetadata& metadata, const std::string& path) {
    return refusal(metadata.kind == fs::EntryKind::regular ? ErrorKind::too_large : ErrorKind::format, path);
}

// Why the open failed, in the words the guard would have used had it looked at the path first:
// the path's metadata could not be read, it is no file that may be read (a final link, which
// the open refuses to follow), or the open itself failed.
[[nodiscard]] std::unexpected<Error> open_failure(const std::string& path, std::uint64_t limit, Error open_error) {
    auto metadata = fs::link_metadata(path);
    if (!metadata) return fail(on_path(std::move(metadata).error(), tree_messages::READ_METADATA, path));
    if (!may_be_read(*metadata, limit)) return refusal(*metadata, path);
    return fail(on_path(std::move(open_error), tree_messages::READ, path));
}

// The guard: the path is opened once, and the open object must be a regular file within the
// limit. What is judged is what is read, whatever is put at the path afterwards.
[[nodiscard]] Result<GuardedFile> guard(const std::string& path, std::uint64_t limit, fs::WriteSharing sharing) {
    auto opened = fs::open_examined(path, sharing);
    if (!opened) return open_failure(path, limit, std::move(opened).error());
    if (!may_be_read(opened->metadata, limit)) return refusal(opened->metadata, path);
    return GuardedFile{std::move(opened->file), opened->metadata.size, opened->identity};
}

// The whole of an open file, however long it has grown since it was judged, but never more than
// `limit` bytes: the buffer starts one byte past the judged size, so a file that has not changed
// ends in that spare byte's read, and one that grew past the limit is refused once the byte past
// the limit is in.
[[nodiscard]] Result<Bytes> read_within(GuardedFile& guarded, const std::string& path, std::uint64_t limit) {
    Bytes content(static_cast<std::size_t>(guarded.size) + 1);
    std::uint64_t filled = 0;
    for (;;) {
        auto got = guarded.file.read_at(filled, std::span<std::uint8_t>(content).subspan(static_cast<std::size_t>(filled)));
        if (!got) return fail(on_path(std::move(got).error(), tree_messages::READ, path));
        filled += *got;
        if (filled > limit) return refusal(ErrorKind::too_large, path);
        if (filled < content.size()) break;
        content.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{content.size()} * 2, limit + 1)));
    }
    content.resize(static_cast<std::size_t>(filled));
    return content;
}

}  // namespace

Result<Bytes> read_file_within(const std::string& path, std::uint64_t limit, fs::WriteSharing sharing) {
    PELK_ASSIGN_OR_RETURN(GuardedFile guarded, guard(path, limit, sharing));
    return read_within(guarded, path, limit);
}

Result<Bytes> read_guarded_file(const std::string& path) {
    return read_file_within(path, MAX_TREE_FILE_BYTES, fs::WriteSharing::shared);
}

Result<GuardedFile> open_guarded_file(const std::string& path, fs::WriteSharing sharing) {
    return guard(path, MAX_TREE_FILE_BYTES, sharing);
}

Result<Bytes> read_opened_file(GuardedFile& guarded, const std::string& path) {
    return read_within(guarded, path, MAX_TREE_FILE_BYTES);
}

Result<void> stream_file(fs::ReadableFile& file, const std::string& path, ByteSink& sink, std::uint64_t limit) {
    // Left uninitialised: a small file touches only the pages it fills, not the whole buffer.
    const auto storage = std::make_unique_for_overwrite<std::uint8_t[]>(FILE_READ_BYTES);
    const std::span<std::uint8_t> buffer(storage.get(), FILE_READ_BYTES);
    for (std::uint64_t offset = 0;;) {
        auto got = file.read_at(offset, buffer);
        if (!got) return fail(on_path(std::move(got).error(), tree_messages::READ, path));
        PELK_TRY(sink.write(buffer.first(*got)));
        offset += *got;
        if (*got < buffer.size() || offset > limit) return {};
    }
}

Result<ContentMeasure> measure_guarded_file(const std::string& path) {
    PELK_ASSIGN_OR_RETURN(GuardedFile guarded, open_guarded_file(path, fs::WriteSharing::shared));
    MeasuringSink measuring;
    PELK_TRY(stream_file(guarded.file, path, measuring, MAX_TREE_FILE_BYTES));
    const ContentMeasure measure = measuring.finish();
    // A file that grew past the limit after it was judged.
    if (measure.size > MAX_TREE_FILE_BYTES) return refusal(ErrorKind::too_large, path);
    return measure;
}

Result<void> check_size(std::uint64_t size, std::optional<std::uint64_t> expected_size, std::string_view label) {
    if (expected_size && *expected_size != size) return fail(ErrorKind::data, format(tree_messages::SIZE_MISMATCH, label));
    return {};
}

Result<void> verify_measure(const ContentMeasure& measure, std::string_view expected_sha256,
                            std::optional<std::uint64_t> expected_size, std::string_view label) {
    PELK_TRY(check_size(measure.size, expected_size, label));
    // Byte for byte: a digest written in upper case never matches the lower-case text.
    if (digest_text(measure.digest) != expected_sha256)
        return fail(ErrorKind::data, format(tree_messages::SHA256_MISMATCH, label));
    return {};
}

Result<void> verify_content(ByteView bytes, std::string_view expected_sha256, std::optional<std::uint64_t> expected_size,
                            std::string_view label) {
    return verify_measure(ContentMeasure{bytes.size(), sha256(bytes)}, expected_sha256, expected_size, label);
}

Result<void> verify_file(const std::string& path, std::string_view expected_sha256,
                         std::optional<std::uint64_t> expected_size, std::string_view label) {
    PELK_ASSIGN_OR_RETURN(const ContentMeasure measure, measure_guarded_file(path));
    return verify_measure(measure, expected_sha256, expected_size, label);
}

Result<std::size_t> GuardedSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (offset >= size_) return 0;
    out = out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset)));
    auto got = file_.read_at(offset, out);
    if (!got) return fail(on_path(std::move(got).error(), tree_messages::READ, path_));
    return *got;
}

}  // namespace pelk
