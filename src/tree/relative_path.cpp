#include "tree/relative_path.h"

#include <algorithm>

#include "common/format.h"
#include "common/text.h"
#include "common/utf8.h"
#include "tree/drive_designator.h"
#include "tree/relative_path_internal.h"
#include "tree/tree_messages.h"

namespace pelk {
namespace {

// Every refusal of the path rules: the text does not name a file the tool accepts.
[[nodiscard]] std::unexpected<Error> refuse(std::string message) { return fail(ErrorKind::format, std::move(message)); }

// Path texts are read with the Windows rules on every platform, so that a manifest means the
// same on the machine that writes it and on the one that applies it.
bool is_path_separator(char c) { return c == '/' || c == '\\'; }

// A leading separator is a root component and a leading drive designator a prefix component
// (network, device and extended-length prefixes all begin with a separator).
bool starts_absolute(std::string_view text) {
    return (!text.empty() && is_path_separator(text[0])) || starts_with_drive(text);
}

std::string unsafe_component(std::string_view component) {
    return format(tree_messages::UNSAFE_COMPONENT, component);
}

// Examines the pieces of a relative path in order and joins the normal components with "/".
// The first piece that is not an acceptable normal component ends the walk with its message.
class ComponentWalker {
public:
    [[nodiscard]] Result<void> take(std::string_view piece) {
        const bool first = first_piece_;
        first_piece_ = false;
        if (piece.empty()) return {};
        if (piece == ".") {
            // "." leads a path such as "./a" as a component of its own; elsewhere it is no step.
            if (first) return refuse(std::string(tree_messages::ABSOLUTE_OR_PARENT));
            return {};
        }
        if (piece == "..") return refuse(std::string(tree_messages::ABSOLUTE_OR_PARENT));
        return take_normal(piece);
    }

    [[nodiscard]] Result<std::string> finish() && {
        if (count_ == 0) return refuse(std::string(tree_messages::EMPTY_PATH));
        return std::move(joined_);
    }

private:
    [[nodiscard]] Result<void> take_normal(std::string_view name) {
        if (!is_valid_utf8(name)) return refuse(std::string(tree_messages::NON_UTF8));
        if (!windows_safe_component(name)) return refuse(unsafe_component(name));
        if (!joined_.empty()) joined_ += '/';
        joined_.append(name);
        ++count_;
        return {};
    }

    bool first_piece_ = true;
    std::size_t count_ = 0;
    std::string joined_;
};

bool is_forbidden_character(unsigned char c) {
    switch (c) {
        case '"':
        case '*':
        case '<':
        case '>':
        case '?':
        case '|':
            return true;
        default:
            return c < 0x20 || c == 0x7F;
    }
}

[[nodiscard]] char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

[[nodiscard]] bool equals_ignoring_ascii_case(std::string_view text, std::string_view upper) {
    return text.size() == upper.size() && std::equal(text.begin(), text.end(), upper.begin(),
                                                     [](char a, char b) { return ascii_upper(a) == b; });
}

// COM and LPT take a digit, or a superscript one, two or three (U+00B9, U+00B2, U+00B3).
[[nodiscard]] bool is_numbered_port(std::string_view stem) {
    if (stem.size() < 4) return false;
    const std::string_view prefix = stem.substr(0, 3);
    if (!equals_ignoring_ascii_case(prefix, "COM") && !equals_ignoring_ascii_case(prefix, "LPT")) return false;
    const std::string_view number = stem.substr(3);
    if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

bool is_windows_device_name(std::string_view component) {
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (equals_ignoring_ascii_case(stem, device)) return true;
    return is_numbered_port(stem);
}

Result<void> check_not_device_name(std::string_view name) {
    if (!is_windows_device_name(name)) return {};
    // The name must still be shown as text, so its encoding is judged first.
    if (!is_valid_utf8(name)) return refuse(std::string(tree_messages::NON_UTF8));
    return refuse(unsafe_component(name));
}

bool windows_safe_component(std::string_view component) {
    if (component.empty() || is_windows_device_name(component)) return false;
    // In UTF-8 an ASCII byte is always a character of its own, so the last byte decides.
    if (component.back() == ' ' || component.back() == '.') return false;
    for (std::size_t i = 0; i < component.size(); ++i) {
        if (is_forbidden_character(static_cast<unsigned char>(component[i]))) return false;
        if (is_c1_control_at(component, i)) return false;
    }
    return true;
}

Result<std::string> canonical_relative_path(std::string_view path) {
    if (starts_absolute(path)) return refuse(std::string(tree_messages::ABSOLUTE_OR_PARENT));
    ComponentWalker walker;
    while (true) {
        const auto end = std::find_if(path.begin(), path.end(), is_path_separator);
        const auto length = static_cast<std::size_t>(end - path.begin());
        PELK_TRY(walker.take(path.substr(0, length)));
        if (end == path.end()) break;
        path.remove_prefix(length + 1);
    }
    return std::move(walker).finish();
}

Result<std::string> canonical_relative_path_of_names(std::span<const std::string_view> names) {
    ComponentWalker walker;
    for (const std::string_view name : names) {
        if (name.find_first_of("\\:") != std::string_view::npos) {
            // The name must still be shown as text, so its encoding is judged first.
            if (!is_valid_utf8(name)) return refuse(std::string(tree_messages::NON_UTF8));
            return refuse(unsafe_component(name));
        }
        PELK_TRY(walker.take(name));
    }
    return std::move(walker).finish();
}

Result<std::string> validate_relative_path(std::string_view text) {
    if (text.empty() || text.find_first_of("\\:") != std::string_view::npos)
        return refuse(format(tree_messages::UNSAFE_RELATIVE_PATH, display_path(text)));
    PELK_ASSIGN_OR_RETURN(const std::string canonical, canonical_relative_path(text));
    if (canonical != text) return refuse(format(tree_messages::NON_CANONICAL_PATH, display_path(text)));
    return std::string(text);
}

std::string join_windows_path(std::string_view root, std::string_view relative) {
    std::string joined(root);
    const bool needs_separator =
        !root.empty() && !is_path_separator(root.back()) && !(root.size() == 2 && starts_with_drive(root));
    if (needs_separator) joined += '\\';
    // The file API passes extended-length paths on untranslated, so "/" would be part of a name.
    if (root.starts_with("\\\\?\\")) {
        for (const char c : relative) joined += c == '/' ? '\\' : c;
    } else {
        joined.append(relative);
    }
    return joined;
}

std::string join_posix_path(std::string_view root, std::string_view relative) {
    std::string joined(root);
    if (!root.empty() && root.back() != '/') joined += '/';
    joined.append(relative);
    return joined;
}

std::string join_relative_path(std::string_view root, std::string_view relative) {
#ifdef _WIN32
    return join_windows_path(root, relative);
#else
    return join_posix_path(root, relative);
#endif
}

}  // namespace pelk
