#!/usr/bin/env bash
# The test command: installs what is missing, then runs the whole suite twice:
#   1. native (Linux), built with AddressSanitizer and UndefinedBehaviorSanitizer;
#   2. windows: cross-built for x86_64 Windows with mingw-w64 and run under Wine.
# Exits non-zero when any test of either stage fails.
# Usage: scripts/test.sh [native|windows]   (no argument: both stages)
set -euo pipefail
cd "$(dirname "$0")/.."
stages=${1:-native windows}

stage_time() { echo "== $1 stage took $(( SECONDS - $2 ))s"; }

native_stage() {
    local start=$SECONDS
    echo "== native (Linux, sanitizers)"
    scripts/fetch-sources.sh libdivsufsort
    cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELK_SANITIZE=ON >/dev/null
    cmake --build build/asan
    ctest --test-dir build/asan --output-on-failure -j"$(nproc)" --timeout 900
    stage_time native "$start"
}

windows_stage() {
    local start=$SECONDS
    echo "== windows (x86_64-w64-mingw32, under Wine)"
    scripts/fetch-sources.sh
    local build=build/windows
    mkdir -p "$build"
    # A prefix of the build's own, quiet, and a UTF-8 locale: under LC_ALL=C Wine mangles
    # non-ASCII arguments and file names. mscoree/mshtml off: no Mono or Gecko installer.
    export WINEPREFIX="$PWD/$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    export LANG=C.UTF-8 LC_ALL=C.UTF-8
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "creating the Wine prefix $WINEPREFIX"
        wineboot -i >"$build/wineboot.log" 2>&1 || { cat "$build/wineboot.log"; return 1; }
        wine winecfg -v win10 >>"$build/wineboot.log" 2>&1
    fi
    # One persistent wineserver for the whole stage: every test process starts in a fraction
    # of the time it takes with a server of its own. The build needs it too: test discovery
    # runs the test executable.
    wineserver -k 2>/dev/null || true   # a server left from an earlier run holds stale pipes
    wineserver -w
    wineserver -p
    trap 'wineserver -k 2>/dev/null || true' EXIT
    # The first Wine process of a server starts Wine's background services, and they inherit
    # its standard streams: started from a test, they would hold ctest's output pipe open
    # and ctest would wait for it forever. So start them here, detached from any pipe.
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
          -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build"
    # A Windows test cannot run the release fetcher (a shell script): the end-to-end test on a
    # real release pair takes the pair that the native stage fetched, from the fetcher's cache.
    PELK_BENCH_CACHE_WINDOWS=$(winepath -w "${PELK_BENCH_CACHE:-$HOME/.cache/pelk-delta-bench}")
    export PELK_BENCH_CACHE_WINDOWS
    # Wine itself now and then fails to start a process (CreateProcessW error 1359, or a test
    # process that ends before its first line: about one test run in three hundred here), so a
    # Windows test that fails gets one more run and a real fault fails both. The native stage
    # runs the same tests on everything but the platform layer, with no second run.
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 900 --repeat until-pass:2 </dev/null
    stage_time windows "$start"
}

extra_packages=()
[[ $stages == *windows* ]] && extra_packages=(g++-mingw-w64-x86-64-posix wine wine64)
scripts/install-deps.sh "${extra_packages[@]}"

for stage in $stages; do
    case $stage in
        native) native_stage ;;
        windows) windows_stage ;;
        *) echo "unknown stage: $stage (native or windows)" >&2; exit 2 ;;
    esac
done
