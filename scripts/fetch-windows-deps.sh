#!/usr/bin/env bash
# Unpacks the sources of the three libraries the Windows build links statically (bzip2,
# libdivsufsort and libsodium) from Debian's source packages into third_party/ (git-ignored),
# once.
# Adds a deb-src entry mirroring the machine's binary entries when it has none.
# Usage: scripts/fetch-windows-deps.sh [DESTINATION]   (default: third_party)
set -euo pipefail
cd "$(dirname "$0")/.."
dest=${1:-third_party}
sources=(bzip2 libdivsufsort libsodium)

missing=()
for s in "${sources[@]}"; do [ -d "$dest/$s" ] || missing+=("$s"); done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

add_source_entries() {
    echo "adding deb-src entries for the Debian repositories"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            $sudo tee /etc/apt/sources.list.d/pelk-deb-src.sources >/dev/null
    else
        grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
            $sudo tee /etc/apt/sources.list.d/pelk-deb-src.list >/dev/null
    fi
    $sudo apt-get update -qq
}

# Runs a command quietly, showing its output only when it fails.
quiet() {
    local out
    if ! out=$("$@" 2>&1); then
        echo "$out" >&2
        return 1
    fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
download() { (cd "$work" && apt-get source -qq --download-only "${missing[@]}"); }
if ! download >/dev/null 2>&1; then
    add_source_entries
    quiet download
fi

mkdir -p "$dest"
for s in "${missing[@]}"; do
    dsc=$(ls "$work"/"${s}"_*.dsc)
    # dpkg-source applies Debian's patches; the upstream version stays out of the folder name
    # so the build does not depend on it.
    quiet dpkg-source --no-copy -x "$dsc" "$dest/$s"
    echo "unpacked $(basename "$dsc" .dsc) into $dest/$s"
done
