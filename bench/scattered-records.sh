#!/usr/bin/env bash
# The patch decoder where the old content's reads hurt most, beside classic bspatch on the same
# patch bytes and, when BASE_TOOL names another build's codec_tool (an earlier state of the
# decoder), beside that too. First a generated payload of RECORDS records that each add one byte
# from a random place of an OLD_MIB MiB old file (`codec_tool scattered`), then each OLD NEW pair
# given, or by default the heavily changed rspack binding (its patch is about 30% of the file)
# and the largest common file of four other release pairs, each patched by our encoder.
# The decoders run in turn, A B C A B C ..., RUNS rounds, each writing a new output file; per
# payload and decoder it prints the medians of wall, user and system seconds, the largest peak
# RSS (/usr/bin/time -v), and the medians of the ratios of each round's wall to bspatch's and to
# the base's. Every output is compared with the new file.
# Targets: the scattered payload decoded within 2 s and 32 MiB; every pair decoded in at most
# 0.5 x bspatch's wall, with system time below user time.
# Usage: bench/scattered-records.sh [OLD NEW ...]   Environment: RUNS (default 5), RECORDS
# (default 1000000), OLD_MIB (default 64), BUILD_DIR (default build-bench), BASE_TOOL,
# PELK_BENCH_CACHE (see fetch-release.sh). Exit 2: registry unreachable.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
records=${RECORDS:-1000000}
old_mib=${OLD_MIB:-64}
build=${BUILD_DIR:-build-bench}
base=${BASE_TOOL:-}

source bench/codec-tool.sh

pairs=("$@")
if [ ${#pairs[@]} -eq 0 ]; then
  release_file() { echo "$(bench/fetch-release.sh "$1" "$2")/$3"; }
  rspack=@rspack/binding-win32-x64-msvc
  pairs=("$(release_file $rspack 2.2.9 rspack.win32-x64-msvc.node)" "$(release_file $rspack 2.3.7 rspack.win32-x64-msvc.node)"
         "$(release_file @esbuild/win32-x64 0.24.0 esbuild.exe)" "$(release_file @esbuild/win32-x64 0.24.2 esbuild.exe)"
         "$(release_file @biomejs/cli-win32-x64 2.5.14 biome.exe)" "$(release_file @biomejs/cli-win32-x64 2.5.15 biome.exe)"
         "$(release_file @deno/win32-x64 2.9.5 deno.exe)" "$(release_file @deno/win32-x64 2.9.6 deno.exe)"
         "$(release_file typescript 5.6.2 lib/typescript.js)" "$(release_file typescript 5.6.3 lib/typescript.js)")
fi

# Runs the decoder $1 on (old $2, patch $3) into a new output file $4 under /usr/bin/time -v and
# appends "wall user system peak_kib" to $work/$1.times; the wall time comes from the shell's own
# clock.
timed() {
  local name=$1 old=$2 patch=$3 out=$4 command
  case $name in
    ours) command=("$tool" patch "$old" "$patch" "$out") ;;
    base) command=("$base" patch "$old" "$patch" "$out") ;;
    bspatch) command=(bspatch "$old" "$out" "$patch") ;;
  esac
  rm -f "$out"
  sync
  local start=$EPOCHREALTIME
  /usr/bin/time -v -o "$work/time" "${command[@]}" >/dev/null
  local end=$EPOCHREALTIME
  awk -F': ' -v wall="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')" \
      '/User time/ {u = $2} /System time/ {s = $2} /Maximum resident set size/ {m = $2}
       END {print wall, u, s, m}' "$work/time" >>"$work/$name.times"
}

decoders=(ours bspatch)
[ -n "$base" ] && decoders+=(base)

# One payload: RUNS rounds of every decoder, the outputs checked, then a row per decoder.
measure() {
  local label=$1 old=$2 new=$3 patch=$4 name round
  cat "$old" "$patch" >/dev/null
  for name in "${decoders[@]}"; do : >"$work/$name.times"; done
  for round in $(seq "$runs"); do
    for name in "${decoders[@]}"; do
      timed "$name" "$old" "$patch" "$work/$name.out"
      cmp -s "$work/$name.out" "$new" || { echo "$name rebuilt another file from $patch" >&2; exit 1; }
    done
  done
  for name in "${decoders[@]}"; do
    local ratios="bspatch:$(paste -d' ' "$work/$name.times" "$work/bspatch.times" | awk '{print $1 / $5}' | median | xargs printf %.3f)"
    [ -n "$base" ] && ratios+=" base:$(paste -d' ' "$work/$name.times" "$work/base.times" | awk '{print $1 / $5}' | median | xargs printf %.3f)"
    printf '%-28s %-8s wall %7.3f  user %6.2f  sys %6.2f  peak %6d KiB  x %s\n' "$label" "$name" \
      "$(cut -d' ' -f1 "$work/$name.times" | median)" "$(cut -d' ' -f2 "$work/$name.times" | median)" \
      "$(cut -d' ' -f3 "$work/$name.times" | median)" "$(cut -d' ' -f4 "$work/$name.times" | sort -n | tail -n 1)" \
      "$ratios"
  done
}

echo "== scattered: $records one-byte records over $old_mib MiB" >&2
"$tool" scattered $((old_mib << 20)) "$records" "$work/scattered.old" "$work/scattered.new" "$work/scattered.patch"
measure scattered "$work/scattered.old" "$work/scattered.new" "$work/scattered.patch"
rm -f "$work"/scattered.*

for ((i = 0; i < ${#pairs[@]}; i += 2)); do
  old=${pairs[i]} new=${pairs[i + 1]}
  echo "== $old -> $new" >&2
  "$tool" diff "$old" "$new" "$work/pair.patch"
  measure "$(basename "$old") $(($(stat -c %s "$work/pair.patch") * 100 / $(stat -c %s "$new")))%" "$old" "$new" "$work/pair.patch"
done
