#!/usr/bin/env bash
# Classic bsdiff 4.3 (`bsdiff`) on one file pair, run once and kept: its patch and its figures
# go to a cache keyed by the SHA-256 of both files, since on a large file it takes minutes.
# Prints the cache directory, which holds `patch` and `figures` (one line: patch bytes, encode
# wall seconds, encode peak KiB). The wall time comes from one run on whatever else the machine
# was doing then; treat it as a rough figure, not as a side-by-side one.
# Usage: bench/classic-bsdiff.sh OLD NEW      Cache: $PELK_BENCH_CACHE/classic (default
# ~/.cache/pelk-delta-bench/classic); remove a directory there to measure its pair again.
set -euo pipefail
old=$1 new=$2
cache=${PELK_BENCH_CACHE:-$HOME/.cache/pelk-delta-bench}/classic
key=$(cat <(sha256sum <"$old") <(sha256sum <"$new") | sha256sum | cut -c1-32)
dir="$cache/$key"
if [ ! -f "$dir/figures" ]; then
  mkdir -p "$dir.tmp"
  start=$EPOCHREALTIME
  /usr/bin/time -v -o "$dir.tmp/time" bsdiff "$old" "$new" "$dir.tmp/patch" >/dev/null
  end=$EPOCHREALTIME
  awk -F': ' -v bytes="$(stat -c %s "$dir.tmp/patch")" \
      -v wall="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')" \
      '/Maximum resident set size/ {m = $2} END {print bytes, wall, m}' "$dir.tmp/time" >"$dir.tmp/figures"
  rm -f "$dir.tmp/time"
  rm -rf "$dir" && mv "$dir.tmp" "$dir"
fi
printf '%s\n' "$dir"
