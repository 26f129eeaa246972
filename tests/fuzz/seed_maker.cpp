// Writes the seed inputs of the fuzz targets into tests/fuzz/corpus/TARGET/, made from the
// contents and patches the codec and apply tests use. Run by hand when a target's input layout
// changes: pelk_fuzz_seeds CORPUS_DIR. The files are checked in, so a replay never needs this.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "codec/patch_builder.h"
#include "codec/encode/patch_encoder.h"
#include "codec/patch_samples.h"
#include "common/processor_count.h"
#include "common/worker_pool.h"
#include "create/create_pipeline.h"
#include "fuzz/apply_fuzz_tree.h"
#include "fuzz/content_recipe.h"
#include "fuzz/fuzz_input.h"

namespace pelk {
namespace {

namespace fs = std::filesystem;

// Takes the length from the view, so no terminating zero is added: bytes_of("BSDIFF40") is exactly
// eight bytes.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Creates the directory first, because an ofstream makes the file but not the folders above it.
// Opening for output truncates, so a second run replaces a seed of the same name. write_tree uses
// this too, for the files of the trees that create reads.
void write_seed(const fs::path& dir, const std::string& name, ByteView bytes) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The seeds up to limit-one-short encode a pair of contents. From seek-back on, records and blocks
// are put together by hand, because an encoder cannot be asked for a position before the start of
// the old content or for a block that is cut short.
void patch_decoder_seeds(const fs::path& dir) {
    using test::Record;
    // An input has three parts in a fixed order: the limit as decimal text, the old content, the
    // patch.
    const auto seed = [&](const std::string& name, std::string_view limit, const Bytes& old_content, const Bytes& patch) {
        write_seed(dir, name, fuzz::join_parts({as_bytes(limit), old_content, patch}));
    };
    const auto encoded = [](const Bytes& old_content, const Bytes& new_content) {
        WorkerPool pool(usable_processor_count());
        return encode_patch(old_content, new_content, pool).value();
    };
    const Bytes text = test::text_bytes(1500, 1);
    const Bytes program = test::program_bytes(2000, 2);
    seed("text-edited", "4000", text, encoded(text, test::edited(text, 1600, 3)));
    seed("program-shifted", "2000", program, encoded(program, test::program_bytes(2000, 2, 0x40)));
    seed("block-moved", "1500", text, encoded(text, test::with_block_moved(text, 100, 300, 900)));
    seed("from-empty", "600", {}, encoded({}, test::text_lines(12, 4)));
    seed("to-empty", "0", text, encoded(text, {}));
    // The text is 1500 bytes and one of them is changed in place, so a limit of 1499 is one byte
    // less than the new content needs.
    seed("limit-one-short", "1499", text, encoded(text, test::with_byte_changed(text, 700)));
    // A record gives the bytes to add onto old content, the bytes to take from the extra data, and
    // the seek. The first record reads old bytes 0 to 3 and seeks from 4 back to 0; the second
    // reads "abcd" again and takes "xy", giving "abcdabcdxy". The eight zero bytes are the
    // differences for both reads.
    seed("seek-back", "100", bytes_of("abcdefgh"),
         test::make_patch({{4, 0, -4}, {4, 2, 8}}, Bytes(8, 0), "xy"));
    // After two bytes the old position is 2, and the seek of -3 moves it to -1, so the second
    // record begins before the old content.
    seed("seek-negative", "100", Bytes(8, 7), test::make_patch({{2, 0, -3}, {1, 0, 0}}, Bytes(3, 1), ""));
    seed("empty-records", "100", Bytes(8, 7), test::make_patch(std::vector<Record>(80, Record{}), "", ""));
    // A control record is 24 bytes long, so 30 bytes hold one whole record and 6 bytes of a
    // second.
    seed("control-cut", "100", Bytes(8, 7),
         test::assemble(test::bzip2(Bytes(30, 0)), test::bzip2(""), test::bzip2("")));
    // The record asks for 5 extra bytes and the extra data holds 3.
    seed("extra-short", "100", Bytes(8, 7), test::make_patch({{0, 5, 0}}, "", "abc"));
    Bytes truncated = test::make_patch({{0, 40, 0}}, "", test::text_bytes(40, 5));
    // The extra block comes last in a patch, so taking 10 bytes off the end cuts its bzip2 stream
    // and leaves the header and the other two blocks whole.
    truncated.resize(truncated.size() - 10);
    seed("extra-truncated", "100", Bytes(8, 7), truncated);
    // The control block is just the four bytes that open a bzip2 stream, and the other two blocks
    // hold no bytes at all, unlike bzip2(""), which is a complete stream of empty content.
    seed("bad-magic", "100", Bytes(8, 7), test::assemble(as_bytes("BZh9"), {}, {}));
    // Only the eight magic bytes are there, while a full header takes 32.
    seed("short-header", "100", {}, bytes_of("BSDIFF40"));
    // Two bzip2 blocks in the extra block, so the parallel reader has blocks to split.
    const Bytes long_text = test::text_lines(3000, 6);
    // One record takes the whole text from the extra block, so the old content and the differences
    // stay empty. Level 1 gives bzip2 its smallest block size, 100 kB; a higher level could fit
    // the text into one block.
    seed("two-blocks", "200000", {},
         test::assemble(test::bzip2(test::control_bytes({{0, static_cast<std::int64_t>(long_text.size()), 0}})),
                        test::bzip2(""), test::bzip2(long_text, 1)));
}

void bzip2_reader_seeds(const fs::path& dir) {
    // The first byte chooses the reader's settings (bzip2_reader_fuzz.cpp).
    const auto seed = [&](const std::string& name, char settings, const Bytes& stream) {
        // The braces make one element that holds the settings. With parentheses the value would be
        // a length: 3 would give three zero bytes.
        Bytes input{static_cast<std::uint8_t>(settings)};
        input.insert(input.end(), stream.begin(), stream.end());
        write_seed(dir, name, input);
    };
    const Bytes lines = test::text_lines(3000, 7);
    seed("empty", 0, test::bzip2(""));
    seed("text", 1, test::bzip2(test::text_bytes(3000, 8)));
    seed("random", 2, test::bzip2(test::random_bytes(2000, 9)));
    seed("runs", 3, test::bzip2(Bytes(5000, 'a')));
    seed("three-blocks", 4, test::bzip2(lines, 1));
    seed("spliced-blocks", 5, test::bzip2_repeated(test::text_bytes(2000, 10), 4));
    Bytes cut = test::bzip2(lines, 1);
    // Keeps the first two thirds, so the stream stops before its end marker and the checksum
    // behind it.
    cut.resize(cut.size() * 2 / 3);
    seed("cut", 6, cut);
    Bytes flipped = test::bzip2(lines, 1);
    // Inverts a single bit halfway through and keeps the length, so the damage lies in the data
    // and not at either end.
    flipped[flipped.size() / 2] ^= 0x10;
    seed("flipped-bit", 7, flipped);
    Bytes trailing = test::bzip2(test::text_bytes(500, 11));
    // The six bytes after the complete stream look like the start of another one: a stream header
    // and the first two bytes of a block marker.
    trailing.insert(trailing.end(), {'B', 'Z', 'h', '9', 0x31, 0x41});
    seed("trailing-bytes", 8, trailing);
}

// The leading digit counts by its character code: '0' is 48, and 48 % 10 picks entry 8 of ROOTS,
// while '2' is 50 and picks entry 0. For a text that is accepted, the target then checks the join
// below every root anyway.
void relative_path_seeds(const fs::path& dir) {
    // The first byte chooses the root (relative_path_fuzz.cpp).
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "0app/bin/pelk.exe"},        {"dot-dot", "1a/../b"},
        {"drive", "2C:/x"},                    {"backslash", "3a\\..\\..\\b"},
        {"unc", "4//server/share"},            {"device", "5nul.txt"},
        {"trailing-dot", "6dir./file"},        {"non-ascii", "7r\xC3\xA9pertoire/\xE2\x82\xAC.txt"},
        {"stream", "8file.txt:stream"},        {"overlong", "9\xC0\xAE\xC0\xAE/x"},
        {"dot", "0./a"},                       {"empty-component", "1a//b"},
    };
    // The texts go out as raw bytes, whether or not they are valid UTF-8. The overlong case spells
    // "." in two bytes: C0 AE carries the bits of 0x2E, which UTF-8 allows only as one byte.
    for (const auto& [name, text] : cases) write_seed(dir, name, as_bytes(text));
}

// Recipes of old and new contents of every shape the encoder meets (patch_encoder_fuzz.cpp): the
// first byte chooses the size cap, the index and the check with three workers.
void patch_encoder_seeds(const fs::path& dir) {
    using fuzz::RecipeWriter;
    // The settings byte and the old recipe share the first part; the new recipe is a part of its
    // own. With std::nullopt that second part is left out altogether, which is how to-empty is
    // written.
    const auto seed = [&](const std::string& name, std::uint8_t settings, const RecipeWriter& old_recipe,
                          const std::optional<RecipeWriter>& new_recipe) {
        Bytes first{settings};
        first.insert(first.end(), old_recipe.bytes().begin(), old_recipe.bytes().end());
        std::vector<ByteView> parts = {first};
        if (new_recipe) parts.push_back(new_recipe->bytes());
        write_seed(dir, name, fuzz::join_parts(parts));
    };
    // The low four bits hold the size cap, so LARGE, 15, is the highest that fits. The index
    // choice starts at bit 4 and the worker check is bit 6, so the values combine with "|": MEDIUM
    // | THREE_WORKERS is 10 + 64 = 74.
    constexpr std::uint8_t SMALL = 0, MEDIUM = 10, LARGE = 15;
    constexpr std::uint8_t WHOLE = 1 << 4, RUNS = 2 << 4, THREE_WORKERS = 1 << 6;
    seed("text-edited", MEDIUM, RecipeWriter().text(20000, 1),
         RecipeWriter().copy(20000, 0).set_byte(700, 'X').set_byte(15000, 'Y').erase(9000, 40).literal(
             as_bytes("new line\n")));
    // The new content is six bytes of header and then the old bytes from 1000 to the end, so old
    // byte 1000 lands at 6 and each copied byte moves down by 994.
    seed("program-shifted", MEDIUM | THREE_WORKERS, RecipeWriter().program(30000, 2, 0),
         RecipeWriter().literal(as_bytes("header")).copy(29000, 1000));
    // The last 1000 of the 3000 old bytes come first, then the 2000 that stood before them.
    // Nothing is added or lost.
    seed("block-moved", SMALL, RecipeWriter().random(3000, 3),
         RecipeWriter().copy(1000, 2000).copy(2000, 0));
    seed("table-moved", MEDIUM, RecipeWriter().table(40000, 4, 0), RecipeWriter().table(40000, 4, 0x100));
    seed("records-moved", MEDIUM | RUNS, RecipeWriter().records(30000, 24, 6),
         RecipeWriter().copy(30000, 0).add_words(4800, 20000, 24, 0x40));
    // The zero run grows from 2000 to 2400 bytes. The copy takes the 100 random bytes and all 1500
    // of 0xFF, and ten more make that run 1510 long.
    seed("runs", SMALL | WHOLE, RecipeWriter().run(2000, 0).random(100, 5).run(1500, 0xFF),
         RecipeWriter().run(2400, 0).copy(1600, 2000).run(10, 0xFF));
    seed("repeats", MEDIUM,
         RecipeWriter().literal(as_bytes("abcdefg")).repeat(20000, 7).random(500, 6).repeat(9000, 400),
         RecipeWriter().copy(30000, 0).set_byte(12345, 0));
    // A small old content with more anchor windows than a table sized from its length holds.
    seed("small-many-anchors", SMALL, RecipeWriter().random(190, 21), RecipeWriter().copy(190, 0).random(60, 5));
    // The old content is 17 bytes long. The new one is its last 12, "!" and its first 5:
    // "delta-helper!pelk-".
    seed("tiny-literal", SMALL, RecipeWriter().literal(as_bytes("pelk-delta-helper")),
         RecipeWriter().copy(12, 5).literal(as_bytes("!")).copy(5, 0));
    seed("unrelated", SMALL | RUNS, RecipeWriter().random(3000, 7), RecipeWriter().text(3000, 8));
    seed("from-empty", SMALL, RecipeWriter(), RecipeWriter().text(2000, 9));
    seed("to-empty", SMALL, RecipeWriter().text(2000, 9), std::nullopt);
    // The new content adds up to 600000 + 600000 + 50000 = 1250000 bytes. Its last piece copies
    // from old offset 600000, where the text begins.
    seed("three-chunks", LARGE, RecipeWriter().program(600000, 10, 0).text(100000, 11),
         RecipeWriter().program(600000, 10, 0x40).table(600000, 12, 0).copy(50000, 600000));
}

// A file that cannot be opened reads as empty content.
Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The keys are relative paths with "/", so "plugins/new/tool.dll" is split into its folder and its
// name, and write_seed makes the nested folders. The root is created separately so that a tree
// without files still exists as a directory.
void write_tree(const fs::path& root, const std::map<std::string, Bytes>& files) {
    fs::create_directories(root);
    for (const auto& [path, content] : files) write_seed((root / path).parent_path(), (root / path).filename().string(), content);
}

// Bundles made by `create` from the fuzz target's installed tree to releases that change it in
// every way: each action, new nested directories, empty files, and no change at all.
void apply_seeds(const fs::path& dir) {
    const auto installed = fuzz::installed_files();
    const std::map<std::string, Bytes> old_tree(installed.begin(), installed.end());
    std::map<std::string, std::map<std::string, Bytes>> releases;
    // The references into releases stay valid while further releases are added, because a std::map
    // does not move its elements.
    auto& every_action = releases["every-action"];
    every_action = old_tree;
    // The installed tree must hold app.exe with more than 100 bytes: operator[] would add a
    // missing file as empty content, and index 100 would lie outside it.
    every_action["app.exe"][100] ^= 0x5A;
    every_action["readme.txt"] = fuzz::text_of("Pelk 1.2.4\n");
    every_action.erase("lib/old.dll");
    every_action["plugins/new/tool.dll"] = fuzz::program_like(400, 4);
    every_action["data/config.ini"] = fuzz::text_of("[window]\nwidth=1024\nheight=600\n[update]\nchannel=stable\n");
    releases["unchanged"] = old_tree;
    auto& emptied = releases["emptied"];
    // Assigns the whole map, so an installed file that is not named here is gone from this
    // release. The rest covers a file left with no bytes, one given content and a new one that is
    // empty.
    emptied = {{"app.exe", {}}, {"data/empty.dat", fuzz::text_of("now with content")}, {"new.txt", {}}};
    auto& grown = releases["grown"];
    grown = old_tree;
    grown["lib/core.dll"] = fuzz::program_like(1200, 3);
    // Extends the file to 2000 bytes by filling the end with 0x90.
    grown["lib/core.dll"].resize(2000, 0x90);

    const fs::path work = fs::temp_directory_path() / "pelk-fuzz-seeds";
    // The folder has a fixed name, and a run that stops at a failed create leaves it behind.
    // Clearing it first keeps old files out of the new trees and bundles.
    fs::remove_all(work);
    write_tree(work / "old", old_tree);
    for (const auto& [name, files] : releases) {
        write_tree(work / name, files);
        const fs::path bundle = work / (name + ".bundle");
        // The callback drops the text it is given and returns success, so it never gives create a
        // reason to stop.
        const auto created = run_create((work / "old").string(), (work / name).string(), bundle.string(),
                                        std::string(fuzz::APPLY_FROM), std::string(fuzz::APPLY_TO),
                                        [](std::string_view) -> Result<void> { return {}; });
        if (!created) {
            std::fprintf(stderr, "create %s: %s\n", name.c_str(), created.error().message.c_str());
            std::exit(1);
        }
        // The manifest is the first part of the seed and the payloads follow it.
        std::vector<Bytes> contents = {read_file(bundle / "delta-manifest.json")};
        std::vector<fs::path> payloads;
        // The iterator throws if the folder does not exist, so each bundle needs a payload folder,
        // even the one for the unchanged release.
        for (const auto& entry : fs::directory_iterator(bundle / "payload")) payloads.push_back(entry.path());
        // A directory is listed in no particular order. Sorting by path gives the payloads the
        // same order in every run, so the parts of a seed do not change places.
        std::sort(payloads.begin(), payloads.end());
        for (const fs::path& payload : payloads) contents.push_back(read_file(payload));
        write_seed(dir, name, fuzz::join_parts(std::vector<ByteView>(contents.begin(), contents.end())));
    }
    fs::remove_all(work);
}

}  // namespace
}  // namespace pelk

// Status 2 means wrong usage. A failed create ends the program with 1 from inside apply_seeds,
// which runs last, so the seeds of the other four targets are written by then.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelk_fuzz_seeds CORPUS_DIR\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    pelk::patch_decoder_seeds(root / "patch_decoder");
    pelk::bzip2_reader_seeds(root / "bzip2_reader");
    pelk::relative_path_seeds(root / "relative_path");
    pelk::patch_encoder_seeds(root / "patch_encoder");
    pelk::apply_seeds(root / "apply");
    return 0;
}
