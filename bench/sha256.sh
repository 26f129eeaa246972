#!/usr/bin/env bash
# SHA-256 throughput on a 256 MiB buffer, measured side by side on this machine:
#   our SHA-extension path next to `openssl speed -evp sha256` at 16 KiB blocks, and
#   our portable path next to coreutils `sha256sum` reading the same file from the page cache.
# The four measurements are interleaved, ROUNDS times (default 5); medians and ratios are printed.
# Every figure divides by processor time (user + system), as `openssl speed` does by default: on a
# machine shared with other work, wall-clock figures mostly measure the neighbours.
# Target: the SHA-extension path reaches at least 90% of OpenSSL's 16 KiB figure.
# Usage: bench/sha256.sh        Environment: ROUNDS, BUILD_DIR (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${ROUNDS:-5}
build=${BUILD_DIR:-build-bench}

scripts/install-deps.sh openssl coreutils
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_SANITIZE=OFF -DPELK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target sha256_bench >/dev/null
bench="$build/bench/sha256_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data="$work/data.bin"
size=$((256 << 20))
head -c "$size" /dev/urandom >"$data"
cat "$data" >/dev/null

reference=$(sha256sum "$data" | cut -d' ' -f1)
for mode in sha-extensions portable; do
  digest=$("$bench" "$mode" "$data" | cut -d' ' -f2)
  [ "$digest" = "$reference" ] || { echo "$mode digest $digest differs from sha256sum's $reference" >&2; exit 1; }
done

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# openssl prints the 16 KiB figure in thousands of bytes per second, e.g. "sha256  1585390.50k".
openssl_mb_per_s() {
  nice openssl speed -evp sha256 -bytes 16384 -seconds 3 2>/dev/null \
    | awk '$1 == "sha256" {sub(/k$/, "", $2); printf "%.1f\n", $2 / 1000}'
}

# Processor time of the whole process, which includes reading the file from the page cache.
sha256sum_mb_per_s() {
  nice /usr/bin/time -f '%U %S' -o "$work/time" sha256sum "$data" >/dev/null
  awk -v bytes="$size" '{printf "%.1f\n", bytes / ($1 + $2) / 1e6}' "$work/time"
}

: >"$work/ours-sha" >"$work/openssl" >"$work/ours-portable" >"$work/sha256sum"
for round in $(seq "$rounds"); do
  nice "$bench" sha-extensions "$data" | cut -d' ' -f1 >>"$work/ours-sha"
  openssl_mb_per_s >>"$work/openssl"
  nice "$bench" portable "$data" | cut -d' ' -f1 >>"$work/ours-portable"
  sha256sum_mb_per_s >>"$work/sha256sum"
  echo "round $round: ours(sha-ext) $(tail -n1 "$work/ours-sha")  openssl $(tail -n1 "$work/openssl")" \
       " ours(portable) $(tail -n1 "$work/ours-portable")  sha256sum $(tail -n1 "$work/sha256sum")  MB/s"
done

ours_sha=$(median <"$work/ours-sha")
openssl=$(median <"$work/openssl")
ours_portable=$(median <"$work/ours-portable")
sha256sum=$(median <"$work/sha256sum")
awk -v a="$ours_sha" -v b="$openssl" -v c="$ours_portable" -v d="$sha256sum" -v n="$rounds" 'BEGIN {
  printf "medians of %d rounds, MB/s (10^6 bytes per second)\n", n
  printf "  SHA extensions: ours %8.1f   openssl speed -evp sha256 (16 KiB) %8.1f   ratio %.3f (target >= 0.90)\n", a, b, a / b
  printf "  portable:       ours %8.1f   sha256sum                          %8.1f   ratio %.3f\n", c, d, c / d
}'
