// The texts with which reading a bzip2 stream can fail. They are libbz2's own words for its
// faults, so that a stream refused by our block decoder and then by libbz2 reads the same.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pelk::bzip2::failure {

// A read asked for more bytes than the stream holds.
inline constexpr std::string_view SHORT_READ = "failed to fill whole buffer";
// The compressed bytes ran out before the end-of-stream marker.
inline constexpr std::string_view TRUNCATED = "decompression not finished but EOF reached";
// The bytes do not start with a bzip2 stream header.
inline constexpr std::string_view NOT_BZIP2 = "bzip2: bz2 header missing";
// The stream fails its own checks.
inline constexpr std::string_view CORRUPT = "bzip2: invalid data";

}  // namespace pelk::bzip2::failure

namespace pelk::bzip2 {

// Why a read of a stream failed, told where the failure arises: the stream is unsound (one of
// the texts above), or reading its compressed bytes failed (the source's own message).
struct ReadError {
    enum class Kind { data, io };
    Kind kind;
    std::string detail;

    friend bool operator==(const ReadError&, const ReadError&) = default;
};

template <typename T>
using ReadResult = std::expected<T, ReadError>;

inline std::unexpected<ReadError> data_fault(std::string_view text) {
    return std::unexpected(ReadError{ReadError::Kind::data, std::string(text)});
}

inline std::unexpected<ReadError> io_fault(std::string message) {
    return std::unexpected(ReadError{ReadError::Kind::io, std::move(message)});
}

}  // namespace pelk::bzip2
