// Manifest reading at the size apply accepts: decode, then validate, a generated manifest.
//   manifest_bench generate ENTRIES FILE   writes a manifest of ENTRIES entries in the writer's
//                                          layout, a mix of actions as create produces them
//   manifest_bench decode FILE ROUNDS      decodes and validates FILE ROUNDS times
// `decode` prints one line of "name=value" fields: the input size, the median decode and
// decode+validate speeds in MB/s (10^6 bytes per second of this process's processor time, so
// that neighbours on a shared machine count less), the peak resident memory above the
// process's own before the file was read, and the bytes that the input and the records hold.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/format.h"
#include "manifest/manifest_reader.h"
#include "manifest/manifest_writer.h"
#include "manifest/validate.h"

namespace {

using pelk::DeltaManifest;
using pelk::FileAction;
using pelk::FileEntry;
using pelk::bench::median;
using pelk::bench::process_cpu_seconds;
using pelk::bench::read_file;

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

std::string digest_text(std::uint64_t seed) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (int word = 0; word < 4; ++word) {
        std::uint64_t bits = mix(seed * 4 + static_cast<std::uint64_t>(word));
        for (int i = 0; i < 16; ++i, bits >>= 4) text.push_back(DIGITS[bits & 0xF]);
    }
    return text;
}

// "payload/000042.bin", as create numbers its payloads.
std::string payload_name(std::size_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "payload/%06zu.bin", number);
    return name;
}

// Paths of an Electron-style install tree in ascending byte order, as create writes them; about
// 70% keep, 15% patch, 10% replace (a third of them new paths) and 5% delete, so that each
// action's members occur in realistic numbers.
DeltaManifest generated_manifest(std::size_t entries) {
    DeltaManifest m;
    m.product = "pelk";
    m.target = "windows-x86_64-nsis";
    m.from_version = "2.14.3";
    m.to_version = "2.14.4";
    std::size_t payloads = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        FileEntry e;
        char path[96];
        std::snprintf(path, sizeof path, "resources/app/node_modules/package-%04zu/lib/part-%02zu/file-%06zu.js", i / 1000,
                      i / 50 % 20, i);
        e.path = path;
        const std::size_t kind = i % 20;
        const std::uint64_t size = mix(i) % 200000;
        if (kind < 14) {
            e.action = FileAction::keep;
            e.old_sha256 = e.new_sha256 = digest_text(i);
            e.new_size = size;
        } else if (kind < 19) {
            e.action = kind < 17 ? FileAction::patch : FileAction::replace;
            if (kind != 18) e.old_sha256 = digest_text(i);
            e.new_sha256 = digest_text(i + entries);
            e.new_size = size;
            e.payload = payload_name(payloads++);
        } else {
            e.action = FileAction::delete_;
            e.old_sha256 = digest_text(i);
        }
        if (e.new_size) {
            ++m.target_file_count;
            m.target_size += *e.new_size;
        }
        m.files.push_back(std::move(e));
    }
    return m;
}

std::size_t heap_bytes(const std::string& text) { return text.capacity() > 15 ? text.capacity() + 1 : 0; }

std::size_t heap_bytes(const std::optional<std::string>& text) { return text ? heap_bytes(*text) : 0; }

// What the decoded records hold: the entries and every string kept outside its object. Room
// reserved beyond the last entry is never touched and does not count.
std::size_t record_bytes(const DeltaManifest& m) {
    std::size_t bytes = sizeof m + m.files.size() * sizeof(FileEntry) + heap_bytes(m.product) +
                        heap_bytes(m.target) + heap_bytes(m.from_version) + heap_bytes(m.to_version);
    for (const FileEntry& e : m.files)
        bytes += heap_bytes(e.path) + heap_bytes(e.old_sha256) + heap_bytes(e.new_sha256) + heap_bytes(e.payload);
    return bytes;
}

int generate(std::size_t entries, const char* path) {
    const std::string text = pelk::encode_manifest(generated_manifest(entries));
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return out ? 0 : 1;
}

int decode(const char* path, int rounds) {
    const long start_kib = peak_rss_kib();
    pelk::Bytes input;
    if (!read_file(path, input)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    std::vector<double> decode_seconds, total_seconds;
    std::size_t records = 0, entries = 0;
    long decode_peak_kib = 0, validate_peak_kib = 0;
    for (int round = 0; round < rounds; ++round) {
        const double start = process_cpu_seconds();
        auto manifest = pelk::decode_manifest(input);
        const double decoded = process_cpu_seconds();
        if (!manifest) {
            std::fprintf(stderr, "decode: %s\n", manifest.error().message.c_str());
            return 1;
        }
        if (round == 0) decode_peak_kib = peak_rss_kib();
        const auto valid = pelk::validate_manifest(*manifest, manifest->from_version, manifest->to_version);
        const double validated = process_cpu_seconds();
        if (!valid) {
            std::fprintf(stderr, "validate: %s\n", valid.error().message.c_str());
            return 1;
        }
        if (round == 0) validate_peak_kib = peak_rss_kib();
        decode_seconds.push_back(decoded - start);
        total_seconds.push_back(validated - start);
        records = record_bytes(*manifest);
        entries = manifest->files.size();
    }
    const double mb = static_cast<double>(input.size()) / 1e6;
    std::printf("bytes=%zu entries=%zu decode_mb_s=%.1f decode_validate_mb_s=%.1f input_kib=%zu records_kib=%zu "
                "peak_after_decode_kib=%ld peak_after_validate_kib=%ld\n",
                input.size(), entries, mb / median(decode_seconds), mb / median(total_seconds),
                input.size() / 1024, records / 1024, decode_peak_kib - start_kib, validate_peak_kib - start_kib);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc == 4) return generate(std::strtoull(argv[2], nullptr, 10), argv[3]);
    if (mode == "decode" && argc == 4) return decode(argv[2], std::max(1, std::atoi(argv[3])));
    std::fprintf(stderr, "usage: manifest_bench generate ENTRIES FILE | decode FILE ROUNDS\n");
    return 2;
}
