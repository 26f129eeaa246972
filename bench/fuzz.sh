#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz/ with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs one of them (or each in turn) for SECONDS on one core, at
# the lowest priority. A memory bomb (-rss_limit_mb=256) and a time bomb (-timeout=5 per input)
# count as findings like a crash does. The run starts from the target's corpus in WORK_DIR (kept
# between runs) and the checked-in seeds in tests/fuzz/corpus/TARGET; the manifest reader also
# gets every input of tests/manifest/reader_cases.txt. Prints, per target: CPU time, executions,
# executions per second, coverage (cov: edges, ft: features), corpus size and findings (the
# inputs libFuzzer saved; copy one into tests/fuzz/corpus/TARGET once its fault is fixed). A
# dictionary tests/fuzz/TARGET.dict is used when there is one. libFuzzer's time limit is wall
# time: on a busy machine a fuzzer at the lowest priority can pass it on a harmless input, so run
# a saved timeout input alone (WORK_DIR/TARGET/fuzz INPUT) before taking it for a time bomb.
#
# Needs clang 16 (Debian's clang-16 and libclang-rt-16-dev). g++ 12's library offers
# std::expected only to compilers that announce C++20 concepts in full; clang 16 implements what
# it needs but still announces the older level, hence the redefinition below.
#
# Usage: bench/fuzz.sh [TARGET|all] [SECONDS]     (default: all, 300 seconds each)
#   With CPU_SECONDS set, each target runs until it has used that much processor time instead.
#   targets: patch_decoder bzip2_reader apply relative_path manifest_reader manifest_signature patch_encoder
# Environment: WORK_DIR (default build/fuzz-work), FUZZ_ARGS (extra libFuzzer arguments)
set -euo pipefail
cd "$(dirname "$0")/.."
all_targets=(patch_decoder bzip2_reader apply relative_path manifest_reader manifest_signature patch_encoder)
which=${1:-all}
seconds=${2:-300}
work=$(realpath -m "${WORK_DIR:-build/fuzz-work}")
build=build/fuzz
# AddressSanitizer keeps up to 256 MiB of freed memory aside to catch late uses; that alone would
# reach the memory limit, and the decoders free blocks of megabytes on every input.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32}

# The largest input each target is given, and limits of its own.
target_args() {
    case $1 in
        patch_decoder | bzip2_reader) echo "-max_len=16384" ;;
        apply) echo "-max_len=16384" ;;
        relative_path) echo "-max_len=512" ;;
        # The reader must stay within a small multiple of its input.
        manifest_reader) echo "-max_len=65536 -malloc_limit_mb=32" ;;
        # A manifest and a signature file of a few hundred bytes each.
        manifest_signature) echo "-max_len=4096" ;;
        # A recipe of a few hundred bytes builds contents of up to 1.25 MiB, which the fuzzing
        # build encodes in seconds (more with three workers, whose coverage counters contend) and
        # in about 150 MiB; a loop that never ends still passes this time limit. The fast inputs
        # are mutated more often than the slow ones.
        patch_encoder) echo "-max_len=1024 -timeout=60 -rss_limit_mb=512 -entropic_scale_per_exec_time=1" ;;
    esac
}

build_library() {
    scripts/install-deps.sh clang-16 libclang-rt-16-dev python3
    local flags="-U__cpp_concepts -D__cpp_concepts=202002L -g -fno-omit-frame-pointer"
    flags+=" -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-16 \
          -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
          -DPELK_BUILD_TESTS=OFF -DPELK_BUILD_BENCH=OFF >/dev/null
    nice cmake --build "$build" --target pelk_core >/dev/null
    # libdivsufsort is a dependency like libbz2 and libsodium, which come uninstrumented from the
    # system: built with the fuzzer's coverage, its sort alone made encoder inputs five times slower.
    cmake -S . -B "$build-deps" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang-16 \
          -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_CXX_FLAGS="-U__cpp_concepts -D__cpp_concepts=202002L" \
          -DPELK_BUILD_TESTS=OFF -DPELK_BUILD_BENCH=OFF >/dev/null
    nice cmake --build "$build-deps" --target pelk_divsufsort >/dev/null
}

build_target() {
    local target=$1
    mkdir -p "$work/$target"
    nice clang++-16 -std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -O1 -g -fno-omit-frame-pointer \
        -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I src -I tests \
        "tests/fuzz/${target}_fuzz.cpp" "$build/libpelk_core.a" "$build-deps/libpelk_divsufsort.a" -lbz2 -lsodium -lpthread \
        -o "$work/$target/fuzz"
}

# The manifest reader's seeds beyond the checked-in ones: every input of the reader's test table.
manifest_seeds() {
    python3 - "$1" <<'PY'
import sys
out = sys.argv[1]
escapes = {"n": b"\n", "r": b"\r", "t": b"\t", "~": b"~"}
def unescape(text):
    result, i = bytearray(), 0
    while i < len(text):
        if text[i] == "~" and text[i + 1] == "x":
            result += bytes([int(text[i + 2:i + 4], 16)]); i += 4
        elif text[i] == "~":
            result += escapes[text[i + 1]]; i += 2
        else:
            result += text[i].encode(); i += 1
    return bytes(result)
count = 0
for line in open("tests/manifest/reader_cases.txt", encoding="utf-8"):
    line = line.rstrip("\n")
    if not line or line.startswith("#"):
        continue
    open(f"{out}/case{count:03d}", "wb").write(unescape(line.split("\t", 1)[0])); count += 1
PY
}

run_target() {
    local target=$1 dir="$work/$1"
    mkdir -p "$dir/corpus" "$dir/findings" "$dir/seeds"
    cp tests/fuzz/corpus/"$target"/* "$dir/seeds/"
    [ "$target" = manifest_reader ] && manifest_seeds "$dir/seeds"
    local dict=()
    [ -f "tests/fuzz/$target.dict" ] && dict=(-dict="tests/fuzz/$target.dict")
    local wall=$seconds
    [ -n "${CPU_SECONDS:-}" ] && wall=$((CPU_SECONDS * 20))
    # shellcheck disable=SC2046
    /usr/bin/time -f "cpu_seconds %U %S" -o "$dir/time.txt" \
        nice -n 19 "$dir/fuzz" "$dir/corpus" "$dir/seeds" -rss_limit_mb=256 -timeout=5 \
        -max_total_time="$wall" -print_final_stats=1 -artifact_prefix="$dir/findings/" \
        $(target_args "$target") "${dict[@]}" ${FUZZ_ARGS:-} >"$dir/log.txt" 2>&1 &
    local timer=$!
    [ -n "${CPU_SECONDS:-}" ] && stop_after_cpu "$timer" "$CPU_SECONDS"
    wait "$timer" || true
    report "$target"
}

# On a shared machine the wall time says little: interrupts the fuzzer (libFuzzer then prints its
# final statistics) once it has used `cpu` seconds of processor time, its threads included.
stop_after_cpu() {
    local timer=$1 cpu=$2 fuzzer="" ticks used
    ticks=$(getconf CLK_TCK)
    while kill -0 "$timer" 2>/dev/null; do
        sleep 10
        [ -n "$fuzzer" ] || fuzzer=$(pgrep -P "$timer" | head -n 1) || continue
        used=$(awk -v t="$ticks" '{ print int(($14 + $15) / t) }' "/proc/$fuzzer/stat" 2>/dev/null) || break
        if [ "$used" -ge "$cpu" ]; then kill -INT "$fuzzer"; break; fi
    done
}

report() {
    local target=$1 dir="$work/$1"
    local cpu execs rate status cov ft corpus findings
    cpu=$(awk '/cpu_seconds/ { printf "%.1f", ($2 + $3) / 60 }' "$dir/time.txt")
    execs=$(awk '/stat::number_of_executed_units/ { print $2 }' "$dir/log.txt")
    rate=$(awk '/stat::average_exec_per_sec/ { print $2 }' "$dir/log.txt")
    status=$(grep -E '^#[0-9]+.*cov:' "$dir/log.txt" | tail -n 1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$status")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$status")
    corpus=$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p' <<<"$status")
    findings=$(find "$dir/findings" -type f | wc -l)
    printf '%-16s cpu_min=%s execs=%s exec/s=%s cov=%s ft=%s corpus=%s findings=%s\n' \
        "$target" "${cpu:-?}" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corpus:-?}" "$findings"
    if [ "$findings" -gt 0 ]; then
        find "$dir/findings" -type f | sed 's/^/  finding: /'
        grep -m 3 -E 'ERROR: |SUMMARY: ' "$dir/log.txt" | sed 's/^/  /' || true
    fi
}

# The whole script is read before anything runs, so that editing it cannot change a run under way.
main() {
    local targets=("$which")
    [ "$which" = all ] && targets=("${all_targets[@]}")
    build_library
    for target in "${targets[@]}"; do
        [ -f "tests/fuzz/${target}_fuzz.cpp" ] || { echo "unknown target: $target" >&2; exit 2; }
        build_target "$target"
    done
    for target in "${targets[@]}"; do run_target "$target"; done
    echo "corpora, logs and findings: $work"
}
main
exit
