// Tree-scan throughput. `generate` makes the benchmark tree (DIRS directories of FILES empty
// files each); `scan` runs scan_tree on a tree ROUNDS times and prints one line per round:
// "<files> <wall seconds> <processor seconds> <files per wall second>", so that a script can
// take medians and set the figure beside other tools run on the same tree.
// Usage: scan_tree_bench generate ROOT DIRS FILES | scan_tree_bench scan ROOT ROUNDS
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tree/scan.h"

namespace {

double clock_seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string numbered(const char* prefix, long number) {
    char name[32];
    std::snprintf(name, sizeof(name), "%s%04ld", prefix, number);
    return name;
}

int generate(const std::string& root, long directories, long files) {
    if (mkdir(root.c_str(), 0777) != 0) {
        std::perror(root.c_str());
        return 1;
    }
    for (long d = 0; d < directories; ++d) {
        const std::string directory = root + "/" + numbered("dir", d);
        if (mkdir(directory.c_str(), 0777) != 0) {
            std::perror(directory.c_str());
            return 1;
        }
        for (long f = 0; f < files; ++f) {
            const std::string file = directory + "/" + numbered("file", f) + ".dat";
            const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd < 0) {
                std::perror(file.c_str());
                return 1;
            }
            close(fd);
        }
    }
    return 0;
}

int scan(const std::string& root, long rounds) {
    for (long round = 0; round < rounds; ++round) {
        const double wall = clock_seconds(CLOCK_MONOTONIC), cpu = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto files = pelk::scan_tree(root);
        const double wall_used = clock_seconds(CLOCK_MONOTONIC) - wall;
        const double cpu_used = clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
        if (!files) {
            std::fprintf(stderr, "%s\n", files.error().message.c_str());
            return 1;
        }
        std::printf("%zu %.6f %.6f %.0f\n", files->size(), wall_used, cpu_used,
                    static_cast<double>(files->size()) / wall_used);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc == 5) return generate(argv[2], std::atol(argv[3]), std::atol(argv[4]));
    if (mode == "scan" && argc == 4) return scan(argv[2], std::atol(argv[3]));
    std::fprintf(stderr, "usage: scan_tree_bench generate ROOT DIRS FILES | scan_tree_bench scan ROOT ROUNDS\n");
    return 2;
}
