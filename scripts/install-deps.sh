#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only those that are missing.
# Usage: scripts/install-deps.sh [extra package ...]
set -euo pipefail

# dpkg-dev and patch unpack and patch the libraries that the build compiles from Debian's source
# packages (scripts/fetch-sources.sh, cmake/libdivsufsort.cmake).
packages=(g++ cmake ninja-build pkg-config libbz2-dev libsodium-dev libgtest-dev libgmock-dev
          googletest bsdiff bzip2 minisign time python3 dpkg-dev patch "$@")
# npm fetches the real release pair of the end-to-end test; a Node.js install from elsewhere
# already brings it, and Debian's npm package would conflict with that install.
command -v npm >/dev/null 2>&1 || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" && continue
  # A Node.js package from outside Debian brings its own npm and conflicts with Debian's.
  [ "$p" = npm ] && command -v npm >/dev/null && continue
  missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
