# Sourced by the benchmark scripts that run the patch codec alone: builds bench/codec_tool (Release,
# in $build) and sets `tool` to it; makes a work directory `work` that goes when the script ends;
# and gives `median` (of the numbers on standard input, one a line).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_SANITIZE=OFF -DPELK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target codec_tool >/dev/null
tool="$(pwd)/$build/bench/codec_tool"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
