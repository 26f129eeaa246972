#include "manifest/manifest_writer.h"

#include <cstdint>
#include <optional>

namespace pelk {
namespace {

// Appends `text` as a JSON string. Only the quote, the backslash and bytes below 0x20 are
// escaped; every other byte, including all bytes of multi-byte UTF-8 sequences, is copied, so
// the reader gets back exactly the bytes that were written.
void append_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (byte) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case 0x08: out.append("\\b"); break;
            case 0x09: out.append("\\t"); break;
            case 0x0A: out.append("\\n"); break;
            case 0x0C: out.append("\\f"); break;
            case 0x0D: out.append("\\r"); break;
            default:
                out.append("\\u00");
                out.push_back(hex[byte >> 4]);
                out.push_back(hex[byte & 0x0F]);
        }
    }
    out.append(text.substr(run));
    out.push_back('"');
}

// `indent` spaces, the quoted key, a colon and one space.
void append_key(std::string& out, std::size_t indent, std::string_view key) {
    out.append(indent, ' ');
    append_string(out, key);
    out.append(": ");
}

void append_text_member(std::string& out, std::size_t indent, std::string_view key, std::string_view value) {
    append_key(out, indent, key);
    append_string(out, value);
}

void append_number_member(std::string& out, std::size_t indent, std::string_view key, std::uint64_t value) {
    append_key(out, indent, key);
    out.append(std::to_string(value));
}

// One entry: the opening brace on its own line, the present members one per line, the
// closing brace. No separator after it; the caller knows whether another entry follows.
void append_entry(std::string& out, const FileEntry& entry) {
    constexpr std::size_t member_indent = 6;
    out.append("    {\n");
    append_text_member(out, member_indent, "path", entry.path);
    out.append(",\n");
    append_text_member(out, member_indent, "action", action_text(entry.action));
    if (entry.old_sha256) {
        out.append(",\n");
        append_text_member(out, member_indent, "old_sha256", *entry.old_sha256);
    }
    if (entry.new_sha256) {
        out.append(",\n");
        append_text_member(out, member_indent, "new_sha256", *entry.new_sha256);
    }
    if (entry.new_size) {
        out.append(",\n");
        append_number_member(out, member_indent, "new_size", *entry.new_size);
    }
    if (entry.payload) {
        out.append(",\n");
        append_text_member(out, member_indent, "payload", *entry.payload);
    }
    out.append("\n    }");
}

void append_files(std::string& out, const std::vector<FileEntry>& files) {
    append_key(out, 2, "files");
    if (files.empty()) {
        out.append("[]");
        return;
    }
    out.append("[\n");
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) out.append(",\n");
        append_entry(out, files[i]);
    }
    out.append("\n  ]");
}

std::size_t text_size(const std::optional<std::string>& text) { return text ? text->size() : 0; }

// The output size when nothing needs escaping, so that the text is usually built without regrowing.
std::size_t estimated_size(const DeltaManifest& manifest) {
    constexpr std::size_t per_entry_layout = 160;  // keys, quotes, indentation, line feeds
    std::size_t size = 512 + manifest.product.size() + manifest.target.size() + manifest.from_version.size() +
                       manifest.to_version.size();
    for (const FileEntry& entry : manifest.files) {
        size += per_entry_layout + entry.path.size() + text_size(entry.old_sha256) + text_size(entry.new_sha256) +
                text_size(entry.payload);
    }
    return size;
}

}  // namespace

std::string encode_manifest(const DeltaManifest& manifest) {
    std::string out;
    out.reserve(estimated_size(manifest));
    out.append("{\n");
    append_number_member(out, 2, "schema_version", manifest.schema_version);
    out.append(",\n");
    append_text_member(out, 2, "product", manifest.product);
    out.append(",\n");
    append_text_member(out, 2, "target", manifest.target);
    out.append(",\n");
    append_text_member(out, 2, "from_version", manifest.from_version);
    out.append(",\n");
    append_text_member(out, 2, "to_version", manifest.to_version);
    out.append(",\n");
    append_number_member(out, 2, "target_file_count", manifest.target_file_count);
    out.append(",\n");
    append_number_member(out, 2, "target_size", manifest.target_size);
    out.append(",\n");
    append_files(out, manifest.files);
    out.append("\n}");
    return out;
}

}  // namespace pelk
