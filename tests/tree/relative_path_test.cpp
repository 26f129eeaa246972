/*
 * Checks how relative paths are judged, brought into canonical form and joined to a root, mostly
 * from tables of inputs. Rows made by ok and refused go through expect_outcome, which compares the
 * returned text or the whole error message, so an input with several faults also fixes which rule
 * speaks first. The entry points differ in strictness: ":" inside a component is refused by
 * validate_relative_path but can pass canonical_relative_path and windows_safe_component.
 */
#include "tree/relative_path.h"
#include "tree/relative_path_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelk {
namespace {

// One path text and what an operation makes of it: the returned text, or the exact refusal.
struct PathCase {
    std::string input;
    std::string expected;
    bool accepted;
};

PathCase ok(std::string input, std::string expected) { return {std::move(input), std::move(expected), true}; }
// For input that must come back unchanged.
PathCase ok(const std::string& same) { return {same, same, true}; }
PathCase refused(std::string input, std::string message) { return {std::move(input), std::move(message), false}; }

// These three messages quote neither path nor component, so a row that expects one fixes the rule
// but not the place of the fault.
const std::string ABSOLUTE = "absolute and parent paths are forbidden";
const std::string NON_UTF8 = "non-UTF-8 paths are forbidden";
const std::string EMPTY = "empty relative path is forbidden";

// Quotes the offending component alone, not the whole path: "doc/readme." is refused with
// "readme." at the end of the message.
std::string unsafe(const std::string& component) { return "unsafe Windows path component: " + component; }

void expect_outcome(const PathCase& c, const Result<std::string>& result) {
    // A failed ASSERT leaves this helper only, so the caller's loop goes on with the next row; the
    // trace tells which input failed.
    SCOPED_TRACE("input: " + c.input);
    if (c.accepted) {
        // Must be an ASSERT: the next line dereferences the result, which needs a value.
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ(*result, c.expected);
    } else {
        ASSERT_FALSE(result.has_value()) << *result;
        EXPECT_EQ(result.error().message, c.expected);
    }
}

// The mixed rows fix the order of the rules. Empty text, "\" and ":" are judged on the whole text
// first, so "ok/a:b/c." is refused for its colon, not for "c.". Components follow from left to
// right: "a/b./../c" stops at "b.", before the "..". Non-canonical form yields to the parent rule:
// "a/./../b" is refused for "..", not for ".".
TEST(ValidateRelativePath, AcceptsCanonicalTextsUnchangedAndRefusesTheRestWithTheFirstRuleBroken) {
    // The row with an embedded NUL gives its length of 5, because a string made from the literal
    // alone would end at the NUL and test the device name "nul" instead. Where a message quotes
    // bytes that are not UTF-8, they appear as U+FFFD (EF BF BD).
    const std::vector<PathCase> cases = {
        ok("bin/app.dll"),
        ok(".config"),
        ok("..x"),
        ok("x..y"),
        ok("a/.b/..c"),
        ok("Bin/App.DLL"),
        ok("d\xC3\xA9j\xC3\xA0/\xE6\x97\xA5\xE6\x9C\xAC.txt"),  // déjà/日本.txt
        ok("no\xC2\xA0" "break"),                                   // U+00A0 is not a control
        ok("console.log/com10/nul_/auxiliary.dll/LPT/COM\xC2\xB4"),  // names that only begin like devices
        ok(" leading space"),

        refused("", "unsafe relative path: "),
        refused("lib\\x.dll", "unsafe relative path: lib\\x.dll"),
        refused("C:/x", "unsafe relative path: C:/x"),
        refused("a:b", "unsafe relative path: a:b"),
        refused("ok/a:b/c.", "unsafe relative path: ok/a:b/c."),  // before any component rule
        refused("\xFF\\x", "unsafe relative path: \xEF\xBF\xBD\\x"),

        refused("/a", ABSOLUTE),
        refused("/", ABSOLUTE),
        refused("//server/share/a", ABSOLUTE),
        refused("./a", ABSOLUTE),
        refused(".", ABSOLUTE),
        refused("..", ABSOLUTE),
        refused("a/../b", ABSOLUTE),
        refused("a/..", ABSOLUTE),
        refused("a/./../b", ABSOLUTE),

        refused("a//b", "non-canonical relative path: a//b"),
        refused("a/", "non-canonical relative path: a/"),
        refused("a/./b", "non-canonical relative path: a/./b"),
        refused("a/.", "non-canonical relative path: a/."),

        refused("doc/readme.", unsafe("readme.")),
        refused("a/...", unsafe("...")),
        refused("trailing /x", unsafe("trailing ")),
        refused("a\tb", unsafe("a\tb")),
        refused("why?", unsafe("why?")),
        refused("st*r", unsafe("st*r")),
        refused("q\"uote", unsafe("q\"uote")),
        refused("a<b", unsafe("a<b")),
        refused("a>b", unsafe("a>b")),
        refused("pi|pe", unsafe("pi|pe")),
        refused(std::string("nul\0x", 5), unsafe(std::string("nul\0x", 5))),
        refused("us\x1F", unsafe("us\x1F")),
        refused("del\x7F", unsafe("del\x7F")),
        refused("nel\xC2\x85", unsafe("nel\xC2\x85")),  // U+0085
        refused("c1\xC2\x80", unsafe("c1\xC2\x80")),    // U+0080, first of the C1 range
        refused("c1\xC2\x9F", unsafe("c1\xC2\x9F")),    // U+009F, last of the C1 range
        refused("a/b./../c", unsafe("b.")),            // b. comes before the parent component
        refused("bad./\xFF", unsafe("bad.")),

        refused("CON/nul.txt", unsafe("CON")),
        refused("a/nul.txt", unsafe("nul.txt")),

        refused("a/\xFF/b", NON_UTF8),
        refused("\xC0\xAF", NON_UTF8),           // overlong "/"
        refused("s\xED\xA0\x80", NON_UTF8),      // an unpaired surrogate in generalized UTF-8
        refused("x/\xFF.", NON_UTF8),            // encoding is judged before the Windows rules
    };
    for (const PathCase& c : cases) expect_outcome(c, validate_relative_path(c.input));
}

// Windows opens these names as devices wherever they stand in a path, whatever follows a dot.
TEST(WindowsDeviceName, RefusesDeviceNamesInAnyCaseAloneOrBeforeADot) {
    struct DeviceCase {
        std::string name;
        bool device;
    };
    // What counts is the part before the first dot, without its trailing spaces and in any case:
    // "aux  .x.y" comes down to "aux". COM and LPT need exactly one more character, a digit or a
    // superscript one, two or three (C2 B9, C2 B2, C2 B3), so "COM", "com10" and "COM1x" are
    // ordinary names. A leading dot or space also makes a name ordinary.
    const std::vector<DeviceCase> cases = {
        {"CON", true},        {"con", true},           {"Prn", true},          {"aux", true},
        {"NUL", true},        {"nul.txt", true},       {"con.tar.gz", true},   {"NUL .txt", true},
        {"aux  .x.y", true},  {"COM0", true},          {"com9", true},         {"LPT1", true},
        {"lpt0.dll", true},   {"COM\xC2\xB9", true}, {"lpt\xC2\xB2", true}, {"COM\xC2\xB3.log", true},
        {"CONIN$", true},     {"conout$.txt", true},   {"nul.", true},

        {"console.log", false}, {"com10", false},  {"nul_", false},     {"auxiliary.dll", false},
        {"COM", false},         {"LPT", false},    {"COMA", false},     {"COM\xC2\xB4", false},  // acute accent
        {".nul", false},        {" nul", false},   {"nul_.txt", false}, {"CONIN", false},
        {"xCON", false},        {"CON$", false},   {"n ul", false},     {"COM1x", false},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_windows_device_name(c.name), c.device);
        // A device name must fail the general component check too. The reverse is not claimed: a
        // name that is no device may still break another component rule.
        if (c.device) {
            EXPECT_FALSE(windows_safe_component(c.name));
            // Comparing whole results fixes the error kind as well as the message.
            EXPECT_EQ(check_not_device_name(c.name), Result<void>(fail(ErrorKind::format, unsafe(c.name))));
        } else {
            EXPECT_TRUE(check_not_device_name(c.name).has_value());
        }
    }
}

TEST(CanonicalRelativePath, ReadsBothSeparatorsAndJoinsNormalComponentsWithSlash) {
    // Empty components and "." vanish inside a path, so "a/./b/." becomes "a/b", but a leading "."
    // is refused. ".." is refused and not resolved: "a\..\b" does not become "b". "..." is neither
    // of the two and falls to the rule against a trailing full stop.
    const std::vector<PathCase> cases = {
        ok("sub\\dir/file.dll", "sub/dir/file.dll"),
        ok("a//b\\\\c/", "a/b/c"),
        ok("a/./b/.", "a/b"),
        ok("a\\.\\b", "a/b"),
        ok("1:x", "1:x"),   // a drive designator is one ASCII letter
        ok("ab:c", "ab:c"),  // ":" is refused for manifest texts only
        ok("Bin/App.DLL", "Bin/App.DLL"),

        refused("", EMPTY),
        refused("\\a", ABSOLUTE),
        refused("//", ABSOLUTE),
        refused("\\\\?\\C:\\x", ABSOLUTE),
        refused("\\\\server\\share\\x", ABSOLUTE),
        refused("C:x", ABSOLUTE),
        refused("z:\\x", ABSOLUTE),
        refused(".\\a", ABSOLUTE),
        refused("./", ABSOLUTE),
        refused("a\\..\\b", ABSOLUTE),
        refused("...", unsafe("...")),
        refused("s\xED\xA0\x80z", NON_UTF8),
    };
    for (const PathCase& c : cases) expect_outcome(c, canonical_relative_path(c.input));
}

TEST(CanonicalRelativePathOfNames, EachNameIsOneComponentAndNamesWindowsCannotHoldAreRefusedInOrder) {
    struct NamesCase {
        // Views of string literals, which outlive the table.
        std::vector<std::string_view> names;
        // Its input stays empty because the names stand in for it, so the trace of a failing row
        // shows no input.
        PathCase outcome;
    };
    // The names are already split, so a separator within one belongs to the name: {"a\b"} is
    // refused here, while canonical_relative_path would read two components. The first bad name
    // decides, and within one name the encoding comes before the backslash.
    const std::vector<NamesCase> cases = {
        {{"a", "b.txt"}, ok("", "a/b.txt")},
        {{"only"}, ok("", "only")},
        {{}, refused("", EMPTY)},
        {{"a\\b"}, refused("", unsafe("a\\b"))},
        {{"dir", "c:d"}, refused("", unsafe("c:d"))},
        {{"bad.", "x\\y"}, refused("", unsafe("bad."))},
        {{"ok", "x\\y", "bad."}, refused("", unsafe("x\\y"))},
        {{"\xFF\\x"}, refused("", NON_UTF8)},
        {{"..", "x"}, refused("", ABSOLUTE)},
    };
    for (const NamesCase& c : cases) expect_outcome(c.outcome, canonical_relative_path_of_names(c.names));
}

TEST(WindowsSafeComponent, AppliesItsRulesToUnicodeCharacters) {
    // The rules look at characters, not bytes: U+00A0 at the end is no space, while U+009F is a
    // control and makes its name unsafe. "a:b" passes because the colon is not among the rules of
    // this function.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {"a", true},
        {"a.", false},
        {"a ", false},
        {" a", true},
        {".a", true},
        {"a.b", true},
        {"a:b", true},
        {"CON", false},  // a device name
        {"\xC3\xA9t\xC3\xA9", true},  // été
        {"a\xC2\xA0", true},          // U+00A0 ends the name, not a space
        {"a\xE3\x80\x82", true},      // U+3002 ideographic full stop
        {"\xE2\x80\xAE", true},       // U+202E is a format character, not a control
        {"\xC2\xA0\xC2\x9F", false},
        {"a\x01", false},
        {std::string(1, '\0'), false},
    };
    for (const auto& [component, safe] : cases) {
        SCOPED_TRACE(component);
        EXPECT_EQ(windows_safe_component(component), safe);
    }
}

TEST(JoinRelativePath, WindowsFormInsertsBackslashUnlessTheRootAlreadyEndsOrIsADrive) {
    struct JoinCase {
        std::string root, relative, expected;
    };
    // "C:" gets no separator because "C:x.dll" is relative to the current directory of that drive,
    // while "C:\x.dll" would name its root. "1:" is no drive and is joined like any other root.
    // Below a "\\?\" root the slashes of the relative part become backslashes, since Windows does
    // not translate "/" in such paths; elsewhere they stay.
    const std::vector<JoinCase> cases = {
        {"C:\\base", "sub/x.dll", "C:\\base\\sub/x.dll"},
        {"C:\\base\\", "x.dll", "C:\\base\\x.dll"},
        {"C:/base/", "x.dll", "C:/base/x.dll"},
        {"C:", "x.dll", "C:x.dll"},
        {"1:", "x.dll", "1:\\x.dll"},
        {"", "a/b", "a/b"},
        {"\\\\server\\share", "a/b", "\\\\server\\share\\a/b"},
        {"\\\\?\\C:\\base", "sub/dir/x.dll", "\\\\?\\C:\\base\\sub\\dir\\x.dll"},
        {"\\\\?\\C:\\base\\", "x.dll", "\\\\?\\C:\\base\\x.dll"},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.root + " + " + c.relative);
        EXPECT_EQ(join_windows_path(c.root, c.relative), c.expected);
    }
}

TEST(JoinRelativePath, PosixFormInsertsSlashUnlessTheRootIsEmptyOrEndsInSlash) {
    struct JoinCase {
        std::string root, relative, expected;
    };
    // An empty root adds no slash, because "/a/b" would turn a relative path into an absolute one.
    const std::vector<JoinCase> cases = {
        {"/base", "sub/x.dll", "/base/sub/x.dll"},
        {"/base/", "x.dll", "/base/x.dll"},
        {"/", "x.dll", "/x.dll"},
        {"", "a/b", "a/b"},
        {"C:", "x.dll", "C:/x.dll"},     // a directory named C: in the working directory
        {"odd\\", "x.dll", "odd\\/x.dll"},  // "\" is part of a POSIX name
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.root + " + " + c.relative);
        EXPECT_EQ(join_posix_path(c.root, c.relative), c.expected);
    }
}

TEST(JoinRelativePath, UsesThePlatformSeparator) {
    // The expected text is built from NATIVE_SEPARATOR so that it holds on either platform; the
    // "/" inside the relative part stays as it is.
    EXPECT_EQ(join_relative_path("root", "a/b"), std::string("root") + NATIVE_SEPARATOR + "a/b");
    EXPECT_EQ(join_relative_path(std::string("root") + NATIVE_SEPARATOR, "a"), std::string("root") + NATIVE_SEPARATOR + "a");
}

}  // namespace
}  // namespace pelk
