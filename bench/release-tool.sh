# Sourced by the benchmark scripts that run the whole tool: builds the Release executable in
# build/release (when missing or stale) and sets `tool` to it; makes a work directory `work` that
# goes when the script ends; gives `median` (of the numbers on standard input, one a line), `ratio`
# (of two numbers, to two places) and `bytes_of` (the bytes of the files below a directory), and the
# benchmark release pairs, "PACKAGE FROM TO" each.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target pelk-delta-helper >/dev/null
tool=$PWD/build/release/pelk-delta-helper

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
bytes_of() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

release_pairs=(
  "@esbuild/win32-x64 0.24.0 0.24.2"
  "@biomejs/cli-win32-x64 2.5.14 2.5.15"
  "@deno/win32-x64 2.9.5 2.9.6"
  "typescript 5.6.2 5.6.3"
)
