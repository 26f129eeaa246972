#!/usr/bin/env bash
# Manifest reading as apply does it: decode, then validate, a generated manifest in the writer's
# layout, for two inputs: 100,000 entries (the most that validation accepts; about 32 MB in this
# layout) and as many entries as fit in 8 MiB (the largest manifest file that apply reads).
# Side by side, ROUNDS times (default 5): our decode and decode+validate, and Python's json.loads
# of the same bytes as a reference on the same machine. Each run times many passes and prints
# the median; every figure divides by processor time, since on a machine shared with other work
# the wall clock mostly measures the neighbours. Medians of the rounds, the ratio to Python, and
# the peak resident memory above the process's own, next to what the input and the decoded
# records hold, are printed.
# Target: at least 300 MB/s decode; peak memory of the input plus the records, nothing more.
# Usage: bench/manifest.sh        Environment: ROUNDS, BUILD_DIR (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${ROUNDS:-5}
build=${BUILD_DIR:-build-bench}

scripts/install-deps.sh python3
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_SANITIZE=OFF -DPELK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target manifest_bench >/dev/null
bench="$build/bench/manifest_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" generate 100000 "$work/100k.json"
limit=8388608
entries=$((99000 * limit / $(stat -c %s "$work/100k.json")))  # 1% below, for the header
"$bench" generate "$entries" "$work/8mib.json"
[ "$(stat -c %s "$work/8mib.json")" -le "$limit" ] || { echo "8 MiB manifest came out too large" >&2; exit 1; }

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
field() { tr ' ' '\n' | awk -F= -v k="$1" '$1 == k {print $2}'; }

python_mb_per_s() {
  nice python3 - "$1" <<'PY'
import json, sys, time
data = open(sys.argv[1], "rb").read()
times = []
for _ in range(5):
    start = time.process_time()
    json.loads(data)
    times.append(time.process_time() - start)
print("%.1f" % (len(data) / sorted(times)[2] / 1e6))
PY
}

for input in 100k 8mib; do
  : >"$work/$input.decode" >"$work/$input.total" >"$work/$input.python"
  for round in $(seq "$rounds"); do
    line=$(nice "$bench" decode "$work/$input.json" 9)
    echo "$line" | field decode_mb_s >>"$work/$input.decode"
    echo "$line" | field decode_validate_mb_s >>"$work/$input.total"
    python_mb_per_s "$work/$input.json" >>"$work/$input.python"
    echo "$input round $round: decode $(tail -n1 "$work/$input.decode")  decode+validate $(tail -n1 "$work/$input.total")" \
         " python json.loads $(tail -n1 "$work/$input.python")  MB/s"
  done
  awk -v name="$input" -v line="$line" -v d="$(median <"$work/$input.decode")" -v t="$(median <"$work/$input.total")" \
      -v p="$(median <"$work/$input.python")" -v n="$rounds" 'BEGIN {
    split(line, kv, " "); for (i in kv) { split(kv[i], f, "="); v[f[1]] = f[2] }
    printf "%s: %d entries, %d bytes; medians of %d rounds, MB/s (10^6 bytes per processor second)\n", name, v["entries"], v["bytes"], n
    printf "  decode %8.1f (target >= 300)   decode+validate %8.1f   python json.loads %8.1f   decode/python %.2f\n", d, t, p, d / p
    printf "  memory KiB: input %d + records %d = %d; peak above start after decode %d, after validate %d\n",
           v["input_kib"], v["records_kib"], v["input_kib"] + v["records_kib"], v["peak_after_decode_kib"], v["peak_after_validate_kib"]
  }'
done
