/*
 * Checks two parts of the file-system layer from tables of values, without creating a file: how
 * Windows attributes and a reparse tag map to an entry kind, and how a list of holders becomes the
 * message of a held error. Each row carries its inputs and the expected result, and a scoped trace
 * names the row that fails.
 */
#include "tree/fs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelk::fs {
namespace {

TEST(ClassifyWindowsAttributes, OnlyNameSurrogateReparsePointsAreLinks) {
    struct AttributeCase {
        std::uint32_t attributes;
        std::uint32_t tag;
        EntryKind kind;
    };
    // Bit 0x20000000 of a tag marks a name surrogate. 0xA000000C and 0xA0000003 have it;
    // 0x80000013 and 0x9000001A do not, so those two leave the kind to the directory bit 0x10.
    constexpr std::uint32_t SYMLINK = 0xA000000C, MOUNT_POINT = 0xA0000003;
    constexpr std::uint32_t DEDUP = 0x80000013, CLOUD = 0x9000001A;
    constexpr std::uint32_t READ_ONLY = 0x1, ARCHIVE = 0x20;
    const std::vector<AttributeCase> cases = {
        {ARCHIVE, 0, EntryKind::regular},
        {READ_ONLY | ARCHIVE, 0, EntryKind::regular},
        {0x10, 0, EntryKind::directory},
        {0x410, SYMLINK, EntryKind::link},       // directory symbolic link
        {0x400 | ARCHIVE, SYMLINK, EntryKind::link},
        {0x410, MOUNT_POINT, EntryKind::link},  // junction
        {0x400 | ARCHIVE, DEDUP, EntryKind::regular},
        {0x410, CLOUD, EntryKind::directory},
        {ARCHIVE, SYMLINK, EntryKind::regular},  // a tag without the reparse-point attribute
        {0x10, MOUNT_POINT, EntryKind::directory},
    };
    for (const AttributeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.attributes << " " << c.tag);
        EXPECT_EQ(classify_windows_attributes(c.attributes, c.tag), c.kind);
    }
}

// A file in use is named with its holders the same way whether the gate found it or a delete did.
TEST(InUseMessage, NamesEveryHolderOrAnotherProgram) {
    const struct {
        std::vector<FileHolder> holders;
        std::string message;
    } cases[] = {
        {{}, "installed file is in use by another program: app.dll"},
        {{{"Pelk.exe", 4312}}, "installed file is in use by Pelk.exe (process 4312): app.dll"},
        {{{"", 77}}, "installed file is in use by process 77: app.dll"},
        {{{"Pelk.exe", 4312}, {"Indexer", 9}},
         "installed file is in use by Pelk.exe (process 4312), Indexer (process 9): app.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The holders' text first becomes the message of a held error, and in_use then puts the
        // fixed words before it and the path after it.
        const Error held = in_use(make_error(ErrorKind::held, holders_text(FileInUse{.holders = c.holders})), "app.dll");
        EXPECT_EQ(held.message, c.message);
        EXPECT_EQ(held.kind, ErrorKind::held);
        EXPECT_EQ(held.path, "app.dll");
    }
}

}  // namespace
}  // namespace pelk::fs
