// A release of many small text files, each edited in a few bytes, goes through create and apply.
// Small contents are where the encoder's tables are smallest: every one of them must be
// encoded, and end, and the applied tree must be the new release byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>

#include "cli/cli_fixture.h"
#include "common/format.h"

namespace pelk::test {
namespace {

using ManySmallFiles = CliTest;

// Raw generator output only, so that every standard library makes the same trees.
class TextMaker {
public:
    explicit TextMaker(std::uint64_t seed) : random_(seed) {}

    std::uint64_t below(std::uint64_t n) { return random_() % n; }

    // Lines of words of random lower-case letters, with now and then a digit or a mark: text a
    // release ships (scripts, settings, licences), random enough that no two files share much.
    std::string text(std::size_t size) {
        static constexpr std::string_view marks = ".,;:-_=()\"'/";
        std::string out;
        std::size_t line = 0;
        while (out.size() < size) {
            const std::uint64_t kind = below(20);
            if (kind == 0 || line > 60 + below(30)) {
                out.push_back('\n');
                line = 0;
                continue;
            }
            for (std::uint64_t n = 1 + below(9); n > 0; --n) out.push_back(static_cast<char>('a' + below(26)));
            if (kind == 1) out.append(std::to_string(below(100000)));
            if (kind == 2) out.push_back(marks[below(marks.size())]);
            out.push_back(' ');
            line += 8;
        }
        out.resize(size);
        return out;
    }

    // One small edit: a byte changed, a few bytes inserted, or a line appended.
    std::string edited(std::string content) {
        const std::size_t at = below(content.size());
        switch (below(3)) {
            case 0: content[at] = static_cast<char>(content[at] ^ (1 + below(31))); break;
            case 1: content.insert(at, text(1 + below(8))); break;
            default: content += "\n" + text(10 + below(60)) + "\n"; break;
        }
        return content;
    }

private:
    std::mt19937_64 random_;
};

// 1,500 files of 64 bytes to 4 KiB, as many in each doubling of size, two thirds of them in
// subdirectories: each becomes a patch or a replacement.
TEST_F(ManySmallFiles, EveryFileEditedInAFewBytesIsUpdatedExactly) {
    TextMaker make(20270102);
    TreeContents from;
    TreeContents to;
    for (int i = 0; i < 1500; ++i) {
        const std::string directory = i % 3 == 0 ? "" : i % 3 == 1 ? format("lib/m{}/", i % 40) : format("share/{}/", i % 7);
        const std::string name = format("{}file-{}.txt", directory, i);
        const std::size_t smallest = std::size_t{64} << make.below(6);
        from[name] = make.text(smallest + make.below(smallest));
        to[name] = make.edited(from[name]);
    }
    prepare_update(from, to);

    std::map<FileAction, int> actions;
    for (const FileEntry& entry : read_bundle_manifest(root_ / "bundle").files) ++actions[entry.action];
    EXPECT_EQ(actions[FileAction::patch] + actions[FileAction::replace], 1500);
    EXPECT_GT(actions[FileAction::patch], 1000);  // a few bytes changed is what a patch is for

    apply_ok(path("base"), path("bundle"));
    EXPECT_EQ(tree_difference(read_tree(root_ / "base"), to), "");
}

}  // namespace
}  // namespace pelk::test
