// Fuzz target: the whole apply, in process, on a small installed tree in a temporary directory.
// The input is a bundle: its parts (fuzz_input.h) are the manifest's text and then the payload
// files payload/000000.bin, payload/000001.bin, ... in order. Every run starts from a fresh copy
// of the tree of apply_fuzz_tree.h and expects the versions given there.
//
// Properties:
// - the run, as the command line runs it, ends with exit code 0, nothing on the error stream and
//   exactly the one verified line, or with exit code 1, nothing on the output and one error line;
// - nothing outside the installed tree changes: the bundle, a sibling directory holding files of
//   the same names as the tree, and the directory around them are the same before and after;
// - on success the tree is what the manifest claims: every path it keeps, patches or replaces is
//   a file of the claimed size and SHA-256, every path it deletes is gone, no other file exists,
//   and the files add up to the claimed count and size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "apply/apply_pipeline.h"
#include "common/format.h"
#include "driver/driver.h"
#include "fuzz/apply_fuzz_tree.h"
#include "fuzz/fuzz_input.h"
#include "manifest/manifest_reader.h"
#include "tree/sha256.h"

namespace pelk {
namespace {

namespace fs = std::filesystem;
using fuzz::require;

fs::path utf8_path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string utf8_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

void write_file(const fs::path& path, ByteView bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    require(out.good());
}

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry below `root` by its relative path: a directory as "/", a file as its content.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const fs::path& root, const fs::path& skip) {
    Snapshot out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string relative = utf8_text(it->path().lexically_relative(root));
        if (it->is_directory()) {
            out[relative] = "/";
        } else {
            const Bytes content = read_file(it->path());
            out[relative] = "file:" + std::string(content.begin(), content.end());
        }
    }
    return out;
}

// The run's directory: "base" (the installed tree), "bundle", and "sibling" beside them. Made
// once per process; the base and the bundle are made anew for every input.
struct Workspace {
    fs::path root;
    fs::path base;
    fs::path bundle;

    Workspace() {
        root = fs::temp_directory_path() / ("pelk-apply-fuzz-" + std::to_string(std::random_device{}()));
        base = root / "base";
        bundle = root / "bundle";
        fs::remove_all(root);
        // A path that climbed out of the base by one or two levels would land on these.
        for (const auto& [path, content] : fuzz::installed_files()) {
            write_file(root / "sibling" / utf8_path(path), content);
            write_file(root / utf8_path(path), content);
        }
        fs::create_directories(base);
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Workspace& workspace() {
    static Workspace instance;
    return instance;
}

void prepare(Workspace& w, const std::vector<ByteView>& parts) {
    fs::remove_all(w.base);
    fs::remove_all(w.bundle);
    for (const auto& [path, content] : fuzz::installed_files()) write_file(w.base / utf8_path(path), content);
    fs::create_directories(w.base / "data" / "cache");
    write_file(w.bundle / "delta-manifest.json", parts[0]);
    fs::create_directories(w.bundle / "payload");
    for (std::size_t i = 1; i < parts.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%06zu.bin", i - 1);
        write_file(w.bundle / "payload" / name, parts[i]);
    }
}

void check_tree_matches(const fs::path& base, const DeltaManifest& manifest) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(base))
        if (!entry.is_directory()) files[utf8_text(entry.path().lexically_relative(base).generic_u8string())] = read_file(entry.path());
    std::uint64_t kept = 0;
    std::uint64_t total = 0;
    for (const FileEntry& entry : manifest.files) {
        const auto found = files.find(entry.path);
        if (entry.action == FileAction::delete_) {
            require(found == files.end());
            continue;
        }
        require(found != files.end());
        ++kept;
        total += found->second.size();
        if (entry.new_size) require(found->second.size() == *entry.new_size);
        if (entry.new_sha256) require(sha256_hex(found->second) == *entry.new_sha256);
    }
    require(files.size() == kept && kept == manifest.target_file_count && total == manifest.target_size);
}

}  // namespace
}  // namespace pelk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelk;
    const std::vector<ByteView> parts = fuzz::split_parts(ByteView(data, size));
    Workspace& w = workspace();
    prepare(w, parts);
    const Snapshot bundle_before = snapshot(w.root, w.base);

    // Run as the command line runs it, so that the error line is the one a caller reads.
    std::vector<std::string> lines;
    std::string errors;
    Pipelines pipelines;
    pipelines.apply = [&](const std::string& base, const std::string& bundle, const std::string& from,
                          const std::string& to) {
        return run_apply(base, bundle, from, to, {}, [&](std::string_view line) -> Result<void> {
            lines.emplace_back(line);
            return {};
        });
    };
    const std::vector<std::string> args = {"pelk-delta-helper", "apply", utf8_text(w.base), utf8_text(w.bundle),
                                           std::string(fuzz::APPLY_FROM), std::string(fuzz::APPLY_TO)};
    const int code = run_driver(args, pipelines, [&](std::string_view text) { errors += text; });

    require(snapshot(w.root, w.base) == bundle_before);
    // With PELK_FUZZ_VERBOSE set, each input's outcome is shown, to see what a corpus reaches.
    if (std::getenv("PELK_FUZZ_VERBOSE") != nullptr) std::fprintf(stderr, "apply: %s", code == 0 ? "verified\n" : errors.c_str());
    if (code != 0) {
        const std::string_view prefix = "PELK_DELTA_ERROR: ";
        require(code == 1 && lines.empty() && errors.size() > prefix.size() + 1 && errors.starts_with(prefix) &&
                errors.find('\n') == errors.size() - 1 && errors.find('\r') == std::string::npos);
        return 0;
    }
    require(errors.empty() && lines.size() == 1 &&
            lines[0] == format("PELK delta applied and verified: {} -> {}\n", fuzz::APPLY_FROM, fuzz::APPLY_TO));
    const auto manifest = decode_manifest(parts[0]);
    require(manifest.has_value());
    check_tree_matches(w.base, *manifest);
    return 0;
}
