// Bundles come over the network. Whatever a bundle holds, apply writes and deletes nothing
// outside the installed tree, writes nothing before the whole manifest is validated, and ends
// with one exact message.
#include <gtest/gtest.h>

#include <bzlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>

#include "cli/cli_fixture.h"
#include "codec/bsdiff_format.h"
#include "codec/patch_builder.h"
#include "common/format.h"
#include "tree/sha256.h"

namespace pelk::test {
namespace {

namespace stdfs = std::filesystem;

std::string bzip2(const std::string& data) {
    std::string out(data.size() + data.size() / 100 + 600, '\0');
    auto length = static_cast<unsigned>(out.size());
    const int rc = BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                                            static_cast<unsigned>(data.size()), 9, 0, 30);
    EXPECT_EQ(rc, BZ_OK);
    out.resize(length);
    return out;
}

// A patch of a few kilobytes whose one control record asks for `output_bytes` bytes of zeros
// from the extra block: far more output than any entry allows.
std::string exploding_patch(std::int64_t output_bytes) {
    std::string control(bsdiff::RECORD_BYTES, '\0');
    auto* record = reinterpret_cast<std::uint8_t*>(control.data());
    bsdiff::write_offset(0, record);
    bsdiff::write_offset(output_bytes, record + 8);
    bsdiff::write_offset(0, record + 16);
    const std::string blocks[3] = {bzip2(control), bzip2(""), bzip2(std::string(static_cast<std::size_t>(output_bytes), '\0'))};
    std::string header(bsdiff::HEADER_BYTES, '\0');
    auto* fields = reinterpret_cast<std::uint8_t*>(header.data());
    std::copy(bsdiff::MAGIC.begin(), bsdiff::MAGIC.end(), header.begin());
    bsdiff::write_offset(static_cast<std::int64_t>(blocks[0].size()), fields + 8);
    bsdiff::write_offset(static_cast<std::int64_t>(blocks[1].size()), fields + 16);
    bsdiff::write_offset(output_bytes, fields + 24);
    return header + blocks[0] + blocks[1] + blocks[2];
}

class HostileBundle : public CliTest {
public:
    // Sorted: a.txt replace (changed), b.bin patch, c.txt delete, d.txt replace (new).
    void SetUp() override {
        CliTest::SetUp();
        std::string binary(60000, '\0');
        for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 131) % 241);
        std::string changed = binary;
        changed[30000] ^= 1;
        prepare_update({{"a.txt", "old a\n"}, {"b.bin", binary}, {"c.txt", "c\n"}},
                       {{"a.txt", "new a, longer\n"}, {"b.bin", changed}, {"d.txt", "d\n"}});
        const DeltaManifest m = read_bundle_manifest(root_ / "bundle");
        ASSERT_EQ(m.files.size(), 4u);
        ASSERT_EQ(m.files[1].action, FileAction::patch);
        ASSERT_EQ(m.files[1].payload, std::optional<std::string>("payload/000001.bin"));
    }
};

// a.txt made a kept file, so that the patch of b.bin is the first entry that changes the tree and a
// fault in it leaves the tree as it was.
void keep_first_file(DeltaManifest& m) {
    FileEntry& a = m.files[0];
    m.target_size = m.target_size - *a.new_size + std::string_view("old a\n").size();
    a.action = FileAction::keep;
    a.new_sha256 = a.old_sha256;
    a.new_size = std::string_view("old a\n").size();
    a.payload.reset();
}

// b.bin's new size changed to `size`, and the manifest's total with it.
void claim_patched_size(DeltaManifest& m, std::uint64_t size) {
    FileEntry& b = m.files[1];
    m.target_size = m.target_size - *b.new_size + size;
    b.new_size = size;
}

struct HostileCase {
    std::string name;
    std::function<void(DeltaManifest&, const stdfs::path& bundle)> forge;
    std::string error;
};

TEST_F(HostileBundle, EndsWithOneMessageAndChangesNothing) {
    const auto entry = [](DeltaManifest& m, std::string_view path) -> FileEntry& {
        return *std::find_if(m.files.begin(), m.files.end(), [&](const FileEntry& e) { return e.path == path; });
    };
    const std::vector<HostileCase> cases = {
        {"a path that climbs out", [&](DeltaManifest& m, auto&) { entry(m, "d.txt").path = "../escaped.txt"; },
         "absolute and parent paths are forbidden"},
        {"a path that climbs out further down",
         [&](DeltaManifest& m, auto&) { entry(m, "d.txt").path = "sub/../../escaped.txt"; },
         "absolute and parent paths are forbidden"},
        {"an absolute path", [&](DeltaManifest& m, auto&) { entry(m, "d.txt").path = "/tmp/escaped.txt"; },
         "absolute and parent paths are forbidden"},
        {"a drive path", [&](DeltaManifest& m, auto&) { entry(m, "d.txt").path = "C:/escaped.txt"; },
         "unsafe relative path: C:/escaped.txt"},
        {"a backslash path", [&](DeltaManifest& m, auto&) { entry(m, "d.txt").path = "..\\escaped.txt"; },
         "unsafe relative path: ..\\escaped.txt"},
        {"a delete of a path outside", [&](DeltaManifest& m, auto&) { entry(m, "c.txt").path = "../from/c.txt"; },
         "absolute and parent paths are forbidden"},
        {"a bad entry behind good ones",
         [&](DeltaManifest& m, auto&) {
             FileEntry bad = entry(m, "c.txt");
             bad.path = "z/../../../outside";
             m.files.push_back(bad);
         },
         "absolute and parent paths are forbidden"},
        {"a payload that climbs out",
         [&](DeltaManifest& m, auto&) { entry(m, "a.txt").payload = "payload/../../to/a.txt"; },
         "absolute and parent paths are forbidden"},
        {"a payload outside the payload directory",
         [&](DeltaManifest& m, auto&) { entry(m, "a.txt").payload = "delta-manifest.json"; },
         "invalid or duplicate payload: delta-manifest.json"},
        {"a payload below a subdirectory",
         [&](DeltaManifest& m, auto&) { entry(m, "a.txt").payload = "payload/sub/000000.bin"; },
         "invalid or duplicate payload: payload/sub/000000.bin"},
        {"a payload used twice",
         [&](DeltaManifest& m, auto&) { entry(m, "d.txt").payload = entry(m, "a.txt").payload; },
         "invalid or duplicate payload: payload/000000.bin"},
        {"a replacement whose digest lies",
         [&](DeltaManifest& m, auto&) { entry(m, "a.txt").new_sha256 = std::string(64, 'a'); },
         "SHA-256 mismatch: a.txt"},
        // The manifest's total agrees with the lie: only the payload's size gives it away.
        {"a replacement whose size lies",
         [&](DeltaManifest& m, auto&) {
             ++*entry(m, "a.txt").new_size;
             ++m.target_size;
         },
         "size mismatch: a.txt"},
        {"a patch whose digest lies",
         [&](DeltaManifest& m, auto&) {
             keep_first_file(m);
             entry(m, "b.bin").new_sha256 = std::string(64, 'b');
         },
         "SHA-256 mismatch: b.bin"},
        {"a patch whose size lies",
         [&](DeltaManifest& m, auto&) {
             keep_first_file(m);
             claim_patched_size(m, *entry(m, "b.bin").new_size + 1);
         },
         "size mismatch: b.bin"},
        {"a patch whose size lies beyond any total",
         [&](DeltaManifest& m, auto&) { entry(m, "b.bin").new_size = std::numeric_limits<std::uint64_t>::max(); },
         "final target size overflow"},
        {"a patch made for another file",
         [&](DeltaManifest& m, auto&) { entry(m, "b.bin").old_sha256 = entry(m, "c.txt").old_sha256; },
         "SHA-256 mismatch: b.bin"},
        {"a patch that is no patch",
         [&](DeltaManifest&, const stdfs::path& bundle) {
             write_file(bundle / "payload" / "000001.bin", "BSDIFF39 and then nothing of use");
         },
         "decode patch b.bin: not a valid patch"},
        // No file stands there, so there is nothing to delete; the directory stays, and c.txt is
        // then a file the bundle does not account for.
        {"a manifest that names a directory of the tree for deletion",
         [&](DeltaManifest& m, auto&) { entry(m, "c.txt").path = "sub"; }, "unexpected target file: c.txt"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases.front()) {
            TearDown();
            SetUp();
        }
        stdfs::create_directories(root_ / "base" / "sub");
        DeltaManifest m = read_bundle_manifest(root_ / "bundle");
        c.forge(m, root_ / "bundle");
        rewrite_bundle_manifest(root_ / "bundle", m);
        const TreeContents before = everything();

        expect_failure(run_tool({"apply", path("base"), path("bundle"), "1.0.0", "1.0.1"}), expand(c.error));
        EXPECT_EQ(tree_difference(everything(), before), "");
        EXPECT_FALSE(stdfs::exists(root_ / "escaped.txt"));
        EXPECT_FALSE(stdfs::exists(root_.parent_path() / "outside"));
    }
}

TEST_F(HostileBundle, APatchThatExplodesStopsWithinItsEntry) {
    DeltaManifest m = read_bundle_manifest(root_ / "bundle");
    keep_first_file(m);
    claim_patched_size(m, 100);
    rewrite_bundle_manifest(root_ / "bundle", m);
    write_file(root_ / "bundle" / "payload" / "000001.bin", exploding_patch(std::int64_t{1} << 26));
    const TreeContents before = everything();

    // The output is cut off as soon as it passes the entry's size, long before 64 MiB.
    expect_failure(run_tool({"apply", path("base"), path("bundle"), "1.0.0", "1.0.1"}), "size mismatch: b.bin");
    EXPECT_EQ(tree_difference(everything(), before), "");
}

// Payloads of a few kilobytes that unfold into gigabytes: each must end within its entry, with its
// message, long before the work it asks for.
struct BombCase {
    std::string name;
    std::uint64_t new_size;  // the manifest's claim for b.bin, its total made to fit
    Bytes payload;
    std::string error;
    bool error_is_prefix = false;  // the message goes on with the volume's free space
};

TEST_F(HostileBundle, PatchBombsEndWithinTheirEntry) {
    // 24 MiB of zeros: one bzip2 block, a million empty control records.
    const Bytes zeros(std::size_t{24} << 20, 0);
    // The codec's test helpers, not this file's own bzip2 of text.
    using pelk::test::assemble;
    using pelk::test::bzip2_repeated;
    using pelk::test::control_bytes;
    const Bytes empty_stream = pelk::test::bzip2(ByteView{});
    const std::int64_t extra_bytes = std::int64_t{5} << 29;  // 2.5 GiB
    const std::vector<BombCase> cases = {
        {"a record asking for 2.5 GiB of extra bytes, and a manifest claiming 1 MiB",
         std::uint64_t{1} << 20,
         assemble(pelk::test::bzip2(control_bytes({{0, extra_bytes, 0}})), empty_stream, bzip2_repeated(zeros, 107),
                  1000000000000000),
         "size mismatch: b.bin"},
        // No volume holds it: refused before a byte is decoded.
        {"the same, and a manifest claiming a petabyte", 1000000000000000ull,
         assemble(pelk::test::bzip2(control_bytes({{0, extra_bytes, 0}})), empty_stream, bzip2_repeated(zeros, 107),
                  1000000000000000),
         "not enough disk space: need 1000000000000000 bytes, ", true},
        // Without a bound these 16.7 million records that add nothing take seconds, and then
        // the empty output is a perfect match.
        {"16.7 million empty control records for an empty file", 0, assemble(bzip2_repeated(zeros, 16), empty_stream, empty_stream),
         "apply patch b.bin: bzip2: invalid data"},
    };
    for (const BombCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases.front()) {
            TearDown();
            SetUp();
        }
        DeltaManifest m = read_bundle_manifest(root_ / "bundle");
        keep_first_file(m);
        if (c.new_size == 0) m.files[1].new_sha256 = sha256_hex({});
        claim_patched_size(m, c.new_size);
        rewrite_bundle_manifest(root_ / "bundle", m);
        write_file(root_ / "bundle" / "payload" / "000001.bin", as_text(c.payload));
        const TreeContents before = everything();

        const RunResult run = run_tool({"apply", path("base"), path("bundle"), "1.0.0", "1.0.1"});
        if (c.error_is_prefix) {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_TRUE(run.err.starts_with(error_output(c.error).substr(0, error_output(c.error).size() - 1))) << run.err;
        } else {
            expect_failure(run, c.error);
        }
        EXPECT_EQ(tree_difference(everything(), before), "");
    }
}

}  // namespace
}  // namespace pelk::test
