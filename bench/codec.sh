#!/usr/bin/env bash
# The patch codec next to Debian's classic bsdiff 4.3 (`bsdiff`/`bspatch`) on real Windows release
# pairs from the npm registry: patch bytes, encode and decode wall time, and peak resident memory
# (/usr/bin/time -v). Each pair is the largest file that both releases of the package hold.
# Decode times are medians of RUNS runs with the decoders interleaved, so both see the same
# machine. Classic bsdiff takes minutes on a large file, so it encodes each pair once and its
# patch and figures are kept (bench/classic-bsdiff.sh); its encode time is that one run's.
# The corpus: 5 MB to 115 MB executables, native modules and one text file, small releases and
# releases that changed a lot (classic's patch above 15% of the new file, marked "*").
# Targets: patch bytes <= 1.00 x bsdiff's on every pair, geometric mean <= 0.95 x, <= 0.93 x over
# the pairs marked "*"; encode wall <= 0.25 x bsdiff's; decode wall <= 0.7 x bspatch's on
# bsdiff's patch and <= 0.35 x on the same bytes (our patch, column "same"); encoder peak <=
# old + new + 4 (old + 1) + patch + 64 MiB; decoder peak <= 32 MiB, whatever the file size.
# Usage: bench/codec.sh [PACKAGE FROM TO ...]   Environment: CORPUS (all, the default, or
# small: the first four pairs), RUNS (default 3), BUILD_DIR (default build-bench),
# PELK_BENCH_CACHE (see fetch-release.sh). Exit 2: registry unreachable.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-3}
build=${BUILD_DIR:-build-bench}

source bench/codec-corpus.sh
pairs=("$@")
if [ ${#pairs[@]} -eq 0 ]; then
  case ${CORPUS:-all} in
    small) pairs=("${small_corpus[@]}") ;;
    all) pairs=("${small_corpus[@]}" "${more_corpus[@]}") ;;
    *) echo "CORPUS is all or small" >&2; exit 1 ;;
  esac
fi

scripts/install-deps.sh
source bench/codec-tool.sh

# Runs a command under /usr/bin/time -v; appends "wall_seconds peak_kib" to the file $1. The wall
# time is taken around it from the shell's own clock, which starts no process (GNU time counts in
# hundredths of a second, too coarse for the small pairs); GNU time gives the peak memory. No
# `nice` here: its extra exec and lower priority cost the two tools the same milliseconds, a
# large share of a small pair's decode. Run the whole script under nice to spare other work.
timed() {
  local into=$1
  shift
  local start=$EPOCHREALTIME
  /usr/bin/time -v -o "$work/time" "$@" >/dev/null
  local end=$EPOCHREALTIME
  awk -F': ' -v wall="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')" \
      '/Maximum resident set size/ {m = $2} END {print wall, m}' "$work/time" >>"$into"
}

# Removes a decoder's last output and lets the file system settle before the next timed run.
fresh() {
  rm -f "$1"
  sync
}

rows=()
for ((i = 0; i < ${#pairs[@]}; i += 3)); do
  package=${pairs[i]} from=${pairs[i + 1]} to=${pairs[i + 2]}
  old_dir=$(bench/fetch-release.sh "$package" "$from") || exit $?
  new_dir=$(bench/fetch-release.sh "$package" "$to") || exit $?
  path=$(largest_common_file "$old_dir" "$new_dir")
  old="$old_dir/$path" new="$new_dir/$path"
  cat "$old" "$new" >/dev/null
  echo "== $package $from -> $to: $path ($(stat -c %s "$old") -> $(stat -c %s "$new") bytes)" >&2

  classic=$(bench/classic-bsdiff.sh "$old" "$new")
  cp "$classic/patch" "$work/classic.patch"
  read -r _ classic_wall classic_peak <"$classic/figures"
  printf '%s %s\n' "$classic_wall" "$classic_peak" >"$work/enc-classic"
  : >"$work/enc-ours" >"$work/dec-classic" >"$work/dec-ours" >"$work/dec-cross"
  for run in $(seq "$runs"); do
    timed "$work/enc-ours" "$tool" diff "$old" "$new" "$work/ours.patch"
    # Each decoder writes a new file: replacing the last run's output would free its blocks inside
    # the timing, and where the file system discards freed blocks that waits for the device.
    fresh "$work/classic.out"
    timed "$work/dec-classic" bspatch "$old" "$work/classic.out" "$work/classic.patch"
    fresh "$work/ours.out"
    timed "$work/dec-ours" "$tool" patch "$old" "$work/ours.patch" "$work/ours.out"
    cmp -s "$work/classic.out" "$new" || { echo "bspatch did not rebuild $path" >&2; exit 1; }
    cmp -s "$work/ours.out" "$new" || { echo "codec_tool did not rebuild $path" >&2; exit 1; }
    # The decoders side by side on the same bytes: bspatch on our patch, right after ours.
    fresh "$work/cross.out"
    timed "$work/dec-cross" bspatch "$old" "$work/cross.out" "$work/ours.patch"
    cmp -s "$work/cross.out" "$new" || { echo "bspatch did not rebuild $path from our patch" >&2; exit 1; }
    echo "   run $run: encode $(tail -n1 "$work/enc-classic" | cut -d' ' -f1) s vs $(tail -n1 "$work/enc-ours" | cut -d' ' -f1) s," \
         "decode $(tail -n1 "$work/dec-classic" | cut -d' ' -f1) s vs $(tail -n1 "$work/dec-ours" | cut -d' ' -f1) s," \
         "bspatch on our patch $(tail -n1 "$work/dec-cross" | cut -d' ' -f1) s" >&2
  done

  rows+=("$(printf '%s %s %s %s %s %s %s %s %s %s %s %s %s' "${package}@${from}->${to}" \
    "$(stat -c %s "$old")" "$(stat -c %s "$new")" \
    "$(stat -c %s "$work/classic.patch")" "$(stat -c %s "$work/ours.patch")" \
    "$(cut -d' ' -f1 "$work/enc-classic" | median)" "$(cut -d' ' -f1 "$work/enc-ours" | median)" \
    "$(cut -d' ' -f1 "$work/dec-classic" | median)" "$(cut -d' ' -f1 "$work/dec-ours" | median)" \
    "$(cut -d' ' -f2 "$work/enc-ours" | sort -n | tail -n1)" "$(cut -d' ' -f2 "$work/dec-ours" | sort -n | tail -n1)" \
    "$(cut -d' ' -f2 "$work/enc-classic" | sort -n | tail -n1)" "$(cut -d' ' -f1 "$work/dec-cross" | median)")")
done

printf '%s\n' "${rows[@]}" | awk -v runs="$runs" -v cores="$(nproc)" '
  BEGIN {
    printf "codec vs classic bsdiff 4.3, %d cores, medians of %d interleaved runs (wall seconds; bsdiff s: its one cached run)\n", cores, runs
    printf "%-46s %11s %11s %6s | %8s %8s %5s | %7s %7s %5s | %7s %5s | %9s %9s | %9s %9s | %10s\n",
           "pair", "bsdiff B", "ours B", "size", "bsdiff s", "ours s", "enc", "bspatch", "ours s", "dec",
           "bspatch", "same", "enc MiB", "budget", "dec MiB", "budget", "bsdiff MiB"
  }
  {
    mib = 1048576
    size = $5 / $4; enc = $7 / $6; dec = $9 / $8; same = $9 / $13
    enc_mib = $10 * 1024 / mib; dec_mib = $11 * 1024 / mib
    enc_budget = ($2 + $3 + 4 * ($2 + 1) + $5) / mib + 64
    dec_budget = 32
    changed = $4 > 0.15 * $3
    log_all += log(size); n_all++
    if (changed) { log_changed += log(size); n_changed++ }
    if (size > worst) worst = size
    printf "%-46s %11d %11d %6.3f | %8.2f %8.2f %5.3f | %7.3f %7.3f %5.3f | %7.3f %5.3f | %9.1f %9.1f | %9.1f %9.1f | %10.1f\n",
           $1 (changed ? " *" : ""), $4, $5, size, $6, $7, enc, $8, $9, dec, $13, same, enc_mib, enc_budget, dec_mib, dec_budget, $12 * 1024 / mib
  }
  END {
    printf "size: geometric mean %.3f over %d pairs, %.3f over the %d marked *, largest %.3f\n",
           exp(log_all / n_all), n_all, n_changed ? exp(log_changed / n_changed) : 0, n_changed, worst
    print "targets: size <= 1.000 every pair, mean <= 0.950, <= 0.930 over *; enc <= 0.250; dec <= 0.700, same <= 0.350 (bspatch on our patch); peaks within budget"
  }'
