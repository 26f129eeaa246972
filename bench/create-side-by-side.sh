#!/usr/bin/env bash
# `create` of this checkout side by side with that of an earlier revision on the benchmark
# release pairs, interleaved run by run and alternating which goes first, so both see the same
# machine. Prints one Markdown table: medians of RUNS runs of wall time, processor time (user +
# system) and peak RSS, the bundle bytes of each, and the ratios this checkout / the earlier one.
# Pin both to two processors by running the script under `taskset -c 0,1`.
# Usage: bench/create-side-by-side.sh REVISION [RUNS [PATTERN]]   (default 5 runs, every pair)
# REVISION is built in a worktree of its own under $TMPDIR; PATTERN (grep -E) picks pairs by name.
# Needs: GNU time. Run it under `nice`.
set -euo pipefail
cd "$(dirname "$0")/.."
revision=${1:?usage: bench/create-side-by-side.sh REVISION [RUNS [PATTERN]]}
runs=${2:-5}
pattern=${3:-.}

source bench/release-tool.sh
source bench/side-by-side.sh

create_run() {
  local into=$1 which_tool=$2
  rm -rf "$work/bundle"
  sync
  timed "$into" "$which_tool" create "$from" "$to" "$work/bundle" "$from_version" "$to_version"
  bytes_of "$work/bundle" >"$into.bytes"
}

echo "base: $revision ($(git rev-parse --short "$revision")), this: $(git rev-parse --short HEAD)$(git diff --quiet HEAD || echo ' + changes'), processors: $(nproc)"
echo "| release pair | create s base | create s this | ratio | cpu s base / this | peak KiB base / this | bundle bytes base / this | ratio |"
echo "|---|---|---|---|---|---|---|---|"
for pair in "${release_pairs[@]}"; do
  read -r package from_version to_version <<<"$pair"
  grep -qE "$pattern" <<<"$package" || continue
  from=$(bench/fetch-release.sh "$package" "$from_version")
  to=$(bench/fetch-release.sh "$package" "$to_version")
  : >"$work/base" >"$work/this"
  for ((run = 0; run < runs; run++)); do
    if ((run % 2 == 0)); then
      create_run "$work/base" "$base_tool"
      create_run "$work/this" "$tool"
    else
      create_run "$work/this" "$tool"
      create_run "$work/base" "$base_tool"
    fi
  done
  bb=$(cat "$work/base.bytes") bt=$(cat "$work/this.bytes")
  wb=$(column_median "$work/base" 1) wt=$(column_median "$work/this" 1)
  printf '| %s %s -> %s | %.3f | %.3f | %s | %.2f / %.2f | %d / %d | %d / %d | %s |\n' \
    "$package" "$from_version" "$to_version" "$wb" "$wt" "$(ratio "$wt" "$wb")" \
    "$(column_median "$work/base" 2)" "$(column_median "$work/this" 2)" \
    "$(column_median "$work/base" 3)" "$(column_median "$work/this" 3)" \
    "$bb" "$bt" "$(ratio "$bt" "$bb" 4)"
done
