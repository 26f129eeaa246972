// What the POSIX tests against Debian's bsdiff and bspatch share: whole files read as bytes, and a
// fresh directory per test for the files those programs read and write.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "tree/temp_tree.h"

namespace pelk::test {

// The whole content of the file at `path`; empty when it cannot be read.
inline Bytes read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PeerProgramTest : public ::testing::Test {
protected:
    // Writes `bytes` as the file `name` of the test's directory.
    void put(std::string_view name, ByteView bytes) const { tree_.write(name, as_text(bytes)); }

    // The file `name` of the test's directory; empty when there is none.
    [[nodiscard]] Bytes take(std::string_view name) const { return read_file_bytes(tree_.path(name)); }

    // Runs `program` on the files `names` of the test's directory and expects it to succeed.
    void run(std::string_view program, std::initializer_list<std::string_view> names) const {
        std::string command(program);
        for (const std::string_view name : names) command += " '" + tree_.path(name) + "'";
        command += " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }

    testing::TempTree tree_;
};

}  // namespace pelk::test
