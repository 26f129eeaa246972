/*
 * Checks which manifests validate_manifest accepts and which message it gives for the rest. Each
 * table case changes a fresh copy of one valid manifest, and check_cases compares the outcome with
 * the expected message, an empty one meaning that it passes. Several cases hold two faults at once
 * to fix the order of the checks, since only the first fault found is reported. The last two tests
 * cover the set of payload names already seen and the limit on the number of entries.
 */
#include "manifest/validate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pelk {
namespace {

const std::string SHA_A(64, 'a');
const std::string SHA_B(64, 'b');
// 22 characters plus 42 give the 64 of a digest, with both cases of the hex letters mixed in.
const std::string SHA_UPPER = "0123456789ABCDEFabcdef" + std::string(42, 'F');

// The same digest stands on both sides, as a keep entry requires, and there is no payload.
FileEntry keep(std::string path) {
    return {std::move(path), FileAction::keep, SHA_A, SHA_A, 1, {}};
}

FileEntry patch(std::string path, std::string payload) {
    return {std::move(path), FileAction::patch, SHA_A, SHA_B, 2, std::move(payload)};
}

// Has no old digest, and a size of 0: a replacement by an empty file is valid as long as the size
// is present.
FileEntry replace(std::string path, std::string payload) {
    return {std::move(path), FileAction::replace, {}, SHA_B, 0, std::move(payload)};
}

// Carries the old digest alone; a new digest, a size or a payload would each make a delete entry
// invalid.
FileEntry remove(std::string path) { return {std::move(path), FileAction::delete_, SHA_A, {}, {}, {}}; }

// A manifest that passes, with one entry of each action.
DeltaManifest valid_manifest() {
    DeltaManifest m;
    m.product = "pelk";
    m.target = "windows-x86_64-nsis";
    m.from_version = "1.2.3";
    m.to_version = "1.2.4";
    // Three files remain after the update, since the deleted one does not count, and their sizes
    // add up to 1 + 2 + 0 = 3.
    m.target_file_count = 3;
    m.target_size = 3;
    // The cases address these entries by index: 0 is the keep, 1 the patch, 2 the replace and 3
    // the delete. Changing the order here would aim their faults at the wrong action.
    m.files = {keep("a.dll"), patch("bin/b.dll", "payload/000000.bin"), replace("c.txt", "payload/000001.bin"),
               remove("old/d.txt")};
    return m;
}

// The expected versions default to those in valid_manifest, so a case names them only when the
// caller's side is what it varies.
struct FaultCase {
    std::string name;
    std::function<void(DeltaManifest&)> change;
    std::string expected;  // empty: passes
    std::string expect_from = "1.2.3";
    std::string expect_to = "1.2.4";
};

void check_cases(const std::vector<FaultCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that one case's change cannot reach the next.
        DeltaManifest m = valid_manifest();
        c.change(m);
        const auto result = validate_manifest(m, c.expect_from, c.expect_to);
        if (c.expected.empty()) {
            EXPECT_TRUE(result) << result.error().message;
        } else {
            // Returns from check_cases when a manifest passes that should not, so the cases after
            // it do not run. Going on would read the error of a successful result.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.expected);
        }
    }
}

// One message covers the schema, product, target, version text and entry count, so these cases
// cannot tell which of those checks refused.
const std::string IDENTITY = "delta manifest identity is invalid";
const auto unchanged = [](DeltaManifest&) {};

// The table fixes an order: the manifest's own versions come first, then the caller's old version,
// the identity, and the caller's new version. A leading v is dropped from the caller's versions
// but not from the manifest's, so "v1.2.3" on both sides still fails. The versions are also
// compared as text, which is why "01.2.3" does not match "1.2.3".
TEST(ValidateManifest, IdentityVersionsAndEntryCount) {
    check_cases({
        {"valid", unchanged, ""},
        {"expected versions with a leading v", unchanged, "", "v1.2.3", "v1.2.4"},
        {"schema 2", [](DeltaManifest& m) { m.schema_version = 2; }, IDENTITY},
        {"product case", [](DeltaManifest& m) { m.product = "PELK"; }, IDENTITY},
        {"target case", [](DeltaManifest& m) { m.target = "Windows-x86_64-nsis"; }, IDENTITY},
        {"no upgrade wins over identity",
         [](DeltaManifest& m) {
             // Equal versions are no upgrade. The product is wrong as well, so the message shows
             // that the upgrade rule is checked before the identity.
             m.to_version = "1.2.3";
             m.product = "other";
         },
         "delta requires a newer compatible version (same major; for 0.x also same minor): 1.2.3 -> 1.2.3"},
        {"manifest version not a version", [](DeltaManifest& m) { m.from_version = "1.2"; },
         "invalid stable semantic version: 1.2"},
        {"manifest holds a v", [](DeltaManifest& m) { m.from_version = "v1.2.3"; }, IDENTITY},
        {"manifest holds a v, caller too", [](DeltaManifest& m) { m.from_version = "v1.2.3"; }, IDENTITY, "v1.2.3"},
        {"leading zero differs", unchanged, IDENTITY, "01.2.3"},
        {"other from", unchanged, IDENTITY, "1.2.2"},
        {"other to", unchanged, IDENTITY, "1.2.3", "1.2.5"},
        {"expected from not a version", unchanged, "invalid stable semantic version: x", "x"},
        {"expected to not a version", unchanged, "invalid stable semantic version: 1.2", "1.2.3", "1.2"},
        {"identity before expected to", [](DeltaManifest& m) { m.target = ""; }, IDENTITY, "1.2.3", "1.2"},
        {"expected from before expected to", unchanged, "invalid stable semantic version: y", "y", "z"},
        {"no entries", [](DeltaManifest& m) { m.files.clear(); }, IDENTITY},
    });
}

// Within an entry the path comes first, then a repeat of an earlier path, then the rules of its
// action. Paths need not be sorted, and a repeat is found even when other entries stand between.
// Paths are compared with regard to case, so "b" and "B" are two files. The digests of a keep
// entry must also match in case, although upper-case hex is accepted as such.
TEST(ValidateManifest, EntryFaults) {
    check_cases({
        {"unsafe path", [](DeltaManifest& m) { m.files[1].path = "bin\\b.dll"; }, "unsafe relative path: bin\\b.dll"},
        {"parent path", [](DeltaManifest& m) { m.files[0].path = "a/../b"; }, "absolute and parent paths are forbidden"},
        {"non-canonical path", [](DeltaManifest& m) { m.files[0].path = "a//b"; }, "non-canonical relative path: a//b"},
        {"duplicate path before its action rules",
         [](DeltaManifest& m) {
             // The missing size would be a fault of its own; the repeated path must be reported
             // instead.
             m.files[2].path = "a.dll";
             m.files[2].new_size.reset();
         },
         "duplicate delta path: a.dll"},
        {"repeat of the previous path", [](DeltaManifest& m) { m.files[1].path = "a.dll"; }, "duplicate delta path: a.dll"},
        {"paths out of order, then a repeat",
         [](DeltaManifest& m) { m.files = {keep("b"), keep("a"), keep("c"), keep("b")}; }, "duplicate delta path: b"},
        {"paths out of order, all distinct",
         [](DeltaManifest& m) { m.files = {keep("b"), keep("a"), keep("c"), keep("B")}; }, ""},
        {"first faulty entry decides",
         [](DeltaManifest& m) {
             // Entries 1 and 3 are both faulty, and the earlier one must be named.
             m.files[1].new_size.reset();
             m.files[3].new_size = 1;
         },
         "patch size missing: bin/b.dll"},
        {"keep with upper-case equal digests",
         [](DeltaManifest& m) { m.files[0].old_sha256 = m.files[0].new_sha256 = SHA_UPPER; }, ""},
        {"keep digests differ", [](DeltaManifest& m) { m.files[0].new_sha256 = SHA_B; }, "invalid keep entry: a.dll"},
        {"keep digests differ in case",
         [](DeltaManifest& m) { m.files[0].new_sha256 = std::string(64, 'A'); }, "invalid keep entry: a.dll"},
        {"keep without size", [](DeltaManifest& m) { m.files[0].new_size.reset(); }, "invalid keep entry: a.dll"},
        {"keep with payload", [](DeltaManifest& m) { m.files[0].payload = "payload/x"; }, "invalid keep entry: a.dll"},
        {"keep without old digest", [](DeltaManifest& m) { m.files[0].old_sha256.reset(); }, "required hash missing: a.dll"},
        {"keep with a bad new digest", [](DeltaManifest& m) { m.files[0].new_sha256 = "x"; }, "invalid SHA-256: a.dll"},
        {"digest of 63", [](DeltaManifest& m) { m.files[1].old_sha256 = std::string(63, 'a'); }, "invalid SHA-256: bin/b.dll"},
        {"digest of 65", [](DeltaManifest& m) { m.files[1].new_sha256 = std::string(65, 'a'); }, "invalid SHA-256: bin/b.dll"},
        {"digest with g", [](DeltaManifest& m) { (*m.files[1].new_sha256)[7] = 'g'; }, "invalid SHA-256: bin/b.dll"},
        {"patch without new digest", [](DeltaManifest& m) { m.files[1].new_sha256.reset(); }, "required hash missing: bin/b.dll"},
        {"patch without payload and size",
         [](DeltaManifest& m) {
             // Both are missing, and the payload is reported before the size.
             m.files[1].payload.reset();
             m.files[1].new_size.reset();
         },
         "payload missing: bin/b.dll"},
        {"patch digests before payload",
         [](DeltaManifest& m) {
             // An empty digest is present but malformed, so it gives the invalid message, not the
             // missing one, and it does so before the payload is looked at.
             m.files[1].payload.reset();
             m.files[1].old_sha256 = "";
         },
         "invalid SHA-256: bin/b.dll"},
        {"payload in a subdirectory", [](DeltaManifest& m) { m.files[1].payload = "payload/a/b.bin"; },
         "invalid or duplicate payload: payload/a/b.bin"},
        {"payload alone", [](DeltaManifest& m) { m.files[1].payload = "payload"; }, "invalid or duplicate payload: payload"},
        {"payload capital", [](DeltaManifest& m) { m.files[1].payload = "Payload/a.bin"; },
         "invalid or duplicate payload: Payload/a.bin"},
        {"payload elsewhere", [](DeltaManifest& m) { m.files[1].payload = "data/a.bin"; },
         "invalid or duplicate payload: data/a.bin"},
        {"payload with parent", [](DeltaManifest& m) { m.files[1].payload = "payload/../a.bin"; },
         "absolute and parent paths are forbidden"},
        {"payload with backslash", [](DeltaManifest& m) { m.files[1].payload = "payload\\a.bin"; },
         "unsafe relative path: payload\\a.bin"},
        {"payload before size", [](DeltaManifest& m) {
             // The payload's name is judged before the missing size.
             m.files[2].payload = "data/x";
             m.files[2].new_size.reset();
         }, "invalid or duplicate payload: data/x"},
        {"payload used twice", [](DeltaManifest& m) { m.files.push_back(replace("e.txt", "payload/000001.bin")); },
         "invalid or duplicate payload: payload/000001.bin"},
        {"replace without new digest", [](DeltaManifest& m) { m.files[2].new_sha256.reset(); }, "required hash missing: c.txt"},
        {"replace without size", [](DeltaManifest& m) { m.files[2].new_size.reset(); }, "replacement size missing: c.txt"},
        {"replace without payload", [](DeltaManifest& m) { m.files[2].payload.reset(); }, "payload missing: c.txt"},
        {"replace with any old digest", [](DeltaManifest& m) { m.files[2].old_sha256 = "not a digest"; }, ""},
        {"delete without digest", [](DeltaManifest& m) { m.files[3].old_sha256.reset(); }, "required hash missing: old/d.txt"},
        {"delete with size", [](DeltaManifest& m) { m.files[3].new_size = 0; }, "invalid delete entry: old/d.txt"},
        {"delete with new digest", [](DeltaManifest& m) { m.files[3].new_sha256 = SHA_A; }, "invalid delete entry: old/d.txt"},
        {"delete with payload", [](DeltaManifest& m) { m.files[3].payload = "payload/9"; }, "invalid delete entry: old/d.txt"},
    });
}

// The set of seen names is shared between calls, so a refused name must not enter it. Here
// "payload/a/b" fails for its subdirectory and stays out, "payload/2" passes and is added, and
// "payload/1" is refused because it was there from the start.
TEST(ValidateManifest, CheckPayloadAddsTheNameOnlyWhenItPasses) {
    std::set<std::string> seen = {"payload/1"};
    EXPECT_FALSE(check_payload_name(patch("a", "payload/a/b"), seen));
    EXPECT_TRUE(check_payload_name(patch("a", "payload/2"), seen));
    EXPECT_EQ(seen, (std::set<std::string>{"payload/1", "payload/2"}));
    EXPECT_EQ(check_payload_name(patch("b", "payload/1"), seen).error().message, "invalid or duplicate payload: payload/1");
}

TEST(ValidateManifest, AtMostOneHundredThousandEntries) {
    DeltaManifest m = valid_manifest();
    m.files.clear();
    m.files.reserve(MAX_MANIFEST_ENTRIES + 1);
    for (std::size_t i = 0; i < MAX_MANIFEST_ENTRIES; ++i) {
        std::string number = std::to_string(i);
        // The index is part of each path and payload name, so no two collide: 0 gives "d/0" and 1
        // gives "f1" with "payload/1.bin". Using both actions fills the set of payload names as
        // well as the set of paths.
        m.files.push_back(i % 2 == 0 ? keep("d/" + number) : replace("f" + number, "payload/" + number + ".bin"));
    }
    const auto full = validate_manifest(m, "1.2.3", "1.2.4");
    EXPECT_TRUE(full) << full.error().message;
    // The added entry is valid in itself, so the count is the only reason left for the refusal.
    // The message is the same as for an empty list.
    m.files.push_back(keep("one-more"));
    EXPECT_EQ(validate_manifest(m, "1.2.3", "1.2.4").error().message, IDENTITY);
}

}  // namespace
}  // namespace pelk
