#!/usr/bin/env python3
"""Writes the fuzz corpus of the payload walk into tests/fuzz/corpus/: one small payload and a
selection of its mutations (the ones the end-to-end corpus makes), plus a few cases at the walk's
own limits. Deterministic: a fixed seed and the zstd tool's own output, so running it again gives
the same files with the same zstd release.

    python3 tests/fuzz/make_corpus.py
"""

import shutil
import struct
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))

from zelbar import archive, blob, mutated_payloads, zstd_frame  # noqa: E402

CORPUS = HERE / "corpus"
# The fuzz target's target directory has 3100 units: a name of 994 units makes a path of 4095.
TARGET_LENGTH = 3100


def small_entries():
    stub = b"MZ" + bytes((i * 37 + (i >> 4)) & 0xFF for i in range(700))
    words = b" ".join(b"alpha beta gamma delta"[(i * 7) % 17:][:5] for i in range(400))
    return [("app.dll", stub), ("data\\one.txt", b"one\n"), ("data\\sub\\zeros.bin", bytes(140_000)),
            ("lib\\words.txt", words)]


def limit_cases(entries):
    first = entries[0]
    fits = TARGET_LENGTH + 1
    return [
        ("valid-small", blob(zstd_frame(archive(entries)))),
        ("valid-piece-boundaries", blob(zstd_frame(archive(
            [first, ("empty.bin", b""), ("piece.bin", bytes(32768)), ("piece-and-one.bin", b"\1" * 32769)])))),
        ("valid-same-folder-twice", blob(zstd_frame(archive([first, ("a\\b\\x", b"x"), ("a\\b\\y", b"y")])))),
        ("file-where-folder-is-needed", blob(zstd_frame(archive([first, ("a", b"file"), ("a\\x", b"x")])))),
        ("name-separators-only", blob(zstd_frame(archive([first, ("\\\\\\", b"x")])))),
        (f"path-of-4095-units", blob(zstd_frame(archive([first, ("p" * (4095 - fits), b"x")])))),
        (f"path-of-4096-units", blob(zstd_frame(archive([first, ("p" * (4096 - fits), b"x")])))),
        ("first-name-path-of-4096-units", blob(zstd_frame(archive([("p" * (4096 - fits), b"x")])))),
        ("no-magic", b"ZJ"),
        ("magic-only", b"ZJQ"),
    ]


def main():
    entries = small_entries()
    mutations = mutated_payloads(entries, seed=2026, flips=24, cuts=16)
    # Every archive-level and window case; every third damaged frame, which is enough to seed
    # the fuzzer with each kind of damage.
    kept = [(n, b) for i, (n, b) in enumerate(mutations)
            if n.startswith(("archive-", "window-")) or i % 3 == 0]
    if CORPUS.exists():
        shutil.rmtree(CORPUS)
    CORPUS.mkdir()
    for name, data in limit_cases(entries) + kept:
        (CORPUS / f"{name}.blob").write_bytes(data)
    print(f"{len(list(CORPUS.iterdir()))} files in {CORPUS}")


if __name__ == "__main__":
    main()
