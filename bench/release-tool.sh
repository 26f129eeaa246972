# Sourced by the benchmark scripts that run the whole tool: builds the Release executable in
# build/release (when missing or stale) and sets `tool` to it; makes a work directory `work` that
# goes when the script ends; and gives `median` (of the numbers on standard input, one a line).
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target pelk-delta-helper >/dev/null
tool=$PWD/build/release/pelk-delta-helper

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
