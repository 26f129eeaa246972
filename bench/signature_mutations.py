#!/usr/bin/env python3
"""The mutations of bench/signature-mutations.sh, and their runs.

  signature_mutations.py trees DIR SEED
      writes two small release trees, DIR/old and DIR/new, that a bundle connects with entries of
      every action (kept, patched, replaced, added and deleted files); the same bytes for one SEED.
  signature_mutations.py run TOOL WORK COUNT SEED JOBS
      WORK holds old/, new/, bundle/ (signed, for FROM -> TO as its manifest says), replay/ (the
      same trees signed as another release), other-key.minisig (the manifest signed by a key the
      tool does not trust) and legacy.minisig (signed with minisign -l). Draws COUNT mutations of
      the bundle's manifest, its signature or both, from SEED, runs `TOOL apply` on a fresh copy of
      old/ for each, JOBS at a time, and prints the outcomes. Exit code 1 when a mutation is
      accepted or changes the tree.

A mutated signature file that keeps the signed lines as they were (only the untrusted comment or
the line ends differ, as minisign's format allows) beside the unchanged manifest is no mutation of
what the key signed: it must apply, and is counted apart; one that leaves both files byte for byte
as they were is drawn again.
"""
import base64
import hashlib
import json
import os
import queue
import random
import re
import shutil
import stat
import subprocess
import sys
from collections import Counter, defaultdict
from concurrent.futures import ThreadPoolExecutor

MANIFEST = "delta-manifest.json"
SIGNATURE = MANIFEST + ".minisig"
MAX_SIGNATURE_BYTES = 16384
UNTRUSTED = b"untrusted comment: "
TRUSTED = b"trusted comment: "
# A file's stand-ins for content: what is at its path instead of a regular file.
MISSING, DIRECTORY, SYMLINK, FIFO = "missing", "a directory", "a symbolic link", "a FIFO"


def write_trees(out, seed):
    rng = random.Random(seed)
    old = {}
    for path, size in [("bin/app.exe", 64000), ("bin/engine.dll", 32000), ("lib/core.dll", 16000),
                       ("res/data.pak", 12000), ("res/legacy.dll", 8000)]:
        old[path] = rng.randbytes(size)
    old["lib/notes.txt"] = b"pelk sample release\n"
    old["res/readme-old.txt"] = b"dropped in the next release\n"
    old["logs/.keep"] = b""
    new = dict(old)
    for path in ("bin/app.exe", "bin/engine.dll"):  # patched: a few bytes edited, a few appended
        content = bytearray(old[path])
        for _ in range(4):
            at = rng.randrange(len(content) - 16)
            content[at:at + 16] = rng.randbytes(16)
        new[path] = bytes(content) + rng.randbytes(500)
    new["res/data.pak"] = rng.randbytes(12000)  # replaced: nothing in common with the old content
    del new["res/legacy.dll"], new["res/readme-old.txt"]
    new["plugins/extra/plugin.dll"] = rng.randbytes(6000)
    new["plugins/extra/empty.cfg"] = b""
    for name, tree in (("old", old), ("new", new)):
        for path, content in tree.items():
            full = os.path.join(out, name, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(content)


def listing(root):
    """Every entry below root: its kind, permission bits, and for a file its SHA-256."""
    entries = []
    for top, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(top, name)
            st = os.lstat(path)
            entry = [os.path.relpath(path, root), stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode)]
            if stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    entry.append(hashlib.sha256(f.read()).hexdigest())
            entries.append(tuple(entry))
    return entries


def read(path):
    with open(path, "rb") as f:
        return f.read()


# --- a file's bytes and lines


def lines_of(data):
    """The lines with their LF kept; the last without one when the data does not end with LF."""
    parts = data.split(b"\n")
    return [part + b"\n" for part in parts[:-1]] + ([parts[-1]] if parts[-1] else [])


def signed_lines(signature):
    """Lines 2-4 of a minisign signature file as the format reads them (four lines ended by LF or
    CRLF, the last line end optional, the first an untrusted comment, at most 16 KiB); None when the
    file is not of that form."""
    if len(signature) > MAX_SIGNATURE_BYTES:
        return None
    ends_with_lf = signature.endswith(b"\n")
    parts = signature.split(b"\n")
    if ends_with_lf:
        parts.pop()
    if len(parts) != 4:
        return None
    lines = [part[:-1] if part.endswith(b"\r") and (i < 3 or ends_with_lf) else part
             for i, part in enumerate(parts)]
    if not lines[0].startswith(UNTRUSTED):
        return None
    return tuple(lines[1:])


def rand_bytes(rng, low, high):
    return rng.randbytes(rng.randint(low, high))


def flip_bit(rng, d):
    i = rng.randrange(len(d))
    return d[:i] + bytes([d[i] ^ (1 << rng.randrange(8))]) + d[i + 1:]


def change_byte(rng, d):
    i = rng.randrange(len(d))
    return d[:i] + bytes([rng.randrange(256)]) + d[i + 1:]


def insert_byte(rng, d):
    i = rng.randint(0, len(d))
    return d[:i] + bytes([rng.randrange(256)]) + d[i:]


def delete_byte(rng, d):
    i = rng.randrange(len(d))
    return d[:i] + d[i + 1:]


def change_run(rng, d):
    i, n = rng.randrange(len(d)), rng.randint(2, 16)
    return d[:i] + rng.randbytes(n) + d[i + n:]


def insert_run(rng, d):
    i = rng.randint(0, len(d))
    return d[:i] + rand_bytes(rng, 2, 16) + d[i:]


def delete_run(rng, d):
    i = rng.randrange(len(d))
    return d[:i] + d[i + rng.randint(2, 16):]


def truncate(rng, d):
    return d[:rng.randrange(len(d))]


def append(rng, d):
    return d + rng.choice([b"\n", b"\r\n", b" ", b"\0", rand_bytes(rng, 1, 16)])


def duplicate_line(rng, d):
    lines = lines_of(d)
    i = rng.randrange(len(lines))
    line = lines[i] if lines[i].endswith(b"\n") else lines[i] + b"\n"
    return b"".join(lines[:i] + [line] + lines[i:])


def swap_lines(rng, d):
    lines = lines_of(d)
    i, j = rng.sample(range(len(lines)), 2)
    lines[i], lines[j] = lines[j], lines[i]
    return b"".join(lines)


def delete_line(rng, d):
    lines = lines_of(d)
    del lines[rng.randrange(len(lines))]
    return b"".join(lines)


def line_ends(rng, d):
    """Every line end turned from LF to CRLF (or back), or one line's end to the other, or to a
    lone CR."""
    if rng.random() < 0.4:
        return d.replace(b"\r\n", b"\n") if b"\r\n" in d else d.replace(b"\n", b"\r\n")
    lines = lines_of(d)
    i = rng.randrange(len(lines))
    body = lines[i].rstrip(b"\r\n")
    ends = [end for end in (b"\n", b"\r\n", b"\r") if body + end != lines[i]]
    lines[i] = body + rng.choice(ends)
    return b"".join(lines)


BYTE_EDITS = {
    "flip a bit": flip_bit, "change a byte": change_byte, "insert a byte": insert_byte,
    "delete a byte": delete_byte, "change a short run": change_run, "insert a short run": insert_run,
    "delete a short run": delete_run, "truncate": truncate, "append": append,
    "duplicate a line": duplicate_line, "swap two lines": swap_lines, "delete a line": delete_line,
    "CRLF <-> LF": line_ends,
}


# --- the manifest


def reformat_json(rng, d):
    """The same JSON document written another way."""
    document = json.loads(d)
    text = json.dumps(document, indent=rng.choice([None, 1, 2, 4, "\t"]), sort_keys=rng.random() < 0.5,
                      separators=rng.choice([None, (",", ":"), (", ", ": ")]))
    return text.encode() + rng.choice([b"", b"\n"])


def edit_value(rng, d):
    """One character of a string or number value changed to another of its kind: a digest, a size,
    a version, an action or a path."""
    values = [m for m in re.finditer(rb':\s*("([^"\\]*)"|\d+)', d) if m.group(1) != b'""']
    value = rng.choice(values)
    start, end = value.span(2) if value.group(2) is not None else value.span(1)
    i = rng.randrange(start, end)
    c = chr(d[i])
    kind = "0123456789" if c.isdigit() else "abcdefghijklmnopqrstuvwxyz" if c.isalpha() else "./-_"
    return d[:i] + rng.choice([k for k in kind if k != c]).encode() + d[i + 1:]


# --- the signature file


def split_signature(s):
    return [line.rstrip(b"\n") for line in lines_of(s)]


def join_signature(lines):
    return b"".join(line + b"\n" for line in lines)


def edit_comment(rng, text):
    choice = rng.randrange(4)
    if choice == 0 and text:
        i = rng.randrange(len(text))
        return text[:i] + bytes([rng.randrange(32, 127)]) + text[i + 1:]
    if choice == 1:
        return text + rand_bytes(rng, 1, 8).replace(b"\n", b"_")
    if choice == 2 and text:
        i = rng.randrange(len(text))
        return text[:i] + text[i + 1:]
    return b""


def edit_trusted_comment(rng, s, materials):
    lines = split_signature(s)
    choice = rng.randrange(4)
    if choice == 0:
        lines[2] = split_signature(materials["replay signature"])[2]
    elif choice == 1:
        lines[2] = lines[2].replace(TRUSTED, TRUSTED.rstrip(b" "), 1)  # the prefix without its space
    else:
        lines[2] = TRUSTED + edit_comment(rng, lines[2][len(TRUSTED):])
    return join_signature(lines)


def edit_untrusted_comment(rng, s, materials):
    lines = split_signature(s)
    lines[0] = UNTRUSTED + edit_comment(rng, lines[0][len(UNTRUSTED):])
    return join_signature(lines)


def pad_untrusted_comment(rng, s, materials):
    """The file brought to 16 KiB, one byte more, or far more, by its untrusted comment."""
    size = rng.choice([MAX_SIGNATURE_BYTES, MAX_SIGNATURE_BYTES + 1, rng.randint(MAX_SIGNATURE_BYTES, 100000)])
    lines = split_signature(s)
    lines[0] += b"x" * (size - len(s))
    return join_signature(lines)


def edit_decoded(rng, s, materials):
    """A field of the signature line or the global signature changed in its bytes, written back
    as valid base64: the algorithm, the key id, the signature or the global signature."""
    lines = split_signature(s)
    field = rng.choice(["algorithm", "key id", "signature", "global signature"])
    line = 3 if field == "global signature" else 1
    raw = bytearray(base64.b64decode(lines[line]))
    low, high = {"algorithm": (0, 2), "key id": (2, 10), "signature": (10, 74), "global signature": (0, 64)}[field]
    if field == "algorithm" and rng.random() < 0.5:
        raw[0:2] = rng.choice([b"Ed", b"ed", b"EE", b"\0\0"])
    else:
        i = rng.randrange(low, high)
        raw[i] ^= 1 << rng.randrange(8)
    lines[line] = base64.b64encode(bytes(raw))
    return join_signature(lines)


B64 = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def noncanonical_base64(rng, s, materials):
    """The base64 of line 2 or 4 with the unused bits of its last character set, or its padding
    removed or doubled: the same bytes in a spelling that strict base64 refuses."""
    lines = split_signature(s)
    line = rng.choice([1, 3])
    text = lines[line]
    padding = len(text) - len(text.rstrip(b"="))
    choice = rng.randrange(3)
    if choice == 0:
        last = len(text) - padding - 1
        unused = 2 * padding
        value = B64.index(text[last]) ^ rng.randint(1, (1 << unused) - 1)
        lines[line] = text[:last] + B64[value:value + 1] + text[last + 1:]
    elif choice == 1:
        lines[line] = text.rstrip(b"=")
    else:
        lines[line] = text + b"="
    return join_signature(lines)


FOREIGN_SIGNATURES = ["replay signature", "other-key signature", "legacy signature"]


def foreign_signature(rng, s, materials):
    return materials[rng.choice(FOREIGN_SIGNATURES)]


def splice_lines(rng, s, materials):
    """Some of lines 2-4 taken from another signature file."""
    lines = split_signature(s)
    other = split_signature(foreign_signature(rng, s, materials))
    for i in rng.sample([1, 2, 3], rng.randint(1, 3)):
        lines[i] = other[i]
    return join_signature(lines)


SIGNATURE_EDITS = {
    "edit the trusted comment": (edit_trusted_comment, 3),
    "edit the untrusted comment": (edit_untrusted_comment, 1),
    "pad the untrusted comment to 16 KiB or beyond": (pad_untrusted_comment, 0.5),
    "change a decoded field, re-encoded": (edit_decoded, 4),
    "spell the base64 another way": (noncanonical_base64, 1),
    "replace by another signature file": (foreign_signature, 1),
    "lines from another signature file": (splice_lines, 1.5),
}


def draw(rng, manifest, signature, materials):
    """One mutation: (label, manifest, signature), each file its bytes or a stand-in."""
    target = rng.choices(["manifest", "signature", "both", "replay", "kind"], [35, 45, 12, 1, 4])[0]
    if target == "manifest":
        edits = {**BYTE_EDITS, "rewrite the JSON alike": reformat_json, "edit a JSON value": edit_value,
                 "replace by another signed manifest": lambda rng, d: materials["replay manifest"]}
        weights = [1] * len(BYTE_EDITS) + [1, 3, 0.5]
        name = rng.choices(list(edits), weights)[0]
        return f"manifest: {name}", edits[name](rng, manifest), signature
    if target == "signature":
        names = list(BYTE_EDITS) + list(SIGNATURE_EDITS)
        weights = [1] * len(BYTE_EDITS) + [w for _, w in SIGNATURE_EDITS.values()]
        name = rng.choices(names, weights)[0]
        if name in BYTE_EDITS:
            return f"signature: {name}", manifest, BYTE_EDITS[name](rng, signature)
        return f"signature: {name}", manifest, SIGNATURE_EDITS[name][0](rng, signature, materials)
    if target == "both":
        m = rng.choice(list(BYTE_EDITS.values()))(rng, manifest)
        s = rng.choice(list(BYTE_EDITS.values()))(rng, signature)
        return "both: a byte or line edit of each", m, s
    if target == "replay":
        return "both: another release's signed manifest", materials["replay manifest"], materials["replay signature"]
    which = rng.choice(["manifest", "signature"])
    kind = rng.choice([MISSING, DIRECTORY, SYMLINK, FIFO])
    if which == "manifest":
        return f"manifest: {kind}", kind, signature
    return f"signature: {kind}", manifest, kind


def put(path, content, original):
    """Puts content at path: bytes as a regular file, or a stand-in (a link to a copy of the
    original bytes beside the bundle)."""
    if os.path.isdir(path) and not os.path.islink(path):
        os.rmdir(path)
    elif os.path.lexists(path):
        os.remove(path)
    if content == MISSING:
        return
    if content == DIRECTORY:
        os.mkdir(path)
    elif content == FIFO:
        os.mkfifo(path)
    elif content == SYMLINK:
        target = os.path.join(os.path.dirname(os.path.dirname(path)), os.path.basename(path) + ".target")
        with open(target, "wb") as f:
            f.write(original)
        os.symlink(target, path)
    else:
        with open(path, "wb") as f:
            f.write(content)


def normalised(message, slot):
    """The error message without its prefix, the run's directory and key ids."""
    message = message.removeprefix("PELK_DELTA_ERROR: ").replace(slot, "{work}")
    return re.sub(r"\b[0-9A-F]{16}\b", "{key id}", message)


def run(tool, work, count, seed, jobs):
    manifest = read(os.path.join(work, "bundle", MANIFEST))
    signature = read(os.path.join(work, "bundle", SIGNATURE))
    materials = {"replay manifest": read(os.path.join(work, "replay", MANIFEST)),
                 "replay signature": read(os.path.join(work, "replay", SIGNATURE)),
                 "other-key signature": read(os.path.join(work, "other-key.minisig")),
                 "legacy signature": read(os.path.join(work, "legacy.minisig"))}
    document = json.loads(manifest)
    versions = [document["from_version"], document["to_version"]]
    success_line = f"PELK delta applied and verified: {versions[0]} -> {versions[1]}\n"
    old_listing, new_listing = listing(os.path.join(work, "old")), listing(os.path.join(work, "new"))
    payload_listing = listing(os.path.join(work, "bundle", "payload"))

    rng = random.Random(seed)
    mutations, redrawn, equivalents = [], 0, 0
    while len(mutations) - equivalents < count:
        label, m, s = draw(rng, manifest, signature, materials)
        if m == manifest and s == signature:
            redrawn += 1
            continue
        equivalent = m == manifest and isinstance(s, bytes) and signed_lines(s) == signed_lines(signature)
        equivalents += equivalent
        mutations.append((label, m, s, equivalent))

    slots = queue.Queue()
    for i in range(jobs):
        slot = os.path.join(work, f"slot{i}")
        shutil.copytree(os.path.join(work, "bundle"), os.path.join(slot, "bundle"), symlinks=True)
        slots.put(slot)

    def one(mutation):
        label, m, s, equivalent = mutation
        slot = slots.get()
        try:
            bundle, tree = os.path.join(slot, "bundle"), os.path.join(slot, "tree")
            put(os.path.join(bundle, MANIFEST), m, manifest)
            put(os.path.join(bundle, SIGNATURE), s, signature)
            if os.path.lexists(tree):
                shutil.rmtree(tree)
            shutil.copytree(os.path.join(work, "old"), tree, symlinks=True)
            try:
                done = subprocess.run([tool, "apply", tree, bundle, *versions], capture_output=True, timeout=60)
                code, out, err = done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")
            except subprocess.TimeoutExpired:
                code, out, err = None, "", "(no end within 60 s)\n"
            after = listing(tree)
            if equivalent:
                ok = code == 0 and out == success_line and err == "" and after == new_listing
                outcome = "applied" if ok else f"NOT APPLIED: exit {code}: {err.strip()}"
            else:
                ok = (code == 1 and out == "" and err.count("\n") == 1 and err.startswith("PELK_DELTA_ERROR: ")
                      and after == old_listing)
                if code == 0:
                    outcome = "ACCEPTED"
                elif after != old_listing:
                    outcome = f"TREE CHANGED: {err.strip()}"
                else:
                    outcome = normalised(err.strip(), slot) if ok else f"UNEXPECTED: exit {code}: {err.strip()}"
            return label, equivalent, ok, outcome
        finally:
            slots.put(slot)

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(one, mutations))
    payload_kept = all(listing(os.path.join(work, f"slot{i}", "bundle", "payload")) == payload_listing
                       for i in range(jobs))

    by_outcome = Counter((equivalent, outcome) for _, equivalent, _, outcome in results)
    by_label = defaultdict(Counter)
    for label, _, _, outcome in results:
        by_label[label][outcome] += 1
    failures = [(label, outcome) for label, _, ok, outcome in results if not ok]

    print(f"{count} mutations of the signed bundle's manifest and signature (seed {seed}), each applied to a "
          f"fresh copy of the old tree; {redrawn} drawn again (both files as they were)")
    print()
    print("| outcome (the message after `PELK_DELTA_ERROR: `) | runs |")
    print("|---|---|")
    for (equivalent, outcome), n in sorted(by_outcome.items(), key=lambda item: (item[0][0], -item[1])):
        shown = f"{outcome} (signed lines unchanged: untrusted comment or line ends only)" if equivalent else outcome
        print(f"| `{shown}` | {n} |")
    print()
    print("| mutation | runs | outcomes |")
    print("|---|---|---|")
    for label in sorted(by_label):
        outcomes = by_label[label]
        shown = ", ".join(f"`{o}` {n}" for o, n in outcomes.most_common())
        print(f"| {label} | {sum(outcomes.values())} | {shown} |")
    print()
    refused = sum(1 for _, equivalent, ok, _ in results if ok and not equivalent)
    applied = sum(1 for _, equivalent, ok, _ in results if ok and equivalent)
    print(f"refused with one error line and the tree untouched: {refused} of {count}; "
          f"signed lines unchanged and applied: {applied} of {equivalents}; payload files unchanged: "
          f"{'yes' if payload_kept else 'NO'}")
    for label, outcome in failures[:20]:
        print(f"FAILED: {label}: {outcome}", file=sys.stderr)
    return 0 if not failures and payload_kept else 1


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "trees":
        write_trees(sys.argv[2], int(sys.argv[3]))
        return 0
    if len(sys.argv) == 7 and sys.argv[1] == "run":
        return run(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
