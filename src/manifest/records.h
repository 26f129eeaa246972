// The manifest's records: plain values that own their texts and lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelk {

enum class FileAction { keep, patch, replace, delete_ };

// "keep", "patch", "replace" or "delete": the JSON text of an action.
std::string_view action_text(FileAction action);

struct FileEntry {
    std::string path;
    FileAction action = FileAction::keep;
    std::optional<std::string> old_sha256;
    std::optional<std::string> new_sha256;
    std::optional<std::uint64_t> new_size;
    std::optional<std::string> payload;

    bool operator==(const FileEntry&) const = default;
};

struct DeltaManifest {
    std::uint32_t schema_version = 1;
    std::string product;
    std::string target;
    std::string from_version;
    std::string to_version;
    std::uint64_t target_file_count = 0;
    std::uint64_t target_size = 0;
    std::vector<FileEntry> files;

    bool operator==(const DeltaManifest&) const = default;
};

inline constexpr std::uint32_t MANIFEST_SCHEMA_VERSION = 1;
inline constexpr std::string_view MANIFEST_PRODUCT = "pelk";
inline constexpr std::string_view MANIFEST_TARGET = "windows-x86_64-nsis";

// The bundle's layout: the manifest file and the directory of payload files beside it. A
// payload is named in the manifest as "payload/" and its file name, always with "/".
inline constexpr std::string_view MANIFEST_FILE_NAME = "delta-manifest.json";
inline constexpr std::string_view PAYLOAD_DIR_NAME = "payload";

// The most entries a manifest may hold: create refuses a larger plan, apply a larger manifest.
inline constexpr std::size_t MAX_MANIFEST_ENTRIES = 100000;
// The largest manifest file apply reads, inclusive.
inline constexpr std::uint64_t MAX_MANIFEST_BYTES = 8388608ull;  // 8 MiB

}  // namespace pelk
