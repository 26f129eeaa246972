// Fuzz target: the path policy and the join. The first byte of the input picks a root from a
// table of POSIX and Windows roots; the rest is a relative path text as a manifest would hold it.
//
// Properties, for a text that validate_relative_path accepts:
// - it comes back unchanged, and canonical_relative_path (and its form over names) gives the
//   same text again, so the scan and the manifest can never name one file two ways;
// - joined below each root by that root's platform rules (join_posix_path, join_windows_path)
//   and then resolved the way that platform resolves a path (POSIX: "." and ".." by name;
//   Windows: "/" and "\" both separate, "." and ".." resolve, trailing dots and spaces are
//   dropped, ":" opens a stream or a drive, a device name opens the device), the path names
//   exactly the root followed by the relative path's own components: it never climbs out of the
//   root, never lands on the root itself, and no component is read other than as written.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tree/relative_path.h"
#include "tree/relative_path_internal.h"

namespace pelk {
namespace {

using fuzz::require;

struct Root {
    std::string_view text;
    bool windows;
};

constexpr std::array<Root, 10> ROOTS = {{
    {"/srv/pelk", false},
    {"/srv/pelk/", false},
    {"/", false},
    {"install", false},
    {"C:\\Program Files\\Pelk", true},
    {"C:\\Pelk\\", true},
    {"C:", true},
    {"\\\\?\\C:\\Pelk", true},
    {"\\\\server\\share\\Pelk", true},
    {"Pelk", true},
}};

std::vector<std::string> split(std::string_view text, std::string_view separators) {
    std::vector<std::string> parts;
    std::string current;
    for (const char c : text) {
        if (separators.find(c) != std::string_view::npos) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    return parts;
}

// The components a POSIX system walks for `path` below its start: "." stays, ".." goes up one,
// empty ones vanish. An attempt to go above the start yields "..".
std::vector<std::string> resolve_posix(std::string_view path) {
    std::vector<std::string> out;
    for (const std::string& part : split(path, "/")) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (out.empty() || out.back() == "..") out.push_back("..");
            else out.pop_back();
            continue;
        }
        out.push_back(part);
    }
    return out;
}

// The same for Windows' path normalization (as GetFullPathNameW does it, lexically): both
// separators, trailing dots and spaces dropped from each component. An extended-length path
// ("\\?\") is passed on untouched: only "\" separates and nothing is dropped.
std::vector<std::string> resolve_windows(std::string_view path) {
    const bool extended = path.starts_with("\\\\?\\");
    std::vector<std::string> out;
    // A drive designator stands on its own, also before a relative path ("C:name").
    if (!extended && path.size() >= 2 && path[1] == ':') {
        out.push_back(std::string(path.substr(0, 2)));
        path.remove_prefix(2);
    }
    for (std::string part : split(extended ? path.substr(4) : path, extended ? "\\" : "\\/")) {
        if (!extended)
            while (!part.empty() && (part.back() == '.' || part.back() == ' ') && part != "." && part != "..") part.pop_back();
        if (part.empty() || (part == "." && !extended)) continue;
        if (part == ".." && !extended) {
            if (out.empty() || out.back() == "..") out.push_back("..");
            else out.pop_back();
            continue;
        }
        out.push_back(part);
    }
    return out;
}

// True for a component that Windows reads as written: no stream or drive (":"), no device.
bool windows_plain_component(const std::string& component) {
    return component.find(':') == std::string::npos && !is_windows_device_name(component) && component != "." &&
           component != "..";
}

void check_join(const Root& root, const std::string& relative) {
    const std::vector<std::string> own = split(relative, "/");
    std::vector<std::string> expected = root.windows ? resolve_windows(root.text) : resolve_posix(root.text);
    expected.insert(expected.end(), own.begin(), own.end());
    if (!root.windows) {
        require(resolve_posix(join_posix_path(root.text, relative)) == expected);
        return;
    }
    require(resolve_windows(join_windows_path(root.text, relative)) == expected);
    for (const std::string& component : own) require(windows_plain_component(component));
}

}  // namespace
}  // namespace pelk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelk;
    if (size == 0) return 0;
    const Root& root = ROOTS[data[0] % ROOTS.size()];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto accepted = validate_relative_path(text);
    if (!accepted) {
        require(!accepted.error().message.empty());
        return 0;
    }
    require(*accepted == text);
    require(canonical_relative_path(text) == accepted);
    const std::vector<std::string> components = split(text, "/");
    const std::vector<std::string_view> names(components.begin(), components.end());
    require(canonical_relative_path_of_names(names) == accepted);
    check_join(root, *accepted);
    // The other platform's rules must hold too: a manifest written on one is applied on the other.
    for (const Root& other : ROOTS) check_join(other, *accepted);
    return 0;
}
