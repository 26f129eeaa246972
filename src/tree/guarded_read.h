// Guarded reads: a path is opened once, never following a final link, and the open object is
// judged (a regular file within the limit) before a byte is read and read through that same
// handle, so nothing put at the path after the open is ever read; content is proven by size and
// SHA-256 where the expected values are known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/byte_stream.h"
#include "common/bytes.h"
#include "common/result.h"
#include "tree/content_measure.h"
#include "tree/fs.h"

namespace pelk {

// The largest file the tool reads or accepts in a tree, inclusive.
inline constexpr std::uint64_t MAX_TREE_FILE_BYTES = 2147483648ull;  // 2 GiB

// The whole content of `path` when it is a regular file of at most `limit` bytes (a link, a
// directory or a special file is refused without a byte read from it). The content is read to
// its end, however the file has grown since it was judged, and refused once it passes `limit`.
// Fails where the read stopped, each failure with the operation and the path it names, so that a
// caller that names the file otherwise can word its own message from the kind and the operation:
// "read metadata {path}: {os error}" when the path's metadata cannot be read; "file is absent,
// unsafe, or too large: {path}" when the guard refuses the path, with no code and kind format (a
// link, a directory or a special file) or too_large (past `limit`); "read {path}: {os error}"
// when the open or a read fails.
[[nodiscard]] Result<Bytes> read_file_within(const std::string& path, std::uint64_t limit, fs::WriteSharing sharing);

// A tree file of at most MAX_TREE_FILE_BYTES, shared with writers; fails as read_file_within.
[[nodiscard]] Result<Bytes> read_guarded_file(const std::string& path);

// Size first (when given), then the digest, compared byte for byte with sha256_hex. Fails as data
// with "size mismatch: {label}" or "SHA-256 mismatch: {label}".
[[nodiscard]] Result<void> verify_content(ByteView bytes, std::string_view expected_sha256,
                                          std::optional<std::uint64_t> expected_size,
                                          std::string_view label);

// A file opened for reading in pieces after the same guard as read_guarded_file, with the size
// and identity its open handle gave.
struct GuardedFile {
    fs::ReadableFile file;
    std::uint64_t size = 0;
    fs::FileIdentity identity;
};

// Fails as read_guarded_file does, before anything is read: "read metadata {path}: {os error}",
// "file is absent, unsafe, or too large: {path}" or "read {path}: {os error}" (the open).
[[nodiscard]] Result<GuardedFile> open_guarded_file(const std::string& path, fs::WriteSharing sharing);

// The whole content of a file that open_guarded_file opened, read to its end as
// read_guarded_file reads it (the size the open gave lets a caller plan for the bytes before
// they are read). Fails with "file is absent, unsafe, or too large: {path}" when the file grew
// past MAX_TREE_FILE_BYTES after the open, or with "read {path}: {os error}".
[[nodiscard]] Result<Bytes> read_opened_file(GuardedFile& guarded, const std::string& path);

// Reads `file` in pieces from its start and hands them to `sink`, until the end of the file
// (whatever its size was when it was opened) or until more than `limit` bytes have passed, so
// that a file growing without end cannot hold the reader. Fails with "read {path}: {os error}" or
// the sink's message.
[[nodiscard]] Result<void> stream_file(fs::ReadableFile& file, const std::string& path, ByteSink& sink,
                                       std::uint64_t limit = UINT64_MAX);

// The length and digest of the whole of a tree file (opened as open_guarded_file does, shared
// with writers), read in pieces. Fails as open_guarded_file or stream_file does, or with "file is
// absent, unsafe, or too large: {path}" when the file grew past MAX_TREE_FILE_BYTES after the open.
[[nodiscard]] Result<ContentMeasure> measure_guarded_file(const std::string& path);

// Fails as data with "size mismatch: {label}" when a size is expected and `size` is another.
[[nodiscard]] Result<void> check_size(std::uint64_t size, std::optional<std::uint64_t> expected_size,
                                      std::string_view label);

// verify_content for content that was measured instead of held: the same checks, in the same
// order, with the same messages.
[[nodiscard]] Result<void> verify_measure(const ContentMeasure& measure, std::string_view expected_sha256,
                                          std::optional<std::uint64_t> expected_size, std::string_view label);

// measure_guarded_file, then verify_measure with `label`; fails with the first failure of the
// two. The file is read in pieces, never held whole.
[[nodiscard]] Result<void> verify_file(const std::string& path, std::string_view expected_sha256,
                                       std::optional<std::uint64_t> expected_size, std::string_view label);

// A guarded file as a source for readers that want bytes at any offset. A failed read fails with
// "read {path}: {os error}".
class GuardedSource final : public ByteSource {
public:
    // `size` is the number of bytes the source offers: the guard's size, or a measured one.
    GuardedSource(fs::ReadableFile& file, std::string path, std::uint64_t size)
        : file_(file), path_(std::move(path)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;

private:
    fs::ReadableFile& file_;
    std::string path_;
    std::uint64_t size_;
};

}  // namespace pelk
