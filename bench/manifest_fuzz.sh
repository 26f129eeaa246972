#!/usr/bin/env bash
# Fuzzes the manifest reader with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer
# for SECONDS (default 300) on one core. Seeds: every input of tests/manifest/reader_cases.txt
# and two valid manifests (keyed and positional). Inputs up to 64 KiB; a single allocation above
# 32 MiB counts as a failure, since the reader must stay within a small multiple of its input.
# Needs clang 16 or later (Debian's clang-16 and libclang-rt-16-dev). g++ 12's library offers
# std::expected only to compilers that announce C++20 concepts in full; clang 16 implements what
# it needs but still announces the older level, hence the redefinition below.
# Usage: bench/manifest_fuzz.sh        Environment: SECONDS_TO_RUN, WORK_DIR (default: a temporary one)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${SECONDS_TO_RUN:-300}

scripts/install-deps.sh clang-16 libclang-rt-16-dev python3
work=${WORK_DIR:-$(mktemp -d)}
mkdir -p "$work/corpus" "$work/seeds"

clang++-16 -std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I src \
  bench/manifest_reader_fuzz.cpp src/manifest/json_cursor.cpp src/manifest/manifest_reader.cpp \
  src/manifest/manifest_writer.cpp src/manifest/records.cpp -o "$work/manifest_reader_fuzz"

python3 - "$work/seeds" <<'PY'
import re, sys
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
sha = "ab" * 32
header = '"schema_version":1,"product":"pelk","target":"windows-x86_64-nsis","from_version":"1.2.3","to_version":"1.2.4","target_file_count":2,"target_size":30'
entries = ('[{"path":"a\\u00e9\\ud83d\\ude00","action":"keep","old_sha256":"%s","new_sha256":"%s","new_size":10},'
           '{"path":"b","action":{"patch":null},"old_sha256":"%s","new_sha256":null,"new_size":20,"payload":"payload/000000.bin"},'
           '["c","delete","%s"],["d","replace",null,"%s",0,"payload/000001.bin"]]') % (sha, sha, sha, sha, sha)
open(f"{out}/keyed", "w").write("{\n  " + header + ',\n  "files": ' + entries + "\n}")
open(f"{out}/positional", "w").write('[1,"pelk","windows-x86_64-nsis","1.2.3","1.2.4",2,30,' + entries + "]")
PY

nice "$work/manifest_reader_fuzz" "$work/corpus" "$work/seeds" -max_len=65536 -malloc_limit_mb=32 \
  -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" 2>&1 | tail -n 25
echo "corpus and any crash inputs: $work"
