#include "tree/guarded_read.h"

#include <algorithm>
#include <memory>

#include "common/format.h"
#include "common/text.h"
#include "tree/fs.h"
#include "tree/sha256.h"

namespace pelk {
namespace {

// Only a regular file within the limit may be read. Special files (POSIX FIFOs, sockets,
// devices) are refused with links and directories: reading one could block or never end.
[[nodiscard]] bool may_be_read(const fs::LinkMetadata& metadata, std::uint64_t limit) {
    return metadata.kind == fs::EntryKind::regular && metadata.size <= limit;
}

// Tree files are read this many bytes at a time.
constexpr std::size_t FILE_READ_BYTES = std::size_t{256} << 10;

[[nodiscard]] std::string guarded_read_message(const GuardedReadError& error, const std::string& path) {
    switch (error.step) {
        case GuardedReadStep::metadata: return path_error("read metadata", path, error.os_text);
        case GuardedReadStep::refused: return format("file is absent, unsafe, or too large: {}", display_path(path));
        case GuardedReadStep::read: break;
    }
    return path_error("read", path, error.os_text);
}

// The guard: the path's own metadata must show a regular file within the limit.
[[nodiscard]] std::expected<std::uint64_t, GuardedReadError> guard(const std::string& path, std::uint64_t limit) {
    const auto metadata = fs::link_metadata(path);
    if (!metadata) return std::unexpected(GuardedReadError{GuardedReadStep::metadata, metadata.error()});
    if (!may_be_read(*metadata, limit)) return std::unexpected(GuardedReadError{GuardedReadStep::refused, {}});
    return metadata->size;
}

}  // namespace

std::expected<Bytes, GuardedReadError> read_file_within(const std::string& path, std::uint64_t limit) {
    if (auto guarded = guard(path, limit); !guarded) return std::unexpected(std::move(guarded).error());
    auto content = fs::read_whole_file(path);
    if (!content) return std::unexpected(GuardedReadError{GuardedReadStep::read, std::move(content).error()});
    return std::move(*content);
}

Result<Bytes> read_guarded_file(const std::string& path) {
    auto content = read_file_within(path, MAX_TREE_FILE_BYTES);
    if (!content) return fail(guarded_read_message(content.error(), path));
    return std::move(*content);
}

Result<GuardedFile> open_guarded_file(const std::string& path) {
    const auto size = guard(path, MAX_TREE_FILE_BYTES);
    if (!size) return fail(guarded_read_message(size.error(), path));
    auto file = fs::open_readable(path);
    if (!file) return fail(path_error("read", path, file.error()));
    return GuardedFile{std::move(*file), *size};
}

Result<void> stream_file(fs::ReadableFile& file, const std::string& path, ByteSink& sink, std::uint64_t limit) {
    // Left uninitialised: a small file touches only the pages it fills, not the whole buffer.
    const auto storage = std::make_unique_for_overwrite<std::uint8_t[]>(FILE_READ_BYTES);
    const std::span<std::uint8_t> buffer(storage.get(), FILE_READ_BYTES);
    for (std::uint64_t offset = 0;;) {
        auto got = file.read_at(offset, buffer);
        if (!got) return fail(path_error("read", path, got.error()));
        PELK_TRY(sink.write(buffer.first(*got)));
        offset += *got;
        if (*got < buffer.size() || offset > limit) return {};
    }
}

Result<ContentMeasure> measure_file(fs::ReadableFile& file, const std::string& path) {
    MeasuringSink measuring;
    PELK_TRY(stream_file(file, path, measuring));
    return measuring.finish();
}

Result<ContentMeasure> measure_guarded_file(const std::string& path) {
    PELK_ASSIGN_OR_RETURN(GuardedFile guarded, open_guarded_file(path));
    return measure_file(guarded.file, path);
}

Result<void> check_size(std::uint64_t size, std::optional<std::uint64_t> expected_size, std::string_view label) {
    if (expected_size && *expected_size != size) return fail(format("size mismatch: {}", label));
    return {};
}

Result<void> verify_measure(const ContentMeasure& measure, std::string_view expected_sha256,
                            std::optional<std::uint64_t> expected_size, std::string_view label) {
    PELK_TRY(check_size(measure.size, expected_size, label));
    // Byte for byte: a digest written in upper case never matches the lower-case text.
    if (digest_text(measure.digest) != expected_sha256) return fail(format("SHA-256 mismatch: {}", label));
    return {};
}

Result<void> verify_content(ByteView bytes, std::string_view expected_sha256, std::optional<std::uint64_t> expected_size,
                            std::string_view label) {
    return verify_measure(ContentMeasure{bytes.size(), sha256(bytes)}, expected_sha256, expected_size, label);
}

Result<void> verify_file(const std::string& path, std::string_view expected_sha256,
                         std::optional<std::uint64_t> expected_size) {
    PELK_ASSIGN_OR_RETURN(const ContentMeasure measure, measure_guarded_file(path));
    return verify_measure(measure, expected_sha256, expected_size, display_path(path));
}

Result<std::size_t> GuardedSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (offset >= size_) return 0;
    out = out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset)));
    auto got = file_.read_at(offset, out);
    if (!got) return fail(path_error("read", path_, got.error()));
    return *got;
}

}  // namespace pelk
