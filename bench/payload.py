"""Benchmark payloads: application folders shaped like the packaged application of today.

The full-size folder has 90 files whose archive decompresses to exactly 121,426,554 bytes: the
application DLL first, 41,894,912 bytes, then 89 files of Wine's own x86-64 PE DLLs, under names
of 7 to 68 UTF-16 units that reach up to five levels (four directories and the file). The
application DLL is a real DLL that exports run_code (the benchmark's probe) with real DLL bytes
appended behind its last section, which the loader ignores; that keeps its contents as
compressible as a large DLL is. Smaller folders scale every size by the same factor and keep
the names, so only the amount of data changes between them.

The choice of files is fixed by a seeded shuffle of the sorted file list, so one machine makes
the same folder every time; another Wine release makes a folder of the same shape.
"""

import random
from pathlib import Path

WINE_DLLS = Path("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows")

ARCHIVE_BYTES = 121_426_554
ENTRIES = 90
FIRST_ENTRY_BYTES = 41_894_912
SHORTEST_NAME, LONGEST_NAME = 7, 68
DEEPEST = 5  # path components, the file's own included

APPLICATION_NAME = "app.dll"  # 7 units: the shortest name
# The two largest DLLs fill the application DLL; the other entries never repeat their bytes.
FILLERS = ("mshtml.dll", "wined3d.dll")
DIRECTORIES = ("lib", "plugins", "runtime", "resources", "platforms", "imageformats", "codecs",
               "translations", "share", "data", "modules", "extensions", "qml", "styles")


def archive_length(entries) -> int:
    """Bytes of the decompressed archive: per entry the name, its zero unit and the size field,
    then the data; one zero unit ends it."""
    return sum(2 * (len(name) + 1) + 8 + size for name, size, _ in entries) + 2


def _entry_names(basenames, rng: random.Random) -> list:
    """Relative names for the files, depth 0 to 4 directories in turn, one of them exactly the
    longest length."""
    names, seen = [], set()
    for i, base in enumerate(basenames):
        depth = i % DEEPEST
        while True:
            name = "\\".join([rng.choice(DIRECTORIES) for _ in range(depth)] + [base])
            if len(name) <= LONGEST_NAME and name.lower() not in seen:
                break
            depth = max(0, depth - 1)
        seen.add(name.lower())
        names.append(name)
    for i, name in enumerate(names):
        parts = name.split("\\")
        if len(parts) == DEEPEST and len(name) <= LONGEST_NAME - 2:
            parts[-2] += "-" + "x" * (LONGEST_NAME - len(name) - 1)
            names[i] = "\\".join(parts)
            break
    return names


def full_size_plan(probe_dll: Path):
    """The entries of the full-size folder as (name, size, sources) with sources a list of
    (path, bytes) pieces whose lengths add up to size."""
    rng = random.Random(5)
    candidates = sorted(p for p in WINE_DLLS.glob("*.dll") if p.is_file() and p.name not in FILLERS)
    rng.shuffle(candidates)
    probe_bytes = probe_dll.stat().st_size
    first_sources = [(probe_dll, probe_bytes)]
    left = FIRST_ENTRY_BYTES - probe_bytes
    for filler in FILLERS:
        take = min(left, (WINE_DLLS / filler).stat().st_size)
        first_sources.append((WINE_DLLS / filler, take))
        left -= take
    if left:
        raise SystemExit(f"payload: {WINE_DLLS} has too little data for the application DLL")

    # Walk the shuffled list, taking files no larger than three times the mean still needed, so
    # the sizes spread like a real folder's; the names' share is estimated until they are made.
    others = ENTRIES - 1
    data_left = ARCHIVE_BYTES - FIRST_ENTRY_BYTES - 60 * ENTRIES
    chosen, pool = [], list(candidates)
    while len(chosen) < others - 1:
        slots = others - len(chosen)
        mean = data_left / slots
        # Leave at least 16 KiB for each later file and 64 KiB for the last.
        most = min(3 * mean, data_left - 16_384 * (slots - 2) - 65_536)
        k = next((k for k, p in enumerate(pool) if 16_384 <= p.stat().st_size <= most), None)
        if k is None:
            raise SystemExit(f"payload: too few DLLs in {WINE_DLLS} for the benchmark payload")
        path = pool.pop(k)
        chosen.append(path)
        data_left -= path.stat().st_size
    # The last file is cut to the exact rest, so it must be at least that large.
    k = next((k for k, p in enumerate(pool) if p.stat().st_size >= data_left + 4096), None)
    if k is None or data_left <= 0:
        raise SystemExit(f"payload: no DLL in {WINE_DLLS} fits the remaining {data_left} bytes")
    chosen.append(pool.pop(k))

    names = _entry_names([p.name for p in chosen], rng)
    plan = [(APPLICATION_NAME, FIRST_ENTRY_BYTES, first_sources)]
    plan += [(name, path.stat().st_size, [(path, path.stat().st_size)]) for name, path in zip(names, chosen)]
    rest = ARCHIVE_BYTES - archive_length(plan[:-1]) - 2 * (len(names[-1]) + 1) - 8
    plan[-1] = (names[-1], rest, [(chosen[-1], rest)])
    assert archive_length(plan) == ARCHIVE_BYTES
    return plan


def scaled(plan, factor: float):
    """The same entries with every size times `factor` (the probe DLL is kept whole)."""
    if factor == 1:
        return plan
    out = []
    for index, (name, size, sources) in enumerate(plan):
        want = max(1, round(size * factor))
        if index == 0:
            want = max(want, sources[0][1])
        pieces, left = [], want
        for path, length in sources:
            take = min(left, length)
            if take:
                pieces.append((path, take))
            left -= take
        out.append((name, want, pieces))
    return out


def write_folder(plan, folder: Path) -> None:
    """Writes the planned files under `folder`, which must not exist yet."""
    folder.mkdir(parents=True)
    for name, size, sources in plan:
        target = folder.joinpath(*name.split("\\"))
        target.parent.mkdir(parents=True, exist_ok=True)
        with open(target, "wb") as out:
            for path, length in sources:
                with open(path, "rb") as source:
                    left = length
                    while left:
                        block = source.read(min(left, 1 << 20))
                        out.write(block)
                        left -= len(block)
        if target.stat().st_size != size:
            raise SystemExit(f"payload: {target} came out at {target.stat().st_size} bytes, not {size}")


def describe(plan) -> dict:
    names = [name for name, _, _ in plan]
    return {
        "entries": len(plan),
        "archive_bytes": archive_length(plan),
        "first_entry_bytes": plan[0][1],
        "shortest_name": min(map(len, names)),
        "longest_name": max(map(len, names)),
        "deepest": max(name.count("\\") + 1 for name in names),
    }
