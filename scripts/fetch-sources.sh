#!/usr/bin/env bash
# Unpacks the sources of the libraries the build compiles itself from Debian's source packages
# into third_party/ (git-ignored), once each: libdivsufsort for every build (it is compiled with
# a patch of ours), bzip2 and libsodium for the Windows build, which links them statically.
# Adds a deb-src entry mirroring the machine's binary entries when it has none.
# Usage: scripts/fetch-sources.sh [LIBRARY ...]   (default: all three; bzip2, libdivsufsort, libsodium)
# The destination is $PELK_THIRD_PARTY_DIR when set; give CMake the same folder as -DPELK_THIRD_PARTY_DIR=...
set -euo pipefail
cd "$(dirname "$0")/.."
dest=${PELK_THIRD_PARTY_DIR:-third_party}
sources=("$@")
[ ${#sources[@]} -gt 0 ] || sources=(bzip2 libdivsufsort libsodium)
for s in "${sources[@]}"; do
    case $s in
        bzip2 | libdivsufsort | libsodium) ;;
        *) echo "unknown library: $s (bzip2, libdivsufsort or libsodium)" >&2; exit 2 ;;
    esac
done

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
