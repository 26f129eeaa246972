// The one error value of the tool. An Error carries what a caller decides by and what the user
// reads, apart:
// - its kind, and the system's code where a system call failed: callers choose what to do by
//   these (and by the operation, where one call can fail in two steps), never by the text;
// - the operation that failed and the path it worked on, once a layer has named them;
// - its detail, the fault in its own words without any context (the system's text for the code,
//   a format's own text such as "bzip2: invalid data", the programs that hold a file), and its
//   message, the whole text the user reads.
// The lowest call that fails knows only the code: it returns the kind, the code and the system's
// text, which is also the message until a caller words another (os_error.h). The layer that knows
// the operation and the path words the message once, from one template of its messages header
// (on_path, with_message); the layers above pass the error on unchanged, and only a caller that
// names the thing otherwise (the bundle's manifest instead of its path) words a message of its
// own, from the kind, the operation and the detail. Result<T> (result.h) is a value or an Error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelk {

// What went wrong, as far as a caller needs to know to decide what to do. A system error code
// falls in not_found, access, held, no_space or io (os_error.h); the other kinds are the tool's
// own judgements and carry no code.
enum class ErrorKind : std::uint8_t {
    not_found,  // nothing stands at the path, or a directory on the way is missing or is a file
    access,     // refused: the system denies this user, or what stands at the path is never written
                // over (an output directory, a staging file of an earlier run)
    held,       // another program or another run holds the file or the lock
    no_space,   // the volume is full
    too_large,  // past a size or count that the tool accepts
    format,     // not what it must be: a link, directory or special file where a file is read;
                // not a patch, a manifest, or a name the tool accepts
    data,       // of the right form but unsound, or not the content expected (a size, a digest,
                // a count)
    limit,      // the output would pass the bound its caller set
    io,         // any other failure of the system or of a library the tool calls
};

struct Error {
    // Out of line: an error travels through every Result of the tool, and its four texts built,
    // moved and freed inline at each of those places would double the program's code, which the
    // process then holds in memory.
    Error();
    Error(const Error&);
    Error(Error&&) noexcept;
    Error& operator=(const Error&);
    Error& operator=(Error&&) noexcept;
    ~Error();

    ErrorKind kind = ErrorKind::io;
    std::uint32_t os_code = 0;  // errno on POSIX, a Windows error code on Windows; 0: no system call failed
    std::string operation;      // the failed operation's words in its message ("read metadata"), once named
    std::string path;           // the path the operation worked on, as given, once named; empty for none
    std::string detail;         // the fault without context
    std::string message;        // what the user reads

    friend bool operator==(const Error&, const Error&) = default;
};

// A failure that no system call reported, in its own words: they are its detail, and its message
// until a caller words another.
[[nodiscard]] Error make_error(ErrorKind kind, std::string detail);

// The words of the operation that a template of on_path's form names: its text up to its first
// " {}" ("read metadata" of "read metadata {}: {}").
[[nodiscard]] constexpr std::string_view operation_of(std::string_view pattern) {
    return pattern.substr(0, pattern.find(" {}"));
}

// `error` worded as the failure of one operation on `path`, from `pattern`: a template of the form
// "{operation words} {}: {}" that takes the path (as display text) and then the detail. The
// operation's words and the path are recorded; kind, code and detail stay.
[[nodiscard]] Error on_path(Error error, std::string_view pattern, std::string_view path);

// `error` with `message`, which its caller worded from a template of its own; everything else stays.
[[nodiscard]] Error with_message(Error error, std::string message);

}  // namespace pelk
