#include "cli/release_generator.h"

#include <random>

namespace pelk::test {
namespace {

// Content that looks like a binary: runs of structure with random bytes in between, so that
// a small edit gives a small patch as in a real release.
std::string binary_like(std::mt19937_64& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = (i % 64 < 48) ? static_cast<char>((i / 64) % 256) : static_cast<char>(random() & 0xFF);
    return bytes;
}

// A new release of a binary: a few bytes changed in place, a block inserted, a tail added.
std::string next_build(std::mt19937_64& random, std::string bytes) {
    for (int i = 0; i < 20; ++i) bytes[random() % bytes.size()] = static_cast<char>(random() & 0xFF);
    bytes.insert(bytes.size() / 3, binary_like(random, 700));
    bytes += "release notes trailer";
    return bytes;
}

}  // namespace

ReleasePair generate_release_pair(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    ReleasePair pair;
    TreeContents& old_tree = pair.old_tree;
    TreeContents& new_tree = pair.new_tree;

    const std::string large = binary_like(random, 512 * 1024 + 1);
    old_tree["bin/app.exe"] = large;
    new_tree["bin/app.exe"] = next_build(random, large);

    const std::string library = binary_like(random, 40000);
    old_tree["bin/core.dll"] = library;
    new_tree["bin/core.dll"] = next_build(random, library);

    for (const char* name : {"LICENSE", "bin/unchanged.dll", "resources/\xC3\xA9t\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.txt"}) {
        const std::string content = binary_like(random, 3000 + random() % 3000);
        old_tree[name] = content;
        new_tree[name] = content;
    }
    old_tree["config/settings.json"] = "{\"channel\": \"stable\", \"seed\": " + std::to_string(seed) + "}\n";
    new_tree["config/settings.json"] = "{\"update\": true}\n";

    old_tree["obsolete/old.dll"] = binary_like(random, 5000);
    old_tree["obsolete/readme \xE2\x80\x94 old.txt"] = "gone in the next release\n";

    new_tree["new/deeper/still/plugin.dll"] = binary_like(random, 9000);
    new_tree["new/\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt"] = "hello\n";

    old_tree["plugins"] = "a file in the old release\n";
    new_tree["plugins/a.dll"] = binary_like(random, 2000);
    new_tree["plugins/b.dll"] = "";

    old_tree["empty/stays"] = "";
    new_tree["empty/stays"] = "";
    old_tree["empty/fills"] = "";
    new_tree["empty/fills"] = "now with content\n";
    old_tree["empty/drains"] = "had content\n";
    new_tree["empty/drains"] = "";
    old_tree["empty/goes"] = "";
    new_tree["empty/new"] = "";
    return pair;
}

}  // namespace pelk::test
