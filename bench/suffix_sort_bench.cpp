// Times the encoder's suffix sort of one file: libdivsufsort's single-task sort and the sort on a
// worker pool sized as the pipelines size theirs, run by turns so that both see the same machine,
// and checks that both give the same array.
// Usage: suffix_sort_bench FILE [RUNS]   (default 5 runs of each); bench/suffix-sort.sh runs it.
// Prints the medians of wall and processor time (this process's) of each, and their ratios.
#include <divsufsort.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "codec/encode/suffix_sort.h"
#include "common/processor_count.h"
#include "common/worker_pool.h"

namespace {

using pelk::bench::median;
using pelk::bench::process_cpu_seconds;
using pelk::bench::read_file;

struct Times {
    std::vector<double> wall, cpu;
};

template <typename Sort>
void timed(Times& times, Sort&& sort) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_seconds();
    sort();
    times.cpu.push_back(process_cpu_seconds() - cpu_start);
    times.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: suffix_sort_bench FILE [RUNS]\n");
        return 2;
    }
    pelk::Bytes content;
    if (!read_file(argv[1], content) || content.size() > 0x7FFFFFFFu) {
        std::fprintf(stderr, "cannot read %s, or it is 2 GiB or more\n", argv[1]);
        return 1;
    }
    const int runs = argc == 3 ? std::stoi(argv[2]) : 5;
    const auto size = static_cast<saidx_t>(content.size());
    std::vector<std::int32_t> single(content.size());
    std::vector<std::int32_t> pooled(content.size());
    pelk::WorkerPool pool(pelk::usable_processor_count());
    Times single_times, pool_times;
    for (int run = 0; run < runs; ++run) {
        timed(single_times, [&] { divsufsort(content.data(), single.data(), size); });
        timed(pool_times, [&] { pelk::sort_suffixes(content, pooled.data(), pool); });
        if (pooled != single) {
            std::fprintf(stderr, "the pool's suffix array differs from the single-task one\n");
            return 1;
        }
    }
    const double single_wall = median(single_times.wall), single_cpu = median(single_times.cpu);
    const double pool_wall = median(pool_times.wall), pool_cpu = median(pool_times.cpu);
    std::printf("single task: wall %.3f s, processor %.3f s\n", single_wall, single_cpu);
    std::printf("pool of %u:  wall %.3f s, processor %.3f s\n", pool.capacity(), pool_wall, pool_cpu);
    std::printf("pool / single: wall %.3f, processor %.3f\n", pool_wall / single_wall, pool_cpu / single_cpu);
    return 0;
}
