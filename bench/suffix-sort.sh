#!/usr/bin/env bash
# The encoder's suffix sort alone, on the old executable of the biome and deno release pairs (the
# two whose encode sorts tens of megabytes at once): libdivsufsort's single-task sort next to the
# sort on a worker pool sized as the pipelines size theirs, by turns, unpinned and pinned to two
# processors. Prints the medians of wall and processor time of each and their ratios; a suffix
# array that differs between the two fails the run.
# Usage: bench/suffix-sort.sh [RUNS]   (default 5)   Environment: BUILD_DIR (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=${BUILD_DIR:-build-bench}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_SANITIZE=OFF -DPELK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target suffix_sort_bench >/dev/null
bench="$build/bench/suffix_sort_bench"

for pair in "@biomejs/cli-win32-x64 2.5.14 biome.exe" "@deno/win32-x64 2.9.5 deno.exe"; do
  read -r package version file <<<"$pair"
  dir=$(bench/fetch-release.sh "$package" "$version")
  echo "== $package $version, $file, unpinned"
  "$bench" "$dir/$file" "$runs"
  echo "== $package $version, $file, pinned to two processors"
  taskset -c 0,1 "$bench" "$dir/$file" "$runs"
done
