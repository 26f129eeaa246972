#!/usr/bin/env bash
# The create and apply pipelines on real release pairs from the npm registry, side by side with
# the classic bsdiff/bspatch over the same changed files. Prints one Markdown table: medians of
# RUNS runs (wall seconds), the ratios against the classic tools, peak RSS, and the bundle size
# against the new tree and its `tar | bzip2 -6` size.
# Usage: bench/pipeline-bench.sh [RUNS [PATTERN]]   (default 3 runs, every pair; run it under `nice`)
# PATTERN (grep -E) picks pairs by package name, e.g. 'esbuild|typescript'.
# Needs: a Release build in build/release (made here when missing), bsdiff, bspatch, GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
pattern=${2:-.}

source bench/release-tool.sh
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
mib() { awk -v b="$1" 'BEGIN { printf "%.2f", b / 1048576 }'; }

# Relative paths of the files present in both trees whose bytes differ.
changed_files() {
  (cd "$1" && find . -type f | sort) | while read -r f; do
    [ -f "$2/$f" ] && ! cmp -s "$1/$f" "$2/$f" && printf '%s\n' "$f"
  done
}

echo "| release pair | files | changed | new tree MiB | tar.bz2 MiB | bundle MiB | create s | bsdiff s | create/bsdiff | apply s | bspatch s | apply/bspatch | create RSS MiB | apply RSS MiB | largest entry MiB |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for pair in "${release_pairs[@]}"; do
  read -r package from_version to_version <<<"$pair"
  grep -qE "$pattern" <<<"$package" || continue
  from=$(bench/fetch-release.sh "$package" "$from_version")
  to=$(bench/fetch-release.sh "$package" "$to_version")
  mapfile -t changed < <(changed_files "$from" "$to")
  # Each changed file's classic patch name, worked out here so that the timed loops start no
  # process but bsdiff and bspatch.
  patch_names=()
  for f in "${changed[@]}"; do patch_names+=("classic.patch.$(echo "$f" | md5sum | cut -c1-12)"); done

  create_times=() bsdiff_times=() apply_times=() bspatch_times=() create_rss=() apply_rss=()
  for ((run = 0; run < runs; run++)); do
    rm -rf "$work"/*
    /usr/bin/time -f '%e %M' -o "$work/create.time" "$tool" create "$from" "$to" "$work/bundle" "$from_version" "$to_version" >/dev/null
    read -r seconds rss < "$work/create.time"; create_times+=("$seconds"); create_rss+=("$rss")

    start=$(now)
    for i in "${!changed[@]}"; do bsdiff "$from/${changed[i]}" "$to/${changed[i]}" "$work/${patch_names[i]}"; done
    bsdiff_times+=("$(elapsed "$start" "$(now)")")

    cp -a "$from" "$work/installed"
    sync
    # Timed like the bspatch loop below (GNU time alone counts in hundredths of a second); GNU
    # time still gives the peak memory.
    start=$(now)
    /usr/bin/time -f '%e %M' -o "$work/apply.time" "$tool" apply "$work/installed" "$work/bundle" "$from_version" "$to_version" >/dev/null
    apply_times+=("$(elapsed "$start" "$(now)")")
    read -r _ rss < "$work/apply.time"; apply_rss+=("$rss")

    start=$(now)
    for i in "${!changed[@]}"; do bspatch "$from/${changed[i]}" "$work/classic.out" "$work/${patch_names[i]}"; done
    bspatch_times+=("$(elapsed "$start" "$(now)")")
    diff -r "$work/installed" "$to" >/dev/null || { echo "round trip of $package differs" >&2; exit 1; }
  done

  # The largest single entry apply holds: old + payload + new content of one path.
  largest=0
  while IFS= read -r entry; do
    [ "$entry" -gt "$largest" ] && largest=$entry
  done < <(cd "$to" && find . -type f | while read -r f; do
             old=0; [ -f "$from/$f" ] && old=$(stat -c %s "$from/$f")
             echo $((old + $(stat -c %s "$f") * 2))
           done)

  c=$(printf '%s\n' "${create_times[@]}" | median); b=$(printf '%s\n' "${bsdiff_times[@]}" | median)
  a=$(printf '%s\n' "${apply_times[@]}" | median); p=$(printf '%s\n' "${bspatch_times[@]}" | median)
  cr=$(printf '%s\n' "${create_rss[@]}" | median); ar=$(printf '%s\n' "${apply_rss[@]}" | median)
  printf '| %s %s -> %s | %s | %s | %s | %s | %s | %.2f | %.2f | %s | %.3f | %.3f | %s | %s | %s | %s |\n' \
    "$package" "$from_version" "$to_version" "$(find "$to" -type f | wc -l)" "${#changed[@]}" \
    "$(mib "$(bytes_of "$to")")" "$(mib "$(tar -C "$to" -cf - . | bzip2 -6 | wc -c)")" \
    "$(mib "$(bytes_of "$work/bundle")")" "$c" "$b" "$(ratio "$c" "$b")" "$a" "$p" "$(ratio "$a" "$p")" \
    "$(mib $((${cr%.*} * 1024)))" "$(mib $((${ar%.*} * 1024)))" "$(mib "$largest")"
done
