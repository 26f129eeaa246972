#!/usr/bin/env bash
# What the signature check costs `apply` on the benchmark release pairs: each pair's bundle (made
# once by `create`) applied by the Release executable without keys, and the same bundle, its
# manifest signed with the TEST-ONLY key, applied by the Release executable that requires that
# key's signature, each run to a fresh copy of the old release and checked against the new one.
# The two alternate run by run (which goes first too), unpinned and pinned to two processors
# (`taskset -c 0,1`). Prints one Markdown table: medians of RUNS runs of wall time and of peak RSS
# (GNU time's), with the ratios signed / unsigned.
# Usage: bench/signed-apply.sh [RUNS [PATTERN]]   (default 11 runs, every pair; run it under `nice`)
# PATTERN (grep -E) picks pairs by package name, e.g. 'esbuild|typescript'.
# Needs: minisign, GNU time, taskset; the Release builds of release-tool.sh (made here when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
pattern=${2:-.}

source bench/release-tool.sh
keyed_release_build

# Applies the bundle $2 with the tool $1 to a fresh copy of the old release, under the command
# prefix of the array named $3 (a pinning or none); appends "wall_seconds peak_kib" to the file $4.
apply_run() {
  local which_tool=$1 bundle=$2 into=$4
  local -n prefix=$3
  rm -rf "$work/installed"
  cp -a "$from" "$work/installed"
  sync
  local start=$EPOCHREALTIME
  "${prefix[@]}" /usr/bin/time -f '%M' -o "$work/time" \
    "$which_tool" apply "$work/installed" "$bundle" "$from_version" "$to_version" >/dev/null
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" -v m="$(cat "$work/time")" 'BEGIN { printf "%.4f %d\n", b - a, m }' >>"$into"
  diff -r "$work/installed" "$to" >/dev/null || { echo "apply of $package by $which_tool differs" >&2; exit 1; }
}
column_median() { awk -v c="$2" '{ print $c }' "$1" | median; }
# "unsigned | signed | signed / unsigned": the medians of column $2 of the two series pinned as $1
# says, each printed with the format $3.
side_by_side() {
  local u s
  u=$(column_median "$work/$1-unsigned" "$2") s=$(column_median "$work/$1-signed" "$2")
  printf "$3 | $3 | %s" "$u" "$s" "$(ratio "$s" "$u" 3)"
}

unpinned=() pinned=(taskset -c 0,1)
declare -A tool_for=([unsigned]=$tool [signed]=$keyed_tool)
echo "| release pair | bundle MiB | unsigned s | signed s | ratio | pinned: unsigned s | signed s | ratio | peak RSS KiB unsigned | signed | ratio | pinned: peak RSS KiB unsigned | signed | ratio |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for pair in "${release_pairs[@]}"; do
  read -r package from_version to_version <<<"$pair"
  grep -qE "$pattern" <<<"$package" || continue
  from=$(bench/fetch-release.sh "$package" "$from_version")
  to=$(bench/fetch-release.sh "$package" "$to_version")
  rm -rf "$work/bundle-unsigned" "$work/bundle-signed"
  "$tool" create "$from" "$to" "$work/bundle-unsigned" "$from_version" "$to_version" >/dev/null
  cp -a "$work/bundle-unsigned" "$work/bundle-signed"
  minisign -S -s "$test_key" -m "$work/bundle-signed/delta-manifest.json" -t "$package $from_version -> $to_version" >/dev/null

  for series in {unpinned,pinned}-{unsigned,signed}; do : >"$work/$series"; done
  for ((run = 0; run < runs; run++)); do
    order=(unsigned signed)
    ((run % 2)) && order=(signed unsigned)
    for pinning in unpinned pinned; do
      for kind in "${order[@]}"; do
        apply_run "${tool_for[$kind]}" "$work/bundle-$kind" "$pinning" "$work/$pinning-$kind"
      done
    done
  done
  printf '| %s %s -> %s | %.2f | %s | %s | %s | %s |\n' "$package" "$from_version" "$to_version" \
    "$(awk -v b="$(bytes_of "$work/bundle-unsigned")" 'BEGIN { print b / 1048576 }')" \
    "$(side_by_side unpinned 1 %.3f)" "$(side_by_side pinned 1 %.3f)" \
    "$(side_by_side unpinned 2 %d)" "$(side_by_side pinned 2 %d)"
done
