#include "manifest/manifest_writer.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace pelk {
namespace {

// Every function below writes into a sink: the manifest's text (a std::string), or a counter
// that only adds up the sizes, so that the one layout gives both the text and its size.
class SizeCounter {
public:
    void push_back(char) { ++size_; }
    void append(std::string_view text) { size_ += text.size(); }
    void append(std::size_t count, char) { size_ += count; }
    [[nodiscard]] std::uint64_t size() const { return size_; }

private:
    std::uint64_t size_ = 0;
};

// Appends `text` as a JSON string. Only the quote, the backslash and bytes below 0x20 are
// escaped; every other byte, including all bytes of multi-byte UTF-8 sequences, is copied, so
// the reader gets back exactly the bytes that were written.
template <typename Sink>
void append_string(Sink& out, std::string_view text) {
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
template <typename Sink>
void append_key(Sink& out, std::size_t indent, std::string_view key) {
    out.append(indent, ' ');
    append_string(out, key);
    out.append(": ");
}

template <typename Sink>
void append_text_member(Sink& out, std::size_t indent, std::string_view key, std::string_view value) {
    append_key(out, indent, key);
    append_string(out, value);
}

template <typename Sink>
void append_number_member(Sink& out, std::size_t indent, std::string_view key, std::uint64_t value) {
    append_key(out, indent, key);
    char digits[20];  // the most a 64-bit number has
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// One entry: the opening brace on its own line, the present members one per line, the
// closing brace. No separator after it; the caller knows whether another entry follows.
template <typename Sink>
void append_entry(Sink& out, const FileEntry& entry) {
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

// The whole manifest; `append_entry_at(out, i)` writes the text of entry i of `entry_count`.
template <typename Sink, typename EntryWriter>
void append_manifest(Sink& out, const DeltaManifest& manifest, std::size_t entry_count,
                     const EntryWriter& append_entry_at) {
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
    append_key(out, 2, "files");
    if (entry_count == 0) {
        out.append("[]");
    } else {
        out.append("[\n");
        for (std::size_t i = 0; i < entry_count; ++i) {
            if (i > 0) out.append(",\n");
            append_entry_at(out, i);
        }
        out.append("\n  ]");
    }
    out.append("\n}");
}

// The whole text of `manifest`, its own entries in it.
template <typename Sink>
void append_whole_manifest(Sink& out, const DeltaManifest& manifest) {
    append_manifest(out, manifest, manifest.files.size(),
                    [&](Sink& sink, std::size_t i) { append_entry(sink, manifest.files[i]); });
}

}  // namespace

std::string encode_manifest(const DeltaManifest& manifest) {
    std::string out;
    out.reserve(encoded_manifest_size(manifest));
    append_whole_manifest(out, manifest);
    return out;
}

std::uint64_t encoded_manifest_size(const DeltaManifest& manifest) {
    SizeCounter counter;
    append_whole_manifest(counter, manifest);
    return counter.size();
}

std::uint64_t encoded_entry_size(const FileEntry& entry) {
    SizeCounter counter;
    append_entry(counter, entry);
    return counter.size();
}

std::uint64_t encoded_head_size(const DeltaManifest& manifest, std::size_t entry_count) {
    SizeCounter counter;
    append_manifest(counter, manifest, entry_count, [](SizeCounter&, std::size_t) {});
    return counter.size();
}

}  // namespace pelk
