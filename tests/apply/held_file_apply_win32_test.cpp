// Files of the installed tree that another handle holds while an apply runs, as a virus scanner
// holds a file it has just seen written, an indexer holds one with delete sharing, or a program
// holds one it reads. The hold is a real second handle of this process, opened and closed at
// moments the test chooses; the run's waits go through the table's Sleep, which never sleeps but
// counts the milliseconds asked for, and the hold ends once that count reaches the hold's length.
// A hold shorter than the layer's wait passes unnoticed; a longer one ends the run with one line
// and leaves every installed file in place, and the same apply afterwards finishes.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "apply/apply_sweep.h"
#include "cli/cli_fixture.h"
#include "common/format.h"
#include "common/windows_error.h"
#include "tree/fs_win32_calls.h"

namespace pelk::test {
namespace {

namespace stdfs = std::filesystem;
using fs::real_win32_calls;
using fs::win32_calls;

// In manifest order: a.txt changes, data.bin goes, k.txt stays, z.txt changes.
const TreeContents OLD_RELEASE = {
    {"a.txt", "old a\n"}, {"data.bin", "old data\n"}, {"k.txt", "kept\n"}, {"z.txt", "old z\n"}};
const TreeContents NEW_RELEASE = {{"a.txt", "new a, longer\n"}, {"k.txt", "kept\n"}, {"z.txt", "new z, longer\n"}};

// The one hold of a test. The table's calls are plain function pointers, so the hooks reach it
// as a global.
struct Hold {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD length_ms = 0;                 // the hold ends once the run has waited this long
    DWORD waited_ms = 0;                 // what the run has waited since the hold began
    std::optional<bool> hold_at_commit;  // armed: the first commit holds the destination (true) or the staging file
    std::wstring destination;            // the file that must exist at every wait
    bool destination_went_missing = false;

    void open(const wchar_t* file, DWORD share) {
        handle = real_win32_calls().CreateFileW(file, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "cannot hold the file: error " << GetLastError();
        waited_ms = 0;
    }

    void release() {
        if (handle == INVALID_HANDLE_VALUE) return;
        real_win32_calls().CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
};

Hold g_hold;

VOID WINAPI count_wait(DWORD milliseconds) {
    if (!g_hold.destination.empty() && GetFileAttributesW(g_hold.destination.c_str()) == INVALID_FILE_ATTRIBUTES)
        g_hold.destination_went_missing = true;
    if (g_hold.handle == INVALID_HANDLE_VALUE) return;
    g_hold.waited_ms += milliseconds;
    if (g_hold.waited_ms >= g_hold.length_ms) g_hold.release();
}

bool is_staging_file(std::wstring_view path) {
    return path.ends_with(L".tmp") && path.find(L".pelk-delta-") != std::wstring_view::npos;
}

// A scanner that opens the file just written, without sharing, as the commit is about to rename it.
BOOL WINAPI scan_before_commit(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (g_hold.hold_at_commit && is_staging_file(from)) {
        g_hold.open(*g_hold.hold_at_commit ? to : from, 0);
        g_hold.hold_at_commit.reset();
        g_hold.destination = to;
    }
    return real_win32_calls().MoveFileExW(from, to, flags);
}

class HeldFileApply : public CliTest {
public:
    void SetUp() override {
        CliTest::SetUp();
        prepare_update(OLD_RELEASE, NEW_RELEASE);
        g_hold = {};
        win32_calls().Sleep = count_wait;
        win32_calls().MoveFileExW = scan_before_commit;
    }

    void TearDown() override {
        g_hold.release();
        win32_calls() = real_win32_calls();
        CliTest::TearDown();
    }

    [[nodiscard]] ApplyOutcome apply() const { return apply_in_process(path("base"), path("bundle")); }

    // The run ends with the success line and the new release.
    void expect_applied(const ApplyOutcome& run) const {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, APPLIED_LINE);
        EXPECT_EQ(tree_difference(read_tree(root_ / "base"), NEW_RELEASE), "");
    }

    // With the hold gone, the same apply finishes.
    void expect_rerun_finishes() const {
        g_hold.release();
        expect_applied(apply());
    }

    [[nodiscard]] std::wstring installed(const std::string& file) const { return (root_ / "base" / file).wstring(); }
};

void expect_one_error(const ApplyOutcome& run, const std::string& message) {
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(single_error_message(run.err), message) << run.err;
}

// A scanner holds the first new file, or the file it replaces, from just before its commit.
TEST_F(HeldFileApply, AFileHeldAtItsCommitIsReplacedOnceFreeAndNeverGoesMissing) {
    const struct {
        bool destination;  // the old file is held, else the staging file
        DWORD length_ms;
        std::optional<DWORD> error;  // what the run ends with, when the hold outlasts the layer's wait
    } cases[] = {{false, 3000, std::nullopt},
                 {true, 3000, std::nullopt},
                 {false, 12000, ERROR_SHARING_VIOLATION},
                 // Replacing a file open elsewhere is refused as access, not as sharing.
                 {true, 12000, ERROR_ACCESS_DENIED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(format("{} held for {} ms", c.destination ? "destination" : "staging file", c.length_ms));
        if (&c != &cases[0]) {
            TearDown();
            SetUp();
        }
        g_hold.hold_at_commit = c.destination;
        g_hold.length_ms = c.length_ms;
        const ApplyOutcome run = apply();
        ASSERT_FALSE(g_hold.destination.empty()) << "no commit was held";
        EXPECT_FALSE(g_hold.destination_went_missing);
        if (!c.error) {
            EXPECT_GE(g_hold.waited_ms, c.length_ms);
            expect_applied(run);
            continue;
        }
        expect_one_error(run, format("replace {}: {}", path("base") + "\\a.txt", windows_error_text(*c.error)));
        // The staging file that could not be removed while held is left for the next run to clear.
        g_hold.release();
        TreeContents want = OLD_RELEASE;
        if (!c.destination) want.emplace("a.pelk-delta-0.tmp", "new a, longer\n");
        EXPECT_EQ(tree_difference(read_tree(root_ / "base"), want), "");
        expect_rerun_finishes();
    }
}

// An indexer holds the file to be deleted with delete sharing: the delete is accepted but the name
// stays until the holder closes its handle.
TEST_F(HeldFileApply, ADeletedFileWhoseNameStaysIsWaitedForThenReportedInUse) {
    const struct {
        DWORD length_ms;
        bool applies;
    } cases[] = {{100, true}, {12000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(format("held for {} ms", c.length_ms));
        if (&c != &cases[0]) {
            TearDown();
            SetUp();
        }
        g_hold.open(installed("data.bin").c_str(), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        g_hold.length_ms = c.length_ms;
        const ApplyOutcome run = apply();
        if (c.applies) {
            EXPECT_GE(g_hold.waited_ms, c.length_ms);
            expect_applied(run);
            continue;
        }
        expect_one_error(run, "installed file is in use by another program: " + path("base") + "\\data.bin");
        expect_rerun_finishes();
    }
}

// A program holds an installed file without read sharing for a moment: the gate's read waits for it.
TEST_F(HeldFileApply, AFileHeldFromReadersForAMomentIsReadOnceFree) {
    for (const std::string file : {"a.txt", "k.txt"}) {
        SCOPED_TRACE(file);
        if (file != "a.txt") {
            TearDown();
            SetUp();
        }
        g_hold.open(installed(file).c_str(), 0);
        g_hold.length_ms = 100;
        const ApplyOutcome run = apply();
        EXPECT_GE(g_hold.waited_ms, g_hold.length_ms);
        expect_applied(run);
    }
}

}  // namespace
}  // namespace pelk::test
