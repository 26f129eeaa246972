// Runs the patch codec on files, for the benchmarks only:
//   codec_tool diff OLD NEW PATCH     writes the patch that turns OLD into NEW
//   codec_tool scattered OLD_BYTES RECORDS OLD NEW PATCH
//                                     writes a random OLD of OLD_BYTES bytes and a PATCH of RECORDS
//                                     records that each add one byte from a random place of OLD, and
//                                     the NEW that it rebuilds: the worst case of the old content's
//                                     reads, every one far from the last
//   codec_tool patch OLD PATCH NEW    rebuilds NEW from OLD and PATCH, as apply does: the old file
//                                     and the patch read in pieces, the output written as it comes
//                                     with plain writes and not flushed to disk, as bspatch writes
//                                     it (apply's staging files also start each piece on its way
//                                     to disk, which only pays off before the flush that neither
//                                     tool makes here)
// diff and patch work on a pool of their own, a worker per processor, as a run of the tool does.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "codec/bsdiff_format.h"
#include "codec/encode/patch_compression.h"
#include "codec/decode/patch_decoder.h"
#include "codec/encode/patch_encoder.h"
#include "codec/encode/patch_streams.h"
#include "common/bytes.h"
#include "common/processor_count.h"
#include "common/worker_pool.h"
#include "tree/fs.h"
#include "tree/guarded_read.h"

namespace {

// Sized before reading, so the buffer never holds more than the file.
bool read_file(const std::string& path, pelk::Bytes& out) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    out.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(in);
}

bool write_file(const std::string& path, const pelk::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

int diff(const std::string& old_path, const std::string& new_path, const std::string& patch_path) {
    pelk::Bytes old_content;
    pelk::Bytes new_content;
    if (!read_file(old_path, old_content) || !read_file(new_path, new_content)) {
        std::cerr << "codec_tool: cannot read the input files\n";
        return 1;
    }
    pelk::WorkerPool pool(pelk::usable_processor_count());
    const auto patch = pelk::encode_patch(old_content, new_content, pool);
    if (!patch) {
        std::cerr << "codec_tool: " << patch.error().message << "\n";
        return 1;
    }
    if (!write_file(patch_path, *patch)) {
        std::cerr << "codec_tool: cannot write " << patch_path << "\n";
        return 1;
    }
    return 0;
}

int scattered(std::uint64_t old_bytes, std::uint64_t record_count, const std::string& old_path,
              const std::string& new_path, const std::string& patch_path) {
    std::mt19937_64 random(42);
    pelk::Bytes old_content(static_cast<std::size_t>(old_bytes));
    for (std::uint8_t& byte : old_content) byte = static_cast<std::uint8_t>(random());
    pelk::Bytes new_content(static_cast<std::size_t>(record_count));
    std::vector<pelk::bsdiff::ControlRecord> records;
    std::uint64_t place = 0;  // the first record reads where the old position starts
    for (std::uint64_t i = 0; i < record_count; ++i) {
        new_content[i] = static_cast<std::uint8_t>(random());
        const std::uint64_t next = random() % old_bytes;
        records.push_back({1, 0, static_cast<std::int64_t>(next) - static_cast<std::int64_t>(place + 1)});
        place = next;
    }
    const pelk::PatchStreams streams(records, old_content, new_content);
    pelk::WorkerPool pool(1);
    const auto patch = pelk::compress_patch(streams, new_content.size(), pool);
    if (!patch) {
        std::cerr << "codec_tool: " << patch.error().message << "\n";
        return 1;
    }
    if (!write_file(old_path, old_content) || !write_file(new_path, new_content) || !write_file(patch_path, *patch)) {
        std::cerr << "codec_tool: cannot write the output files\n";
        return 1;
    }
    return 0;
}

// The output may be as large as the header's new size says, as `apply` allows what the manifest's
// new_size says. Without a new size (a patch too short, or a negative one) no output is allowed.
[[nodiscard]] std::uint64_t output_limit(pelk::ByteSource& patch) {
    std::uint8_t header[pelk::bsdiff::HEADER_BYTES];
    const auto got = patch.read_at(0, header);
    if (!got || *got < sizeof header) return 0;
    const std::int64_t size = pelk::bsdiff::read_offset(header + 24);
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

class FileSink final : public pelk::ByteSink {
public:
    explicit FileSink(std::ofstream& file) : file_(file) {}
    pelk::Result<void> write(pelk::ByteView piece) override {
        if (!file_.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size())))
            return pelk::fail(pelk::ErrorKind::io, "codec_tool: cannot write the output");
        return {};
    }

private:
    std::ofstream& file_;
};

int patch(const std::string& old_path, const std::string& patch_path, const std::string& new_path) {
    auto old_file = pelk::fs::open_readable(old_path);
    auto patch_file = pelk::fs::open_readable(patch_path);
    // Only a regular file is replaced: an output such as /dev/null must never be removed.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(new_path, ignored)))
        std::filesystem::remove(new_path, ignored);
    std::ofstream new_file(new_path, std::ios::binary | std::ios::trunc);
    if (!old_file || !patch_file || !new_file) {
        std::cerr << "codec_tool: cannot open the files\n";
        return 1;
    }
    pelk::GuardedSource old_source(*old_file, old_path, std::filesystem::file_size(old_path));
    pelk::GuardedSource patch_source(*patch_file, patch_path, std::filesystem::file_size(patch_path));
    FileSink sink(new_file);
    pelk::WorkerPool pool(pelk::usable_processor_count());
    pelk::PatchDecoder decoder(pool);
    const auto rebuilt = decoder.decode(old_source, patch_source, output_limit(patch_source), sink);
    if (!rebuilt) {
        std::cerr << "codec_tool: " << rebuilt.error().detail << "\n";
        return 1;
    }
    if (!new_file.flush()) {
        std::cerr << "codec_tool: cannot write the output\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "diff") return diff(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::string(argv[1]) == "patch") return patch(argv[2], argv[3], argv[4]);
    if (argc == 7 && std::string(argv[1]) == "scattered" && std::stoull(argv[2]) > 0)
        return scattered(std::stoull(argv[2]), std::stoull(argv[3]), argv[4], argv[5], argv[6]);
    std::cerr << "usage: codec_tool diff OLD NEW PATCH | codec_tool patch OLD PATCH NEW\n"
                 "       codec_tool scattered OLD_BYTES RECORDS OLD NEW PATCH\n";
    return 2;
}
