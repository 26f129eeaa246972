#!/usr/bin/env bash
# The patch encoder of this checkout side by side with that of an earlier revision on the codec
# corpus (the largest common file of each bench/codec.sh pair): patch bytes of each and whether
# they are identical, and medians of RUNS interleaved encodes (alternating which goes first) of
# wall time, processor time (user + system) and peak RSS. Prints one Markdown table with the
# ratios this checkout / the earlier one. Pin both to two processors by running the script under
# `taskset -c 0,1`.
# Usage: bench/codec-side-by-side.sh REVISION [RUNS [PATTERN]]   (default 1 run, every pair)
# REVISION is built in a worktree of its own under $TMPDIR; PATTERN (grep -E) picks pairs by name.
# Needs: GNU time. Run it under `nice`.
set -euo pipefail
cd "$(dirname "$0")/.."
revision=${1:?usage: bench/codec-side-by-side.sh REVISION [RUNS [PATTERN]]}
runs=${2:-1}
pattern=${3:-.}

source bench/release-tool.sh
source bench/side-by-side.sh
source bench/codec-corpus.sh
pairs=("${small_corpus[@]}" "${more_corpus[@]}")

echo "base: $revision ($(git rev-parse --short "$revision")), this: $(git rev-parse --short HEAD)$(git diff --quiet HEAD || echo ' + changes'), processors: $(nproc)"
echo "| pair | patch bytes base / this | ratio | same | encode s base / this | ratio | cpu s base / this | ratio | peak KiB base / this |"
echo "|---|---|---|---|---|---|---|---|---|"
for ((i = 0; i < ${#pairs[@]}; i += 3)); do
  package=${pairs[i]} from=${pairs[i + 1]} to=${pairs[i + 2]}
  grep -qE "$pattern" <<<"$package" || continue
  old_dir=$(bench/fetch-release.sh "$package" "$from")
  new_dir=$(bench/fetch-release.sh "$package" "$to")
  path=$(largest_common_file "$old_dir" "$new_dir")
  : >"$work/base" >"$work/this"
  for ((run = 0; run < runs; run++)); do
    if ((run % 2 == 0)); then order=(base this); else order=(this base); fi
    for which in "${order[@]}"; do
      encoder=$codec
      [ "$which" = base ] && encoder=$base_codec
      timed "$work/$which" "$encoder" diff "$old_dir/$path" "$new_dir/$path" "$work/$which.patch"
    done
  done
  bb=$(stat -c %s "$work/base.patch") bt=$(stat -c %s "$work/this.patch")
  same=no
  cmp -s "$work/base.patch" "$work/this.patch" && same=yes
  wb=$(column_median "$work/base" 1) wt=$(column_median "$work/this" 1)
  cb=$(column_median "$work/base" 2) ct=$(column_median "$work/this" 2)
  printf '| %s %s -> %s | %d / %d | %s | %s | %.3f / %.3f | %s | %.2f / %.2f | %s | %d / %d |\n' \
    "$package" "$from" "$to" "$bb" "$bt" "$(ratio "$bt" "$bb" 4)" "$same" "$wb" "$wt" "$(ratio "$wt" "$wb")" \
    "$cb" "$ct" "$(ratio "$ct" "$cb")" "$(column_median "$work/base" 3)" "$(column_median "$work/this" 3)"
done
