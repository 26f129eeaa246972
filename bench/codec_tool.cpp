// Runs the patch codec on files, for the benchmarks only:
//   codec_tool diff OLD NEW PATCH     writes the patch that turns OLD into NEW
//   codec_tool patch OLD PATCH NEW    rebuilds NEW from OLD and PATCH
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "codec/bsdiff_format.h"
#include "codec/patch_decoder.h"
#include "codec/patch_encoder.h"
#include "common/bytes.h"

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
    const auto patch = pelk::encode_patch(old_content, new_content);
    if (!patch) {
        std::cerr << "codec_tool: " << patch.error() << "\n";
        return 1;
    }
    if (!write_file(patch_path, *patch)) {
        std::cerr << "codec_tool: cannot write " << patch_path << "\n";
        return 1;
    }
    return 0;
}

// The output may be as large as the header's new size says, as `apply` allows what the manifest's
// new_size says. Without a new size (a patch too short, or a negative one) no output is allowed.
[[nodiscard]] std::uint64_t output_limit(const pelk::Bytes& patch_bytes) {
    if (patch_bytes.size() < pelk::bsdiff::HEADER_BYTES) return 0;
    const std::int64_t size = pelk::bsdiff::read_offset(patch_bytes.data() + 24);
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

int patch(const std::string& old_path, const std::string& patch_path, const std::string& new_path) {
    pelk::Bytes old_content;
    pelk::Bytes patch_bytes;
    if (!read_file(old_path, old_content) || !read_file(patch_path, patch_bytes)) {
        std::cerr << "codec_tool: cannot read the input files\n";
        return 1;
    }
    const auto rebuilt = pelk::decode_patch(old_content, patch_bytes, output_limit(patch_bytes));
    if (!rebuilt) {
        std::cerr << "codec_tool: " << rebuilt.error().detail << "\n";
        return 1;
    }
    if (!write_file(new_path, *rebuilt)) {
        std::cerr << "codec_tool: cannot write " << new_path << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "diff") return diff(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::string(argv[1]) == "patch") return patch(argv[2], argv[3], argv[4]);
    std::cerr << "usage: codec_tool diff OLD NEW PATCH | codec_tool patch OLD PATCH NEW\n";
    return 2;
}
