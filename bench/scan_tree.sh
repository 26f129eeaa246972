#!/usr/bin/env bash
# Tree-scan throughput on a generated tree of 100,000 empty files in 1,000 directories.
# Side by side, ROUNDS times (default 7): our scan_tree and `find -size`, which like the scan
# lists every directory and reads every entry's own metadata (find -type f alone would judge
# entries by the listing's type field and never stat them). Medians of files per second of
# processor time (user + system) and of wall time, and their ratios, are printed; on a machine
# shared with other work the wall clock mostly measures the neighbours. Then where our scan's
# time goes: user against system processor time, and the system-call profile from `strace -c`.
# Usage: bench/scan_tree.sh        Environment: ROUNDS, BUILD_DIR (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${ROUNDS:-7}
build=${BUILD_DIR:-build-bench}

scripts/install-deps.sh strace findutils
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_SANITIZE=OFF -DPELK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target scan_tree_bench >/dev/null
bench="$build/bench/scan_tree_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/tree"
"$bench" generate "$root" 1000 100
files=$(find "$root" -type f | wc -l)  # also brings the tree into the cache
[ "$files" -eq 100000 ] || { echo "generated $files files, not 100000" >&2; exit 1; }

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# files per processor second (user + system) and per wall second, from one timed run
rates() {
  nice /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null
  awk -v n="$files" '{printf "%.0f %.0f\n", n / ($2 + $3), n / $1}' "$work/time"
}

: >"$work/ours" >"$work/find"
for round in $(seq "$rounds"); do
  rates "$bench" scan "$root" 1 >>"$work/ours"
  rates find "$root" -size +3G >>"$work/find"
  echo "round $round: scan_tree $(tail -n1 "$work/ours")  find -size $(tail -n1 "$work/find")  (files/s processor, wall)"
done

ours_cpu=$(cut -d' ' -f1 "$work/ours" | median)
find_cpu=$(cut -d' ' -f1 "$work/find" | median)
ours_wall=$(cut -d' ' -f2 "$work/ours" | median)
find_wall=$(cut -d' ' -f2 "$work/find" | median)
awk -v a="$ours_cpu" -v b="$find_cpu" -v c="$ours_wall" -v d="$find_wall" -v n="$rounds" 'BEGIN {
  printf "medians of %d rounds, files per second\n", n
  printf "  processor time: scan_tree %9.0f   find -size %9.0f   ratio %.2f\n", a, b, a / b
  printf "  wall clock:     scan_tree %9.0f   find -size %9.0f   ratio %.2f\n", c, d, c / d
}'

nice /usr/bin/time -f '%U %S' -o "$work/time" "$bench" scan "$root" 5 >/dev/null
awk '{printf "processor time of 5 scans: user %.2f s, system %.2f s (system share %.0f%%)\n", $1, $2, 100 * $2 / ($1 + $2)}' "$work/time"

echo "system calls of one scan (strace -c):"
strace -c -o "$work/strace" "$bench" scan "$root" 1 >/dev/null
head -n 12 "$work/strace"
