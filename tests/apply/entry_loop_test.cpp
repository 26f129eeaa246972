#include "apply/entry_loop.h"

#include <gtest/gtest.h>

#include <string>


namespace pelk {
namespace {

// The loop's own safeguards, for entries that never went through validation. Each is refused
// before the file system is asked anything.
TEST(ApplyEntry, RefusesWhatValidationWouldHaveRefused) {
    FileEntry entry;
    entry.path = "x.dll";
    entry.action = FileAction::keep;
    EXPECT_EQ(apply_entry(entry, 0, "no-base", "no-bundle"), Result<void>(fail("required hash missing: x.dll")));
    entry.action = FileAction::delete_;
    EXPECT_EQ(apply_entry(entry, 0, "no-base", "no-bundle"), Result<void>(fail("required hash missing: x.dll")));
    entry.path = "../x.dll";
    EXPECT_EQ(apply_entry(entry, 0, "no-base", "no-bundle"),
              Result<void>(fail("absolute and parent paths are forbidden")));
}

}  // namespace
}  // namespace pelk
