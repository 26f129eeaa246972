#!/usr/bin/env bash
# How a release pipeline can ship a bundle: `create` on each release pair and on a tree of
# thousands of files, then the bundle packed several ways. Prints one Markdown table: per pair the
# files of the new tree and the manifest's share of the bundle; per packing the packed bytes (and
# against the bundle as written), the time and peak RSS to pack it (the release side) and to unpack
# it into a fresh directory (the user's side: an updater on a 2-core machine). Times are medians of
# RUNS runs, unpinned and pinned to two processors (`taskset -c 0,1`), each with its ratio to
# `tar + gzip -9` in brackets; they include starting every process of the packing, which an updater
# that runs these tools pays too. Peak RSS is that of a packing's largest process (GNU time's).
# Usage: bench/bundle-packing.sh [RUNS [PATTERN]]   (default 5 runs, every pair; run it under `nice`)
# PATTERN (grep -E) picks pairs by package name, e.g. 'next'.
# Needs: a Release build in build/release (made here when missing), GNU time, tar, gzip, bzip2, xz,
# zstd, zip and unzip (installed here when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
pattern=${2:-.}

scripts/install-deps.sh xz-utils zstd zip unzip
source bench/release-tool.sh

# Beside the release pairs, a tree of 6,873 files (120 MB) of which 44 change: the manifest lists
# every file, so it is almost all of that bundle.
pairs=("${release_pairs[@]}" "next 15.1.6 15.1.7")

# Each packing: its name, a command that packs the bundle directory $bundle into the file $packed,
# and one that unpacks $packed into the empty directory $into; sh runs both. The compressors read
# the tar as a file, not from a pipe, so that zstd fits the window it asks of the decoder to the
# tar's size.
bundle=$work/bundle packed=$work/bundle.pack into=$work/unpacked
export bundle packed into
names=() packs=() unpacks=()
packing() { names+=("$1"); packs+=("$2"); unpacks+=("$3"); }
packing "tar" 'tar -C "$bundle" -cf "$packed" .' 'tar -xf "$packed" -C "$into"'
for compressor in "gzip -9" "bzip2 -9" "xz -9" "xz -9e" "zstd -19" "zstd -19 --long" "zstd --ultra -22"; do
  packing "tar + $compressor" \
    "tar -C \"\$bundle\" -cf \"\$packed.tar\" . && $compressor -qc \"\$packed.tar\" >\"\$packed\" && rm \"\$packed.tar\"" \
    "${compressor%% *} -dqc \"\$packed\" | tar -xf - -C \"\$into\""
done
packing "zip -9" 'cd "$bundle" && zip -q -9 -r "$packed" .' 'unzip -q "$packed" -d "$into"'
gzip_packing=1
pins=("" "taskset -c 0,1")

# Runs the shell command $2 under /usr/bin/time -v, after the words of $3 (a pinning, or none);
# appends "wall_seconds peak_kib" to the file $1. The wall time comes from the shell's own clock
# (GNU time counts in hundredths of a second, too coarse for a small bundle's unpack).
timed() {
  sync
  local start=$EPOCHREALTIME
  $3 /usr/bin/time -v -o "$work/time" sh -c "$2"
  local end=$EPOCHREALTIME
  awk -F': ' -v wall="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')" \
      '/Maximum resident set size/ { m = $2 } END { print wall, m }' "$work/time" >>"$1"
}
# The median of column $1 of the files that follow.
median_of() { local column=$1; shift; cat "$@" | awk -v c="$column" '{ print $c }' | median; }
# The median time $1, scaled by $2 and printed with the format $3, then its ratio to gzip's, $4.
cell() { printf "$3 (%s)" "$(awk -v t="$1" -v s="$2" 'BEGIN { print t * s }')" "$(ratio "$1" "$4")"; }
mib_of_kib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo "| release pair | files | manifest share | packing | bytes | / bundle | pack s (/ gzip) | pack s, 2 CPUs (/ gzip) | pack RSS MiB | unpack ms (/ gzip) | unpack ms, 2 CPUs (/ gzip) | unpack RSS MiB |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
for pair in "${pairs[@]}"; do
  read -r package from_version to_version <<<"$pair"
  grep -qE "$pattern" <<<"$package" || continue
  from=$(bench/fetch-release.sh "$package" "$from_version")
  to=$(bench/fetch-release.sh "$package" "$to_version")
  rm -rf "${work:?}"/*
  "$tool" create "$from" "$to" "$bundle" "$from_version" "$to_version" >/dev/null
  mkdir "$work/figures"
  sizes=()
  for ((run = 0; run < runs; run++)); do
    for i in "${!names[@]}"; do
      for p in "${!pins[@]}"; do
        rm -f "$packed"
        timed "$work/figures/pack.$i.$p" "${packs[i]}" "${pins[p]}"
        sizes[i]=$(stat -c %s "$packed")
        rm -rf "$into" && mkdir "$into"
        timed "$work/figures/unpack.$i.$p" "${unpacks[i]}" "${pins[p]}"
        diff -r "$into" "$bundle" >/dev/null || { echo "${names[i]} of $package changed the bundle" >&2; exit 1; }
      done
    done
  done

  bundle_bytes=$(bytes_of "$bundle")
  lead="| $package $from_version -> $to_version | $(find "$to" -type f | wc -l) | $(awk -v m="$(stat -c %s "$bundle/delta-manifest.json")" -v b="$bundle_bytes" 'BEGIN { printf "%.1f%%", 100 * m / b }')"
  echo "$lead | directory as is | $bundle_bytes | 1.00 | - | - | - | - | - | - |"
  for p in "${!pins[@]}"; do
    gzip_pack[p]=$(median_of 1 "$work/figures/pack.$gzip_packing.$p")
    gzip_unpack[p]=$(median_of 1 "$work/figures/unpack.$gzip_packing.$p")
  done
  for i in "${!names[@]}"; do
    row="$lead | ${names[i]} | ${sizes[i]} | $(ratio "${sizes[i]}" "$bundle_bytes")"
    for p in "${!pins[@]}"; do row+=" | $(cell "$(median_of 1 "$work/figures/pack.$i.$p")" 1 %.3f "${gzip_pack[p]}")"; done
    row+=" | $(mib_of_kib "$(median_of 2 "$work"/figures/pack."$i".*)")"
    for p in "${!pins[@]}"; do row+=" | $(cell "$(median_of 1 "$work/figures/unpack.$i.$p")" 1000 %.1f "${gzip_unpack[p]}")"; done
    echo "$row | $(mib_of_kib "$(median_of 2 "$work"/figures/unpack."$i".*)") |"
  done
done
