#!/usr/bin/env bash
# A generated 1 GiB file patched end to end: `create` on an old and a new release of one 1 GiB file
# (random bytes; the new one with a run inserted, a run removed and scattered edits), then `apply`
# on a copy of the old release, side by side with classic `bspatch` on the same patch bytes.
# Shows that apply's memory does not grow with the file: its peak RSS should stay at the 32 MiB
# of the release pairs. Not part of the tests: it takes minutes and about 8 GiB for `create`.
# Usage: bench/big-file.sh [RUNS]   (default 3; run it under `nice`). Needs bspatch, GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
mib=${BIG_FILE_MIB:-1024}

source bench/release-tool.sh

mkdir -p "$work/from" "$work/to"
head -c $((mib << 20)) /dev/urandom >"$work/from/big.bin"
# Bytes [from, from + count) of the old file.
part() { dd if="$work/from/big.bin" bs=1M iflag=skip_bytes,count_bytes skip="$1" count="$2" status=none; }
quarter=$((mib << 18))
{ part 0 "$quarter"                                   # the first quarter
  head -c $((1 << 20)) /dev/urandom                   # a new MiB
  part "$quarter" $((2 * quarter))                    # the second and third quarters
  part $((3 * quarter + (4 << 20))) $((quarter - (4 << 20)))   # the last quarter less its first 4 MiB
} >"$work/to/big.bin"
for offset in 1000 $((mib << 17)) $((mib << 19)) $(((mib << 20) - 5000000)); do
  printf 'edit' | dd of="$work/to/big.bin" bs=1 seek="$offset" conv=notrunc status=none
done
echo "old $(stat -c %s "$work/from/big.bin") bytes, new $(stat -c %s "$work/to/big.bin") bytes" >&2

/usr/bin/time -f '%e %M' -o "$work/create.time" "$tool" create "$work/from" "$work/to" "$work/bundle" 1.0.0 1.0.1 >/dev/null
read -r create_seconds create_rss <"$work/create.time"
patch=$(find "$work/bundle/payload" -type f)
echo "create: ${create_seconds}s, peak $((create_rss / 1024)) MiB, payload $(stat -c %s "$patch") bytes" >&2

apply_times=() apply_rss=() bspatch_times=() bspatch_rss=()
for ((run = 0; run < runs; run++)); do
  rm -rf "$work/installed" "$work/classic.out"
  cp -a "$work/from" "$work/installed"
  sync
  /usr/bin/time -f '%e %M' -o "$work/apply.time" "$tool" apply "$work/installed" "$work/bundle" 1.0.0 1.0.1 >/dev/null
  read -r seconds rss <"$work/apply.time"; apply_times+=("$seconds"); apply_rss+=("$rss")
  cmp -s "$work/installed/big.bin" "$work/to/big.bin" || { echo "apply did not rebuild big.bin" >&2; exit 1; }
  /usr/bin/time -f '%e %M' -o "$work/bspatch.time" bspatch "$work/from/big.bin" "$work/classic.out" "$patch"
  read -r seconds rss <"$work/bspatch.time"; bspatch_times+=("$seconds"); bspatch_rss+=("$rss")
  echo "   run $run: apply ${apply_times[-1]} s, $((rss / 1024)) MiB for bspatch; apply peak $((apply_rss[-1] / 1024)) MiB" >&2
done

a=$(printf '%s\n' "${apply_times[@]}" | median); b=$(printf '%s\n' "${bspatch_times[@]}" | median)
echo "| file | apply s | bspatch s | apply/bspatch | apply RSS MiB | bspatch RSS MiB |"
echo "|---|---|---|---|---|---|"
printf '| %d MiB | %s | %s | %.2f | %.1f | %.1f |\n' "$mib" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')" \
  "$(printf '%s\n' "${apply_rss[@]}" | median | awk '{ print $1 / 1024 }')" \
  "$(printf '%s\n' "${bspatch_rss[@]}" | median | awk '{ print $1 / 1024 }')"
