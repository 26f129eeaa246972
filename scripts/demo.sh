#!/usr/bin/env bash
# The first set-up command: installs what is missing, builds the tool (Release) and runs a real
# round trip. It generates two sample release trees, writes a delta bundle from the first to the
# second, applies the bundle to a copy of the first, and checks that the copy now equals the
# second byte for byte. Usage: scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/fetch-sources.sh libdivsufsort
echo "== build (Release)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target pelk-delta-helper >/dev/null
tool=$PWD/build/release/pelk-delta-helper

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "== sample releases in $work"
# 1.4.2: a program binary, an unchanged library, a file the next release drops, a localised
# text below a non-ASCII directory name, and an empty file.
mkdir -p old/bin old/lib "old/resources/été" old/logs
head -c 400000 /dev/urandom > old/bin/app.exe
head -c 120000 /dev/urandom > old/lib/core.dll
head -c 30000 /dev/urandom > old/lib/legacy.dll
printf 'Bonjour\n' > "old/resources/été/messages-日本語.txt"
printf 'pelk sample release\n' > old/README.txt
: > old/logs/.keep
# 1.4.3: the binary rebuilt with a few changes, the text rewritten, the legacy library gone,
# and a plugin in new nested directories.
cp -a old new
rm new/lib/legacy.dll
printf 'build 1.4.3' | dd of=new/bin/app.exe bs=1 seek=1000 conv=notrunc status=none
head -c 5000 /dev/urandom >> new/bin/app.exe
printf 'Bonjour, 1.4.3\n' > "new/resources/été/messages-日本語.txt"
mkdir -p new/plugins/extra/nested
head -c 20000 /dev/urandom > new/plugins/extra/nested/plugin.dll
: > new/plugins/extra/empty.cfg
find old new -type f | sort | sed 's/^/  /'

echo
echo "== pelk-delta-helper create old new bundle 1.4.2 1.4.3"
"$tool" create old new bundle 1.4.2 1.4.3
echo
echo "== bundle: $(ls bundle/payload | wc -l) payload files; delta-manifest.json, one entry of each action:"
# The manifest's header, then the first entry of each of the four actions.
awk '/^    \{/ { block = ""; in_entry = 1 }
     in_entry { block = block "  " $0 "\n" }
     in_entry && /"action"/ { action = $2 }
     /^    \}/ { in_entry = 0; if (!(action in shown)) { shown[action] = 1; printf "%s", block } ; next }
     !in_entry && !/^  \]/ && !/^\}/ { print "  " $0 }
     END { print "    ...\n  ]\n  }" }' bundle/delta-manifest.json

echo
echo "== pelk-delta-helper apply installed bundle 1.4.2 1.4.3   (installed = a copy of old)"
cp -a old installed
"$tool" apply installed bundle 1.4.2 1.4.3
diff -r installed new >/dev/null && echo "installed tree equals the 1.4.3 release byte for byte"
