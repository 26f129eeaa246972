# Sourced by the benchmark scripts that run the whole tool: builds the Release executable without
# keys in build/release (when missing or stale) and sets `tool` to it; gives `keyed_release_build`,
# which does the same for the build with the TEST-ONLY key; makes a work directory `work` that
# goes when the script ends; gives `median` (of the numbers on standard input, one a line), `ratio`
# (of two numbers, to two places or to as many as a third argument says; "-" over zero) and
# `bytes_of` (the bytes of the files below a directory), and the benchmark release pairs,
# "PACKAGE FROM TO" each.
release_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_BUILD_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir" --target pelk-delta-helper >/dev/null
}
release_build build/release -DPELK_MANIFEST_PUBLIC_KEYS=
tool=$PWD/build/release/pelk-delta-helper

# The Release executable in build/release-test-key, trusting only the TEST-ONLY key of tests/keys/
# (so requiring its signature on every manifest), as `keyed_tool`; `test_key` is that key's secret
# key file, unencrypted, for `minisign -S -s "$test_key"`.
keyed_release_build() {
  release_build build/release-test-key -DPELK_MANIFEST_PUBLIC_KEYS="$(sed -n 2p tests/keys/test-only-manifest-key.pub)"
  keyed_tool=$PWD/build/release-test-key/pelk-delta-helper
  test_key=$PWD/tests/keys/test-only-manifest-key.key
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" -v places="${3:-2}" 'BEGIN { if (b == 0) print "-"; else printf "%.*f", places, a / b }'; }
bytes_of() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

release_pairs=(
  "@esbuild/win32-x64 0.24.0 0.24.2"
  "@biomejs/cli-win32-x64 2.5.14 2.5.15"
  "@deno/win32-x64 2.9.5 2.9.6"
  "typescript 5.6.2 5.6.3"
)
