#!/usr/bin/env bash
# Two hostile payloads for one patch entry, applied by the built tool, each on a fresh copy:
#   extra-bomb:  one control record asking for 2.5 GiB of extra bytes (a bzip2 stream of zeros)
#                under a manifest claiming new_size 10^15;
#   record-bomb: 16.7 million empty control records (X = Y = Z = 0, 400 MB of zeros compressed)
#                for an entry whose new content is empty.
# Each must end with its error line in under a second and under 64 MiB. Prints, per payload, its
# size, the median wall seconds of RUNS runs, the largest peak RSS, exit code and error line.
# Usage: bench/hostile.sh   Environment: RUNS (default 3). Needs bzip2, GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-3}

source bench/release-tool.sh

# A 64-bit little-endian sign-magnitude integer (non-negative here), as bsdiff-4 writes them.
le64() {
  local value=$1 i
  for ((i = 0; i < 8; i++)); do printf "\\x$(printf %02x $((value & 255)))"; value=$((value >> 8)); done
}
zeros_bz2() { head -c "$1" /dev/zero | bzip2 -6; }

# A bsdiff-4 patch from its three compressed blocks and the header's new size.
assemble() {
  local control=$1 difference=$2 extra=$3 new_size=$4
  { printf 'BSDIFF40'; le64 "$(stat -c %s "$control")"; le64 "$(stat -c %s "$difference")"; le64 "$new_size"
    cat "$control" "$difference" "$extra"; }
}

mkdir -p "$work/from" "$work/to"
seq 1 12000 >"$work/from/b.bin"
sed 's/^5000$/5001/' "$work/from/b.bin" >"$work/to/b.bin"
"$tool" create "$work/from" "$work/to" "$work/bundle" 1.0.0 1.0.1 >/dev/null
size=$(stat -c %s "$work/to/b.bin")

printf '' | bzip2 -6 >"$work/empty.bz2"
{ le64 0; le64 $((5 << 29)); le64 0; } | bzip2 -6 >"$work/one-record.bz2"
echo "compressing 2.5 GiB and 400 MB of zeros for the payloads..." >&2
zeros_bz2 $((5 << 29)) >"$work/extra.bz2"
zeros_bz2 $((24 << 24)) >"$work/records.bz2"
assemble "$work/one-record.bz2" "$work/empty.bz2" "$work/extra.bz2" 1000000000000000 >"$work/extra-bomb.bin"
assemble "$work/records.bz2" "$work/empty.bz2" "$work/empty.bz2" 0 >"$work/record-bomb.bin"
empty_sha=$(sha256sum </dev/null | cut -d' ' -f1)

printf '| payload | bytes | wall s (median of %d) | peak RSS MiB | exit | error line |\n|---|---|---|---|---|---|\n' "$runs"
for bomb in extra-bomb record-bomb; do
  walls=() peak=0
  for ((run = 0; run < runs; run++)); do
    rm -rf "$work/base" "$work/forged"
    cp -a "$work/from" "$work/base"
    cp -a "$work/bundle" "$work/forged"
    cp "$work/$bomb.bin" "$work/forged/payload/000000.bin"
    if [ "$bomb" = extra-bomb ]; then
      sed -i "s/\"new_size\": $size/\"new_size\": 1000000000000000/" "$work/forged/delta-manifest.json"
    else
      sed -i -e "s/\"new_size\": $size/\"new_size\": 0/" -e "s/\"target_size\": $size/\"target_size\": 0/" \
             -e "s/\"new_sha256\": \"[0-9a-f]*\"/\"new_sha256\": \"$empty_sha\"/" "$work/forged/delta-manifest.json"
    fi
    set +e
    /usr/bin/time -f '%e %M' -o "$work/time" "$tool" apply "$work/base" "$work/forged" 1.0.0 1.0.1 2>"$work/err" >/dev/null
    code=$?
    set -e
    # GNU time puts "Command exited with non-zero status 1" before its own line.
    read -r seconds rss < <(tail -n1 "$work/time")
    walls+=("$seconds")
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  printf '| %s | %s | %s | %.1f | %s | %s |\n' "$bomb" "$(stat -c %s "$work/$bomb.bin")" \
    "$(printf '%s\n' "${walls[@]}" | median)" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$code" "$(head -n1 "$work/err")"
done
