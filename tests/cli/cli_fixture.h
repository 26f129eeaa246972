// What the end-to-end tests share: a fresh temporary directory per test, whole trees written
// and read back as {relative path -> content} maps, the built tool run on them, and a bundle's
// manifest read or rewritten in place for the tests that forge bundles.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/run_binary.h"
#include "manifest/records.h"

namespace pelk::test {

// Relative path ("/"-separated) -> file content. Directories are implied by the paths.
using TreeContents = std::map<std::string, std::string>;

// A path from UTF-8 text, and the UTF-8 text of a path. Built from char8_t: from plain char,
// MinGW's library would read the bytes in the ANSI code page.
[[nodiscard]] std::filesystem::path utf8_path(std::string_view text);
[[nodiscard]] std::string utf8_text(std::u8string_view text);

void write_file(const std::filesystem::path& path, std::string_view content);
[[nodiscard]] std::string read_file(const std::filesystem::path& path);
void write_tree(const std::filesystem::path& root, const TreeContents& files);
[[nodiscard]] TreeContents read_tree(const std::filesystem::path& root);
void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

// `size` bytes of one varied pattern, the same at every call: a release's binary file.
[[nodiscard]] std::string sample_binary(std::size_t size);
// The next build of such a binary: one byte changed and a tail added, so that a patch of it is used.
[[nodiscard]] std::string next_build(std::string binary);

// Empty when both hold the same files with the same bytes; otherwise one line per difference.
[[nodiscard]] std::string tree_difference(const TreeContents& got, const TreeContents& want);

// The manifest of a bundle on disk, decoded; and a manifest written over a bundle's own.
[[nodiscard]] DeltaManifest read_bundle_manifest(const std::filesystem::path& bundle);
void rewrite_bundle_manifest(const std::filesystem::path& bundle, const DeltaManifest& manifest);

// Runs the built pelk-delta-helper.
[[nodiscard]] RunResult run_tool(const std::vector<std::string>& args, const RunOptions& options = {});

// "PELK_DELTA_ERROR: {message}\n"
[[nodiscard]] std::string error_output(std::string_view message);

// A fresh, empty directory per test, removed afterwards.
class CliTest : public testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // The native path text of `relative` below the test's directory.
    [[nodiscard]] std::string path(std::string_view relative) const;

    // `pattern` with each "{name}" replaced by path(name) and "{/}" by the native separator, so
    // that golden texts can name the test's directories.
    [[nodiscard]] std::string expand(std::string_view pattern) const;

    // Runs `create` and expects success; returns the summary line.
    std::string create_ok(const std::string& from, const std::string& to, const std::string& out,
                          const std::string& from_version = "1.0.0", const std::string& to_version = "1.0.1");
    // Runs `apply` and expects success.
    void apply_ok(const std::string& base, const std::string& bundle, const std::string& from_version = "1.0.0",
                  const std::string& to_version = "1.0.1");

    // Writes both trees as {root}/from and {root}/to, creates {root}/bundle from them
    // (1.0.0 -> 1.0.1) and installs the old tree as {root}/base.
    void prepare_update(const TreeContents& from, const TreeContents& to);

    // The test's directory for this process's own file calls on paths beyond 260 characters: on
    // Windows in extended-length form, with which MinGW's std::filesystem and streams create,
    // write and read such paths (it still cannot stat, list or remove them).
    [[nodiscard]] std::filesystem::path long_path_root() const;

    // Every file below the test's directory, for "nothing else changed" checks.
    [[nodiscard]] TreeContents everything() const { return read_tree(root_); }

    std::filesystem::path root_;
};

// Expects exit code 1, nothing on standard output, and exactly `message` in the error line.
void expect_failure(const RunResult& run, std::string_view message);

}  // namespace pelk::test
