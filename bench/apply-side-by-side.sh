#!/usr/bin/env bash
# `apply` and the patch decoder of this checkout side by side with those of an earlier revision,
# on the benchmark release pairs: both tools apply the same bundle (made once by this checkout's
# `create`) to fresh copies of the old release, interleaved run by run so both see the same
# machine. Prints one Markdown table: medians of RUNS runs of wall time, processor time (user +
# system) and peak RSS, and the ratios this checkout / the earlier one. The decoder columns time
# `codec_tool patch` of both revisions on the pair's largest changed file and the same patch bytes.
# Usage: bench/apply-side-by-side.sh REVISION [RUNS [PATTERN]]   (default 7 runs, every pair)
# REVISION is built in a worktree of its own under $TMPDIR; PATTERN (grep -E) picks pairs by name.
# Needs: GNU time. Run it under `nice`.
set -euo pipefail
cd "$(dirname "$0")/.."
revision=${1:?usage: bench/apply-side-by-side.sh REVISION [RUNS [PATTERN]]}
runs=${2:-7}
pattern=${3:-.}

source bench/release-tool.sh
source bench/side-by-side.sh

largest_changed_file() {
  (cd "$1" && find . -type f -printf '%s %P\n') | sort -rn | while read -r _ path; do
    if [ -f "$2/$path" ] && ! cmp -s "$1/$path" "$2/$path"; then printf '%s\n' "$path"; return; fi
  done
}

apply_run() {
  local into=$1 which_tool=$2
  rm -rf "$work/installed"
  cp -a "$from" "$work/installed"
  sync
  timed "$into" "$which_tool" apply "$work/installed" "$work/bundle" "$from_version" "$to_version"
  diff -r "$work/installed" "$to" >/dev/null || { echo "apply of $package by $which_tool differs" >&2; exit 1; }
}

decode_run() {
  local into=$1 which_codec=$2
  rm -f "$work/decoded"
  sync
  timed "$into" "$which_codec" patch "$old" "$work/file.patch" "$work/decoded"
  cmp -s "$work/decoded" "$new" || { echo "decode of $package by $which_codec differs" >&2; exit 1; }
}

echo "base: $revision ($(git rev-parse --short "$revision")), this: $(git rev-parse --short HEAD)$(git diff --quiet HEAD || echo ' + changes')"
echo "| release pair | apply s base | apply s this | ratio | apply cpu s base / this | apply peak KiB base / this | decode s base | decode s this | ratio | decode peak KiB base / this |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for pair in "${release_pairs[@]}"; do
  read -r package from_version to_version <<<"$pair"
  grep -qE "$pattern" <<<"$package" || continue
  from=$(bench/fetch-release.sh "$package" "$from_version")
  to=$(bench/fetch-release.sh "$package" "$to_version")
  rm -rf "$work/bundle"
  "$tool" create "$from" "$to" "$work/bundle" "$from_version" "$to_version" >/dev/null
  path=$(largest_changed_file "$from" "$to")
  old="$from/$path" new="$to/$path"
  "$codec" diff "$old" "$new" "$work/file.patch"

  : >"$work/apply-base" >"$work/apply-this" >"$work/decode-base" >"$work/decode-this"
  for ((run = 0; run < runs; run++)); do
    apply_run "$work/apply-base" "$base_tool"
    apply_run "$work/apply-this" "$tool"
    decode_run "$work/decode-base" "$base_codec"
    decode_run "$work/decode-this" "$codec"
  done
  ab=$(column_median "$work/apply-base" 1) at=$(column_median "$work/apply-this" 1)
  db=$(column_median "$work/decode-base" 1) dt=$(column_median "$work/decode-this" 1)
  printf '| %s %s -> %s | %.3f | %.3f | %s | %.2f / %.2f | %d / %d | %.3f | %.3f | %s | %d / %d |\n' \
    "$package" "$from_version" "$to_version" "$ab" "$at" "$(ratio "$at" "$ab")" \
    "$(column_median "$work/apply-base" 2)" "$(column_median "$work/apply-this" 2)" \
    "$(column_median "$work/apply-base" 3)" "$(column_median "$work/apply-this" 3)" \
    "$db" "$dt" "$(ratio "$dt" "$db")" \
    "$(column_median "$work/decode-base" 3)" "$(column_median "$work/decode-this" 3)"
done
