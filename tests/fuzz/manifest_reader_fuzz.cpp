// libFuzzer entry for the manifest reader, built and run by bench/fuzz.sh. Any byte
// sequence must give either a manifest or one message that ends with a position inside the
// input; a manifest that is accepted must survive the writer: encoding it and decoding the
// text gives equal records, and encoding those gives the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "manifest/manifest_reader.h"
#include "manifest/manifest_writer.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// " at line L column C" with L no more than the input's lines and C no more than its size.
void check_position(const std::string& message, pelk::ByteView input) {
    const auto at = message.rfind(" at line ");
    require(at != std::string::npos);
    unsigned long long line = 0, column = 0;
    require(std::sscanf(message.c_str() + at, " at line %llu column %llu", &line, &column) == 2);
    std::size_t line_feeds = 0;
    for (const std::uint8_t byte : input) line_feeds += byte == '\n';
    require(line >= 1 && line <= line_feeds + 1 && column <= input.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pelk::ByteView input(data, size);
    const auto decoded = pelk::decode_manifest(input);
    if (!decoded) {
        check_position(decoded.error().message, input);
        return 0;
    }
    const std::string text = pelk::encode_manifest(*decoded);
    const auto again = pelk::decode_manifest(pelk::as_bytes(text));
    require(again && *again == *decoded && pelk::encode_manifest(*again) == text);
    return 0;
}
