#!/usr/bin/env bash
# A build that requires signed manifests against COUNT random mutations of a signed bundle: two
# small generated release trees, a bundle between them (entries of every action) signed with the
# TEST-ONLY key, checked to apply; then each mutation of the manifest, the signature file or both
# (bit flips, byte and run edits, truncation, appended bytes, line edits, CRLF <-> LF, trusted
# comment edits, decoded fields re-encoded, base64 spelt another way, another release's or another
# key's or a legacy signature, a missing file, a directory, a link or a FIFO in its place) is
# applied to a fresh copy of the old tree. Every one must end with exit code 1, one
# `PELK_DELTA_ERROR:` line and the tree byte for byte as it was; prints the outcomes by message
# and by mutation. Mutated signature files whose signed lines stay as they were (the untrusted
# comment or the line ends changed) beside the unchanged manifest are not counted in COUNT: they
# must apply. Exit code 1 when any run breaks its rule.
# Usage: bench/signature-mutations.sh [COUNT [SEED [JOBS]]]   (default 10000 mutations, seed 1, 4 at a
# time; run it under `nice`)
# Needs: minisign, python3; the Release builds of release-tool.sh (made here when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-10000}
seed=${2:-1}
jobs=${3:-4}

source bench/release-tool.sh
keyed_release_build

python3 bench/signature_mutations.py trees "$work" "$seed"
"$tool" create "$work/old" "$work/new" "$work/bundle" 1.0.0 1.0.1 >/dev/null
for action in keep patch replace delete; do
  grep -q "\"action\": \"$action\"" "$work/bundle/delta-manifest.json" || { echo "no $action entry" >&2; exit 1; }
done
# Another release's bundle of the same trees, signed alike; the manifest signed by a key the build
# does not trust, and with minisign's legacy algorithm.
"$tool" create "$work/old" "$work/new" "$work/replay" 1.0.0 1.0.2 >/dev/null
minisign -S -s "$test_key" -m "$work/bundle/delta-manifest.json" -t "pelk 1.0.0 -> 1.0.1" >/dev/null
minisign -S -s "$test_key" -m "$work/replay/delta-manifest.json" -t "pelk 1.0.0 -> 1.0.2" >/dev/null
minisign -G -W -p "$work/other.pub" -s "$work/other.key" >/dev/null
minisign -S -s "$work/other.key" -m "$work/bundle/delta-manifest.json" -x "$work/other-key.minisig" \
  -t "pelk 1.0.0 -> 1.0.1" >/dev/null
minisign -S -l -s "$test_key" -m "$work/bundle/delta-manifest.json" -x "$work/legacy.minisig" \
  -t "pelk 1.0.0 -> 1.0.1" >/dev/null

cp -a "$work/old" "$work/installed"
"$keyed_tool" apply "$work/installed" "$work/bundle" 1.0.0 1.0.1
diff -r "$work/installed" "$work/new" >/dev/null || { echo "the signed bundle's result differs" >&2; exit 1; }

start=$EPOCHREALTIME
status=0
python3 bench/signature_mutations.py run "$keyed_tool" "$work" "$count" "$seed" "$jobs" || status=$?
awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "(%.0f s)\n", b - a }'
exit "$status"
