/*
 * Turns a payload's number into its file name and manifest text, and writes its bytes under that
 * name.
 */
#include "create/payload_store.h"

#include "common/format.h"
#include "tree/fs.h"
#include "tree/relative_path.h"

namespace pelk {

std::string payload_file_name(std::uint64_t number) {
    std::string digits = std::to_string(number);
    // The test keeps the unsigned subtraction from wrapping: 42 gets four zeros, while 1000000
    // keeps its seven digits.
    if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
    return format("{}.bin", digits);
}

std::string payload_entry_text(std::uint64_t number) {
    return format("{}/{}", PAYLOAD_DIR_NAME, payload_file_name(number));
}

Result<std::string> PayloadStore::write(std::uint64_t number, ByteView bytes) {
    PELK_TRY(fs::write_new_file(join_relative_path(payload_dir_, payload_file_name(number)), bytes));
    return payload_entry_text(number);
}

}  // namespace pelk
