#!/usr/bin/env bash
# Fetches one npm package release with `npm pack` into a cache outside the repository, unpacks
# it once, and prints the unpacked directory. Exit code 2 when the registry cannot be reached.
# Usage: bench/fetch-release.sh PACKAGE VERSION      e.g. @esbuild/win32-x64 0.24.0
# Cache: $PELK_BENCH_CACHE, default ~/.cache/pelk-delta-bench
set -euo pipefail
package=$1 version=$2
cache=${PELK_BENCH_CACHE:-$HOME/.cache/pelk-delta-bench}
dir="$cache/$(printf '%s' "$package" | tr '/@' '__')-$version"
if [ ! -d "$dir/package" ]; then
  mkdir -p "$dir.tmp"
  if ! tarball=$(cd "$dir.tmp" && timeout 300 npm pack --silent "$package@$version" 2>/dev/null | tail -n 1) \
     || [ -z "$tarball" ]; then
    rm -rf "$dir.tmp"
    echo "cannot fetch $package@$version from the npm registry" >&2
    exit 2
  fi
  tar -xzf "$dir.tmp/$tarball" -C "$dir.tmp"
  rm -f "$dir.tmp/$tarball"
  rm -rf "$dir" && mv "$dir.tmp" "$dir"
fi
printf '%s\n' "$dir/package"
