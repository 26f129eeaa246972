# Sourced by the benchmarks that run this checkout beside an earlier revision, after
# release-tool.sh: builds the revision's Release `pelk-delta-helper` and `codec_tool` in a worktree
# of its own under $TMPDIR, kept for the next run, and sets `base_tool` and `base_codec` to them
# (needs `revision`); builds this checkout's `codec_tool` as `codec`; gives `timed` and
# `column_median`.
# Revisions before libdivsufsort was compiled from source link the system's.
scripts/install-deps.sh libdivsufsort-dev
base_src=${TMPDIR:-/tmp}/pelk-side-by-side-$(git rev-parse --short "$revision")
if [ ! -d "$base_src" ]; then git worktree add --detach -q "$base_src" "$revision"; fi
cmake -S "$base_src" -B "$base_src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_BUILD_TESTS=OFF >/dev/null
cmake --build "$base_src/build" --target pelk-delta-helper codec_tool >/dev/null
base_tool=$base_src/build/pelk-delta-helper
base_codec=$base_src/build/bench/codec_tool
cmake --build build/release --target codec_tool >/dev/null
codec=$PWD/build/release/bench/codec_tool

# Runs a command under GNU time; appends "wall cpu peak_kib" to the file $1. Wall time from the
# shell's clock (GNU time counts hundredths of a second).
timed() {
  local into=$1
  shift
  local start=$EPOCHREALTIME
  /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" >/dev/null
  local end=$EPOCHREALTIME
  read -r user system peak <"$work/time"
  awk -v a="$start" -v b="$end" -v u="$user" -v s="$system" -v m="$peak" \
      'BEGIN { printf "%.4f %.2f %d\n", b - a, u + s, m }' >>"$into"
}
column_median() { awk -v c="$2" '{ print $c }' "$1" | median; }
