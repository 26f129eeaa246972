#!/usr/bin/env bash
# Our patch codec against Debian's classic bsdiff 4.3 at scale: for COUNT generated old/new pairs
# of different shapes (unrelated random bytes, insertions, deletions, moved blocks, repeated
# blocks, scattered byte edits, text edits; sizes from a few bytes to past the encoder's 512 KiB
# chunk) and for the executables of real release pairs from the npm registry, four ways round:
#   our patch      -> bspatch, and -> our decoder (codec_tool patch, the streaming decoder apply uses)
#   bsdiff's patch -> bspatch, and -> our decoder
# Every one of the four must rebuild the new file byte for byte. Prints the counts per shape and
# exits 1 if any pair fails (its files are kept and named). Empty files are left out: bsdiff
# cannot read them (it maps the file); the regular tests cover them with our own encoder.
#
# Usage: bench/interop.sh [COUNT]          (default 300; the test suite runs a short version)
# Environment: CODEC_TOOL (a built codec_tool; default: build it in BUILD_DIR, default
#   build-bench), NPM_PAIRS ("PACKAGE FROM TO ..."; default the esbuild pair, "" for none; the
#   biome and deno executables work too but classic bsdiff needs minutes and gigabytes on them),
#   MAX_SIZE (largest generated file, default 700000), PELK_BENCH_CACHE (fetch-release.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-300}
max_size=${MAX_SIZE:-700000}
npm_pairs=${NPM_PAIRS-"@esbuild/win32-x64 0.24.0 0.24.2"}

if [ -z "${CODEC_TOOL:-}" ]; then
  scripts/install-deps.sh
  build=${BUILD_DIR:-build-bench}
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_SANITIZE=OFF -DPELK_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target codec_tool >/dev/null
  CODEC_TOOL="$(pwd)/$build/bench/codec_tool"
fi
command -v bsdiff >/dev/null && command -v bspatch >/dev/null || { echo "bsdiff and bspatch are needed" >&2; exit 2; }

work=$(mktemp -d)
keep=0
trap '[ $keep = 1 ] || rm -rf "$work"' EXIT

# The generated pairs: $work/pairs/NNNN-SHAPE.old and .new, the same for the same COUNT.
python3 - "$work/pairs" "$count" "$max_size" <<'PY'
import os, random, sys
out, count, max_size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(out)
words = [b"delta", b"bundle", b"install", b"version", b"window", b"= ", b"true", b"path", b"# note", b"\n"]

def rnd(r, n): return r.randbytes(n)
def text(r, n):
    parts, size = [], 0
    while size < n:
        w = r.choice(words); parts.append(w + b" "); size += len(w) + 1
    return b"".join(parts)[:n]
def program(r, n):
    # Code-like: short instruction runs and 32-bit addresses that shift between releases.
    out, address = bytearray(), 0x401000
    while len(out) < n:
        out += bytes(r.randrange(48) for _ in range(8 + r.randrange(24)))
        out += address.to_bytes(4, "little"); address += 16 + r.randrange(64)
    return bytes(out[:n])
def base(r, n): return r.choice([rnd, text, program])(r, n)
def size(r):
    # Mostly small, some around and past the encoder's 512 KiB chunk.
    return r.choice([r.randrange(1, 64), r.randrange(64, 4096), r.randrange(4096, 65536),
                     r.randrange(65536, max(65537, max_size))])

def insertions(r, old):
    new = bytearray(old)
    for _ in range(1 + r.randrange(5)):
        at = r.randrange(len(new) + 1); new[at:at] = base(r, 1 + r.randrange(2000))
    return bytes(new)
def deletions(r, old):
    new = bytearray(old)
    for _ in range(1 + r.randrange(5)):
        if len(new) < 2: break
        at = r.randrange(len(new)); del new[at:at + 1 + r.randrange(max(1, len(new) // 8))]
    return bytes(new) or b"x"
def moves(r, old):
    new = bytearray(old)
    for _ in range(1 + r.randrange(3)):
        if len(new) < 4: break
        a = r.randrange(len(new)); b = min(len(new), a + 1 + r.randrange(len(new) // 3 + 1))
        block = new[a:b]; del new[a:b]; at = r.randrange(len(new) + 1); new[at:at] = block
    return bytes(new)
def repeated(r, old):
    block = old[:1 + r.randrange(min(len(old), 5000))]
    pieces = [block if r.random() < 0.6 else base(r, 1 + r.randrange(300)) for _ in range(2 + r.randrange(40))]
    return b"".join(pieces)
def edits(r, old):
    new = bytearray(old)
    for _ in range(1 + len(new) // 500):
        new[r.randrange(len(new))] ^= 1 + r.randrange(255)
    return bytes(new)
def unrelated(r, old): return base(r, size(r))

shapes = [("random", unrelated), ("insertions", insertions), ("deletions", deletions), ("moves", moves),
          ("repeated", repeated), ("edits", edits)]
r = random.Random(20240612)
for i in range(count):
    name, make = shapes[i % len(shapes)]
    old = base(r, size(r))
    if name == "repeated": old = old * (1 + r.randrange(4))
    new = make(r, old)
    open(f"{out}/{i:04d}-{name}.old", "wb").write(old)
    open(f"{out}/{i:04d}-{name}.new", "wb").write(new)
PY

# The real executables: the largest file both releases hold.
set -- $npm_pairs
while [ $# -ge 3 ]; do
  package=$1 from=$2 to=$3
  shift 3
  old_dir=$(bench/fetch-release.sh "$package" "$from") && new_dir=$(bench/fetch-release.sh "$package" "$to") || {
    echo "cannot fetch $package $from/$to: left out" >&2; continue; }
  file=$(cd "$old_dir" && find . -type f -name '*.exe' -printf '%s %P\n' | sort -rn | head -n 1 | cut -d' ' -f2-)
  [ -n "$file" ] && [ -f "$new_dir/$file" ] || continue
  name="npm-$(printf '%s' "$package" | tr '/@' '__')-$(basename "$file")"
  # Copies: codec_tool, like apply, refuses to read through a link.
  cp "$old_dir/$file" "$work/pairs/$name.old"
  cp "$new_dir/$file" "$work/pairs/$name.new"
done

declare -A pairs ok_ours_bspatch ok_ours_ours ok_bsdiff_bspatch ok_bsdiff_ours
failed=()
rebuilds() { [ -f "$3" ] && cmp -s "$3" "$2" && rm -f "$3"; }
for old in "$work"/pairs/*.old; do
  stem=${old%.old} new=${old%.old}.new
  id=$(basename "$stem")
  shape=${id#*-}
  [[ $id == npm-* ]] && shape=npm
  pairs[$shape]=$(( ${pairs[$shape]:-0} + 1 ))
  ok=1
  nice "$CODEC_TOOL" diff "$old" "$new" "$stem.ours" || ok=0
  nice bsdiff "$old" "$new" "$stem.bsdiff" || ok=0
  if nice bspatch "$old" "$stem.a" "$stem.ours" 2>/dev/null && rebuilds "$old" "$new" "$stem.a"; then
    ok_ours_bspatch[$shape]=$(( ${ok_ours_bspatch[$shape]:-0} + 1 )); else ok=0; fi
  if nice "$CODEC_TOOL" patch "$old" "$stem.ours" "$stem.b" && rebuilds "$old" "$new" "$stem.b"; then
    ok_ours_ours[$shape]=$(( ${ok_ours_ours[$shape]:-0} + 1 )); else ok=0; fi
  if nice bspatch "$old" "$stem.c" "$stem.bsdiff" 2>/dev/null && rebuilds "$old" "$new" "$stem.c"; then
    ok_bsdiff_bspatch[$shape]=$(( ${ok_bsdiff_bspatch[$shape]:-0} + 1 )); else ok=0; fi
  if nice "$CODEC_TOOL" patch "$old" "$stem.bsdiff" "$stem.d" && rebuilds "$old" "$new" "$stem.d"; then
    ok_bsdiff_ours[$shape]=$(( ${ok_bsdiff_ours[$shape]:-0} + 1 )); else ok=0; fi
  if [ $ok = 1 ]; then rm -f "$stem".*; else failed+=("$id"); fi
done

printf '%-12s %6s %16s %16s %18s %18s\n' shape pairs "ours>bspatch" "ours>ours" "bsdiff>bspatch" "bsdiff>ours"
total=0
for shape in $(printf '%s\n' "${!pairs[@]}" | sort); do
  printf '%-12s %6d %16d %16d %18d %18d\n' "$shape" "${pairs[$shape]}" "${ok_ours_bspatch[$shape]:-0}" \
    "${ok_ours_ours[$shape]:-0}" "${ok_bsdiff_bspatch[$shape]:-0}" "${ok_bsdiff_ours[$shape]:-0}"
  total=$(( total + pairs[$shape] ))
done
echo "pairs: $total, failed: ${#failed[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  keep=1
  printf 'failed: %s\n' "${failed[@]}"
  echo "files kept in $work/pairs"
  exit 1
fi
