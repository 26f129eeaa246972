// The identity that an open handle reports, on both platforms' real files: it follows the file,
// not its name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_tree.h"
#include "tree/fs.h"

namespace pelk::fs {
namespace {

using pelk::testing::TempTree;
using pelk::testing::utf8_path;

FileIdentity identity_of(const std::string& path) {
    const auto opened = open_examined(path, WriteSharing::shared);
    EXPECT_TRUE(opened.has_value()) << opened.error().message;
    return opened ? opened->identity : FileIdentity{};
}

TEST(FileIdentity, FollowsTheFileAcrossRenamesAndWritesButNotAReplacement) {
    TempTree tree;
    const std::string file = tree.write("payload.bin", "first");
    const std::string other = tree.write("other.bin", "first");
    const FileIdentity first = identity_of(file);
    EXPECT_EQ(identity_of(file), first);
    EXPECT_NE(identity_of(other), first);

    {  // written in place, grown by a byte
        std::fstream in_place(utf8_path(file), std::ios::in | std::ios::out | std::ios::binary | std::ios::ate);
        in_place << "!";
    }
    EXPECT_EQ(identity_of(file), first);

    const std::string moved = tree.path("moved.bin");
    std::filesystem::rename(utf8_path(file), utf8_path(moved));
    EXPECT_EQ(identity_of(moved), first);

    // Another file of the same content renamed onto the name: it was made while the first still
    // stood, so its number cannot be the first one's.
    const std::string copy = tree.write("copy.bin", "first!");
    std::filesystem::rename(utf8_path(copy), utf8_path(moved));
    EXPECT_NE(identity_of(moved), first);
}

}  // namespace
}  // namespace pelk::fs
