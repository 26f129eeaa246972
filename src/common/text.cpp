#include "common/text.h"

#include "common/format.h"

namespace pelk {
namespace {

// Length of the well-formed UTF-8 sequence starting at text[i], or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_sequence_length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string display_path(std::string_view path) {
    std::string shown;
    shown.reserve(path.size());
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t n = utf8_sequence_length(path, i);
        if (n == 0) {
            shown += "\xEF\xBF\xBD";
            ++i;
        } else {
            shown.append(path.substr(i, n));
            i += n;
        }
    }
    return shown;
}

std::string os_error_text(std::string_view message, std::int64_t code) {
    return format("{} (os error {})", message, code);
}

std::string missing_os_message(std::int64_t code, std::int64_t lookup_error) {
    return format("OS Error {} (FormatMessageW() returned error {})", code, lookup_error);
}

std::string path_error(std::string_view operation, std::string_view path, std::string_view detail) {
    return format("{} {}: {}", operation, display_path(path), detail);
}

}  // namespace pelk
