// Measures whole-buffer SHA-256 throughput on one block function. The file is read into memory
// first, as the tool reads every tree file, and only the digest is timed, in processor time of
// this process: `openssl speed` divides by processor time too, and on a machine shared with other
// work the wall clock would mostly measure the neighbours.
// Usage: sha256_bench sha-extensions|portable FILE
// Prints one line: "<MB/s> <digest>", MB being 10^6 bytes, so that a script can compare the
// figure with other tools and the digest with theirs.

#include <cstdio>
#include <string>
#include <string_view>

#include "bench_support.h"
#include "tree/sha256.h"
#include "tree/sha256_internal.h"

namespace {

using pelk::bench::process_cpu_seconds;
using pelk::bench::read_file;

std::string to_hex(const pelk::Sha256Digest& digest) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text.push_back(DIGITS[byte >> 4]);
        text.push_back(DIGITS[byte & 0x0f]);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc == 3 ? argv[1] : "";
    if (mode != "sha-extensions" && mode != "portable") {
        std::fprintf(stderr, "usage: sha256_bench sha-extensions|portable FILE\n");
        return 2;
    }
    pelk::Bytes data;
    if (!read_file(argv[2], data)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    if (mode == "sha-extensions" && !pelk::sha256_internal::sha256_uses_sha_extensions()) {
        std::fprintf(stderr, "this processor has no SHA extensions\n");
        return 1;
    }

    const double start = process_cpu_seconds();
    const pelk::Sha256Digest digest =
        mode == "portable" ? pelk::sha256_internal::sha256_with(pelk::sha256_internal::compress_blocks_portable, data)
                           : pelk::sha256(data);
    const double elapsed = process_cpu_seconds() - start;

    std::printf("%.1f %s\n", static_cast<double>(data.size()) / elapsed / 1e6, to_hex(digest).c_str());
    return 0;
}
