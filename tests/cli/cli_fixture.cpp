/*
 * Writes directory trees from maps and reads them back, runs the tool on them, and checks its exit
 * code and both output streams. CliTest::SetUp picks the directory that path() and expand() build
 * on, so it must run before them. prepare_update writes the two trees, has the tool create a
 * bundle and copies the old tree to base, which a later apply changes; read_tree and
 * tree_difference then compare the result with an expected map.
 */
#include "cli/cli_fixture.h"

#include <fstream>
#include <random>
#include <sstream>

#include "cli/remove_tree.h"
#include "common/bytes.h"
#include "common/format.h"
#include "manifest/manifest_reader.h"
#include "manifest/manifest_writer.h"
#include "tree/relative_path.h"

namespace pelk::test {

namespace stdfs = std::filesystem;

stdfs::path utf8_path(std::string_view text) { return stdfs::path(std::u8string(text.begin(), text.end())); }

std::string utf8_text(std::u8string_view text) { return std::string(text.begin(), text.end()); }

void write_file(const stdfs::path& path, std::string_view content) {
    if (path.has_parent_path()) stdfs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // A failed ASSERT_TRUE returns from this function alone: write_tree still goes on to its next
    // file, with the test marked as failed.
    ASSERT_TRUE(file.good()) << "cannot write " << path;
}

// A file that cannot be opened yields "", the same as an empty one.
std::string read_file(const stdfs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void write_tree(const stdfs::path& root, const TreeContents& files) {
    // Made even when `files` is empty, so that an empty tree exists as a directory.
    stdfs::create_directories(root);
    // Native separators: below an extended-length root, Windows takes '/' as part of a name.
    for (const auto& [relative, content] : files) write_file((root / utf8_path(relative)).make_preferred(), content);
}

TreeContents read_tree(const stdfs::path& root) {
    TreeContents files;
    for (const auto& item : stdfs::recursive_directory_iterator(root)) {
        // Directories are skipped, so an empty one leaves no trace in the map and tree_difference
        // cannot report it.
        if (!item.is_regular_file()) continue;
        files[utf8_text(item.path().lexically_relative(root).generic_u8string())] = read_file(item.path());
    }
    return files;
}

void copy_tree(const stdfs::path& from, const stdfs::path& to) {
    // Without an overwrite option the copy throws on a file that `to` already holds.
    stdfs::copy(from, to, stdfs::copy_options::recursive);
}

std::string tree_difference(const TreeContents& got, const TreeContents& want) {
    std::string report;
    for (const auto& [relative, content] : want) {
        const auto found = got.find(relative);
        if (found == got.end())
            report += format("missing: {}\n", relative);
        else if (found->second != content)
            report += format("differs: {} ({} bytes, expected {})\n", relative, found->second.size(), content.size());
    }
    // The first pass cannot see files that only `got` has. With want {a: "xy"} and got {a: "x", b:
    // ""}, it reports a as 1 bytes, expected 2, and this one reports b as unexpected.
    for (const auto& [relative, content] : got)
        if (!want.contains(relative)) report += format("unexpected: {}\n", relative);
    return report;
}

DeltaManifest read_bundle_manifest(const stdfs::path& bundle) {
    const std::string text = read_file(bundle / std::string(MANIFEST_FILE_NAME));
    auto manifest = decode_manifest(as_bytes(text));
    // The message after << is evaluated only when the check fails, so error() is not called on a
    // decoded manifest.
    EXPECT_TRUE(manifest.has_value()) << manifest.error().message;
    return manifest.value_or(DeltaManifest{});
}

void rewrite_bundle_manifest(const stdfs::path& bundle, const DeltaManifest& manifest) {
    write_file(bundle / std::string(MANIFEST_FILE_NAME), encode_manifest(manifest));
}

RunResult run_tool(const std::vector<std::string>& args, const RunOptions& options) {
    return run_binary(PELK_BINARY, args, options);
}

std::string sample_binary(std::size_t size) {
    std::string bytes(size, '\0');
    // The i / 97 term keeps the pattern from repeating every 253 bytes: byte 0 is 0, while byte
    // 253 is (7843 + 2) % 253 = 2.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 97) % 253);
    return bytes;
}

std::string next_build(std::string binary) {
    // Needs a non-empty binary. Of 300 bytes, byte 100 has one bit flipped, and the result is 304
    // bytes long.
    binary[binary.size() / 3] ^= 0x20;
    return binary + "tail";
}

std::string error_output(std::string_view message) { return format("PELK_DELTA_ERROR: {}\n", message); }

void CliTest::SetUp() {
    static std::mt19937_64 random{std::random_device{}()};
    const stdfs::path base = stdfs::temp_directory_path();
    for (;;) {
        root_ = base / format("pelk-cli-{}", random() % 1000000000000ull);
        // create_directory returns false when the directory already exists, and another number is
        // drawn, so two test processes never share one.
        if (stdfs::create_directory(root_)) break;
    }
}

void CliTest::TearDown() { remove_tree(root_); }

stdfs::path CliTest::long_path_root() const {
#ifdef _WIN32
    return stdfs::path(L"\\\\?\\" + root_.wstring());
#else
    return root_;
#endif
}

std::string CliTest::path(std::string_view relative) const { return join_relative_path(root_.string(), relative); }

std::string CliTest::expand(std::string_view pattern) const {
    std::string text;
    while (!pattern.empty()) {
        const auto open = pattern.find('{');
        // Searched from the opening brace on, so a '}' before it stays plain text.
        const auto close = pattern.find('}', open);
        // An opening brace that is never closed ends the loop, and the rest is copied as it
        // stands.
        if (open == std::string_view::npos || close == std::string_view::npos) break;
        text.append(pattern.substr(0, open));
        const std::string_view name = pattern.substr(open + 1, close - open - 1);
        if (name == "/")
            text.push_back(NATIVE_SEPARATOR);
        else
            text.append(path(name));
        pattern.remove_prefix(close + 1);
    }
    // For "{base}{/}a.txt" the loop appends path("base") and then the separator; "a.txt", without
    // a brace, is appended here.
    text.append(pattern);
    return text;
}

std::string CliTest::create_ok(const std::string& from, const std::string& to, const std::string& out,
                               const std::string& from_version, const std::string& to_version) {
    const RunResult run = run_tool({"create", from, to, out, from_version, to_version});
    EXPECT_EQ(run.exit_code, 0) << run.how_it_ended << "\n" << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
}

void CliTest::apply_ok(const std::string& base, const std::string& bundle, const std::string& from_version,
                       const std::string& to_version) {
    const RunResult run = run_tool({"apply", base, bundle, from_version, to_version});
    EXPECT_EQ(run.exit_code, 0) << run.how_it_ended << "\n" << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, format("PELK delta applied and verified: {} -> {}\n", from_version, to_version));
}

void CliTest::prepare_update(const TreeContents& from, const TreeContents& to) {
    write_tree(root_ / "from", from);
    write_tree(root_ / "to", to);
    (void)create_ok(path("from"), path("to"), path("bundle"));
    // Copied rather than applied to directly, so that "from" keeps the old release after an apply
    // has changed "base".
    copy_tree(root_ / "from", root_ / "base");
}

void expect_failure(const RunResult& run, std::string_view message) {
    // Exactly 1, not just any nonzero code, so that a run ending with another code does not pass
    // as a reported failure.
    EXPECT_EQ(run.exit_code, 1) << run.how_it_ended;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, error_output(message));
}

}  // namespace pelk::test
