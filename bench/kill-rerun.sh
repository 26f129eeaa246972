#!/usr/bin/env bash
# A real apply of a benchmark release pair killed (SIGKILL) at a random moment, then the same
# apply run again, KILLS times: counts how many of the runs again end with the success line and a
# tree equal to the new release. The moments are spread over the length of a clean run; the report
# gives their spread, as seconds and by fifths of the clean run.
# Usage: bench/kill-rerun.sh [KILLS [PACKAGE FROM TO]]   (default 40 kills of the deno pair)
# Needs: a Release build in build/release (made here when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
kills=${1:-40}
package=${2:-@deno/win32-x64} from_version=${3:-2.9.5} to_version=${4:-2.9.6}

source bench/release-tool.sh
from=$(bench/fetch-release.sh "$package" "$from_version")
to=$(bench/fetch-release.sh "$package" "$to_version")
"$tool" create "$from" "$to" "$work/bundle" "$from_version" "$to_version" >/dev/null

apply() { "$tool" apply "$work/installed" "$work/bundle" "$from_version" "$to_version"; }
fresh_copy() { rm -rf "$work/installed"; cp -a "$from" "$work/installed"; sync; }

fresh_copy
start=$(date +%s%N)
apply >/dev/null
clean_ns=$(( $(date +%s%N) - start ))

killed=0 finished_first=0 succeeded=0
declare -A outcomes
for ((i = 0; i < kills; i++)); do
  fresh_copy
  # Uniform over 1.2 times the clean run, from 32 random bits: bash's RANDOM has 15, and two of
  # them reach only about 1.07 s.
  delay=$(awk -v ns="$clean_ns" -v r="$SRANDOM" 'BEGIN { printf "%.6f", ns * 1.2 * r / 4294967296 / 1e9 }')
  echo "$delay" >>"$work/delays"
  # The tool itself in the background, not a shell around it: the kill must reach the tool.
  "$tool" apply "$work/installed" "$work/bundle" "$from_version" "$to_version" >/dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  if kill -KILL "$pid" 2>/dev/null; then killed=$((killed + 1)); else finished_first=$((finished_first + 1)); fi
  wait "$pid" 2>/dev/null || true
  debris=$(find "$work/installed" -name '*.pelk-delta-*.tmp' | wc -l)
  if out=$(apply 2>&1) && [ "$out" = "PELK delta applied and verified: $from_version -> $to_version" ] \
     && diff -r "$work/installed" "$to" >/dev/null; then
    succeeded=$((succeeded + 1))
    outcomes["finished (staging files left by the kill: $debris)"]=$(( ${outcomes["finished (staging files left by the kill: $debris)"]:-0} + 1 ))
  else
    outcomes["not finished: ${out}"]=$(( ${outcomes["not finished: ${out}"]:-0} + 1 ))
  fi
done

echo "$package $from_version -> $to_version: clean apply $(awk -v ns="$clean_ns" 'BEGIN { printf "%.3f", ns / 1e9 }') s;" \
     "$kills runs, $killed killed mid-run, $finished_first ended before the kill"
sort -g "$work/delays" | awk -v clean="$clean_ns" '
  { v[NR] = $1; fifth = int($1 * 1e9 / clean * 5); n[fifth > 5 ? 5 : fifth]++ }
  END {
    printf "kill moments: min %.3f s, quartiles %.3f %.3f %.3f s, max %.3f s; by fifths of the clean run:",
           v[1], v[int((NR + 3) / 4)], v[int((NR + 1) / 2)], v[int((3 * NR + 3) / 4)], v[NR]
    for (i = 0; i < 5; i++) printf " %d", n[i]
    printf ", after it: %d\n", n[5]
  }'
for outcome in "${!outcomes[@]}"; do echo "  run again: $outcome: ${outcomes[$outcome]}"; done
echo "runs again that ended with the success line and the new release: $succeeded of $kills"
[ "$succeeded" -eq "$kills" ]
