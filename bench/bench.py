"""`make bench`: the launcher's speed and memory against reference runs made in the same
invocation, written to out/bench/results.md with a plot of unpack time against payload size.

Every figure is a ratio to a reference measured here and now, so the machine's own speed
cancels out:
  unpack       the whole parent run of an image (unpack, child start, clean-up) against zstd's
               command-line tool, built for Windows from the same libzstd source, decoding the
               same frame to one file; both under Wine, alternated, median of the pair ratios
  child start  start to run_code of a second instance started inside the running application,
               for a 1 GiB payload against a 1 MiB one
  memory       the parent's peak working set during that unpack against the frame's window
  packing      zelbar-pack blob against the zstd tool at the same level, window and threads
Times inside Wine are QueryPerformanceCounter readings of the harness and of the probe
application, one clock for all processes. Generated payloads are deleted at the end.
"""

import argparse
import ctypes
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))
import payload  # noqa: E402

OUT = ROOT / "out"
BENCH = OUT / "bench"
BIN = BENCH / "bin"
DATA = BENCH / "data"      # generated folders, blobs and images; removed at the end
TEMP = BENCH / "tmp"       # TEMP of every run under Wine
SCRATCH = BENCH / "scratch"  # current directory of every Wine program
PACK = OUT / "bin" / "zelbar-pack"
WINDOW = 1 << 27

ENV = dict(os.environ)
ENV["WINEPREFIX"] = str(BENCH / "wine-prefix")
ENV["WINEDEBUG"] = "-all"

GOALS = {"unpack": 1.10, "child_start": 1.05, "memory_over_window": 16 << 20, "pack_size": 0.005, "pack_time": 1.10}


def log(text: str) -> None:
    print(f"bench: {text}", flush=True)


def windows_path(path) -> str:
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def quote(argument: str) -> str:
    return f'"{argument}"' if any(c in argument for c in ' \t"') else argument


# ---- Wine ------------------------------------------------------------------------------------

def start_wine_server() -> None:
    """The benchmark's own prefix, created once, and a server kept alive for the whole run, so
    no measured start pays for either."""
    prefix = Path(ENV["WINEPREFIX"])
    if not (prefix / ".zelbar-bench-ready").exists():
        log("creating the Wine prefix out/bench/wine-prefix (once)")
        prefix.mkdir(parents=True, exist_ok=True)
        subprocess.run(["wineboot", "--init"], env=ENV, cwd=SCRATCH, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=ENV)
        (prefix / ".zelbar-bench-ready").touch()
    # Exits with an error when a server of the prefix already runs, which serves as well.
    subprocess.run(["wineserver", "-p"], env=ENV, stderr=subprocess.DEVNULL)
    # The first Wine program of a fresh server starts Wine's own services, which inherit that
    # program's standard handles and live as long as the server: a measured run would then wait
    # on pipes that never close. A first program with no handles of the driver's takes that role.
    subprocess.run(["wine", "cmd", "/c", "exit"], env=ENV, cwd=SCRATCH, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop_wine_server() -> None:
    subprocess.run(["wineserver", "-k"], env=ENV, stderr=subprocess.DEVNULL)


def unix_processes_running(windows_name: str):
    """(start tick, Unix pid) of the Wine processes whose argument list holds `windows_name`;
    Wine puts the program's Windows path there."""
    name = windows_name.encode()
    found = []
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit():
            continue
        try:
            with open(f"/proc/{entry.name}/cmdline", "rb") as f:
                arguments = f.read().split(b"\0")
            if name not in arguments:
                continue
            with open(f"/proc/{entry.name}/stat") as f:
                started = int(f.read().rsplit(")", 1)[1].split()[19])
        except (OSError, IndexError, ValueError):
            continue
        found.append((started, int(entry.name)))
    return sorted(found)


class PeakMemory(threading.Thread):
    """Follows the oldest Wine process of one program (for an image: the parent instance) and
    the second-oldest (the child instance), reading VmHWM, the kernel's high-water mark of the
    resident set, until the run ends. Wine's GetProcessMemoryInfo reads the same counters from
    /proc, but only while the process exists, so a handle of an ended process gives zeros."""

    def __init__(self, windows_name: str):
        super().__init__(daemon=True)
        self.windows_name, self.done = windows_name, threading.Event()
        self.peaks = {}  # rank (0 oldest) -> bytes
        self.io = {}  # rank -> the last /proc/<pid>/io seen: syscr, syscw, rchar, wchar

    def run(self):
        pids = []
        while not self.done.is_set():
            if len(pids) < 2:
                pids = [pid for _, pid in unix_processes_running(self.windows_name)][:2] or pids
            for rank, pid in enumerate(pids):
                try:
                    with open(f"/proc/{pid}/status") as f:
                        for line in f:
                            if line.startswith("VmHWM:"):
                                value = int(line.split()[1]) * 1024
                                self.peaks[rank] = max(self.peaks.get(rank, 0), value)
                    with open(f"/proc/{pid}/io") as f:
                        self.io[rank] = {k: int(v) for k, v in (line.split(": ") for line in f)}
                except (OSError, ValueError):
                    pass
            time.sleep(0.005)


def flush_between(ready: Path, go: Path, process) -> None:
    """Waits for the probe's ready file, flushes the file system and lets the probe go on."""
    while not ready.exists() and process.poll() is None:
        time.sleep(0.01)
    os.sync()
    go.touch()


def run_in_wine(line: str, program_name: str, env=None, settle=False):
    """Runs the command line `line` under the in-Wine harness and returns its record: seconds
    from launch to end, the full exit code, the probe's lines, peak memory."""
    result_file = SCRATCH / "result.txt"
    result_file.unlink(missing_ok=True)
    run_env = dict(ENV)
    run_env.update(env or {})
    run_env.update({"ZELBAR_BENCH_COMMAND_LINE": line, "ZELBAR_BENCH_TEMP": windows_path(TEMP),
                    "ZELBAR_BENCH_RESULT": windows_path(result_file)})
    watcher = PeakMemory(program_name)
    watcher.start()
    ready, go = SCRATCH / "ready", SCRATCH / "go"
    for f in (ready, go):
        f.unlink(missing_ok=True)
    if settle:
        run_env.update({"ZELBAR_BENCH_READY": windows_path(ready), "ZELBAR_BENCH_GO": windows_path(go)})
    process = subprocess.Popen(["wine", str(BIN / "bench_run.exe")], env=run_env, cwd=SCRATCH,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    if settle:
        threading.Thread(target=flush_between, args=(ready, go, process), daemon=True).start()
    stdout, stderr = process.communicate(timeout=600)
    process = subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)
    watcher.done.set()
    watcher.join()
    if not result_file.exists():
        raise SystemExit(f"bench: the harness recorded nothing for {line}: {process.stderr.decode(errors='replace')}")
    record = dict(line.split(" ", 1) for line in result_file.read_text().splitlines())
    frequency = int(record["frequency"])
    launched = int(record["launched"])
    code = int(record["exit_code"])
    if code != 0:
        raise SystemExit(f"bench: {line} ended with exit code {code:#x}: {process.stdout[-400:]!r}")
    probes = []
    for text in process.stdout.decode(errors="replace").splitlines():
        parts = text.split()
        if len(parts) == 2 and parts[0] in ("run_code", "return", "second_start", "second_end"):
            probes.append((parts[0], (int(parts[1]) - launched) / frequency))
    return {"seconds": (int(record["ended"]) - launched) / frequency, "probes": probes,
            "peak_parent": watcher.peaks.get(0, 0), "peak_child": watcher.peaks.get(1, 0),
            "io_parent": watcher.io.get(0, {}), "io_child": watcher.io.get(1, {}),
            "frequency": frequency, "launched": launched}


# ---- payloads --------------------------------------------------------------------------------

_zstd = ctypes.CDLL("libzstd.so.1")
_zstd.ZSTD_findFrameCompressedSize.restype = ctypes.c_size_t
_zstd.ZSTD_findFrameCompressedSize.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
_zstd.ZSTD_isError.argtypes = [ctypes.c_size_t]


def frame_of_blob(blob_path: Path, frame_path: Path) -> int:
    """Writes the blob's zstd frame alone (no magic, padding or trailer); returns its size."""
    data = blob_path.read_bytes()
    (trailer,) = struct.unpack("<Q", data[-8:])
    size = _zstd.ZSTD_findFrameCompressedSize(data[3:trailer], trailer - 3)
    if _zstd.ZSTD_isError(size) or data[:3] != b"ZJQ":
        raise SystemExit(f"bench: {blob_path} holds no blob with one zstd frame")
    frame_path.write_bytes(data[3:3 + size])
    return size


def pack(*arguments) -> float:
    started = time.perf_counter()
    result = subprocess.run([str(PACK), *map(str, arguments)], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=ENV)
    if result.returncode != 0:
        raise SystemExit(f"bench: zelbar-pack {arguments} failed: {result.stderr.decode(errors='replace')}")
    return time.perf_counter() - started


def usable_cores() -> int:
    return len(os.sched_getaffinity(0))


# ---- the figures -----------------------------------------------------------------------------

def bench_packing(folder: Path, runs: int):
    """zelbar-pack blob (default level and worker threads) against the zstd tool compressing the
    same archive bytes, taken from zelbar-pack's own frame, with the same settings."""
    blob = DATA / "full.blob"
    archive = DATA / "archive.bin"
    reference = DATA / "reference.zst"
    threads = usable_cores()
    ours, theirs = [], []
    for run in range(runs):
        for who in ((0, 1) if run % 2 == 0 else (1, 0)):
            if who == 0:
                blob.unlink(missing_ok=True)
                ours.append(pack("blob", folder, "-o", blob, "--main", payload.APPLICATION_NAME))
                if not archive.exists():
                    frame_of_blob(blob, DATA / "full.zst")
                    subprocess.run(["zstd", "-q", "-d", "-f", DATA / "full.zst", "-o", archive], check=True)
            else:
                if not archive.exists():
                    continue
                reference.unlink(missing_ok=True)
                started = time.perf_counter()
                subprocess.run(["zstd", "-q", "-f", f"-{LEVEL}", f"-T{threads}", "--zstd=wlog=27", "--no-check",
                                "--no-content-size", archive, "-o", reference], check=True)
                theirs.append(time.perf_counter() - started)
        log(f"packing run {run + 1}/{runs}: zelbar-pack {ours[-1]:.1f} s, zstd {theirs[-1] if theirs else 0:.1f} s")
    frame_bytes = frame_of_blob(blob, DATA / "full.zst")
    return {"blob_bytes": blob.stat().st_size, "frame_bytes": frame_bytes,
            "reference_bytes": reference.stat().st_size, "threads": threads,
            "size_ratio": frame_bytes / reference.stat().st_size,
            "ours_seconds": statistics.median(ours), "reference_seconds": statistics.median(theirs),
            "time_ratio": statistics.median(ours) / statistics.median(theirs)}


def unpack_pairs(image: Path, frame: Path, runs: int):
    """Alternated runs of the image and of the reference decoder; one unmeasured run of each
    first, so both start with the files in the page cache."""
    reference_out = TEMP / "reference.out"
    image_line = quote(windows_path(image))
    reference_line = " ".join([quote(windows_path(BIN / "zstd.exe")), "-q", "-d", "-f", "--no-sparse",
                               quote(windows_path(frame)), "-o", quote(windows_path(reference_out))])
    pairs = []
    for run in range(runs + 1):
        order = ("image", "reference") if run % 2 == 0 else ("reference", "image")
        pair = {}
        for who in order:
            if who == "image":
                pair[who] = run_in_wine(image_line, windows_path(image))
            else:
                pair[who] = run_in_wine(reference_line, windows_path(BIN / "zstd.exe"))
                reference_out.unlink(missing_ok=True)
        leftovers = [p for p in TEMP.iterdir() if p.name.startswith("onefile_")]
        if leftovers:
            raise SystemExit(f"bench: the image left {leftovers[0]} behind")
        if run > 0:
            pairs.append(pair)
    return pairs


def summarise_unpack(pairs):
    image = [p["image"]["seconds"] for p in pairs]
    reference = [p["reference"]["seconds"] for p in pairs]
    to_run_code = [next(t for label, t in p["image"]["probes"] if label == "run_code") for p in pairs]
    to_return = [next(t for label, t in p["image"]["probes"] if label == "return") for p in pairs]
    io = lambda who, key: statistics.median(p[who]["io_parent"].get(key, 0) for p in pairs)
    return {"ratio": statistics.median(i / r for i, r in zip(image, reference)),
            "image_seconds": statistics.median(image), "reference_seconds": statistics.median(reference),
            "to_run_code_seconds": statistics.median(to_run_code),
            "after_run_code_seconds": statistics.median(i - t for i, t in zip(image, to_run_code)),
            "after_return_seconds": statistics.median(i - t for i, t in zip(image, to_return)),
            "syscalls_parent": {k: io("image", k) for k in ("syscr", "syscw")},
            "syscalls_reference": {k: io("reference", k) for k in ("syscr", "syscw")},
            "peak_parent": max(p["image"]["peak_parent"] for p in pairs),
            "peak_child": max(p["image"]["peak_child"] for p in pairs),
            "peak_reference": max(p["reference"]["peak_parent"] for p in pairs),
            "runs": len(pairs)}


def bench_child_start(probe: Path, runs: int, starts: int, full_image: Path):
    """Second starts inside a running application, for a 1 MiB and a 1 GiB payload. The large
    one is a sparse file of zeros, so it costs no disk in the folder and packs in seconds; the
    parent still unpacks all of it into TEMP before the application runs."""
    images = {}
    for label, filler in (("1 MiB", (1 << 20)), ("1 GiB", (1 << 30))):
        folder = DATA / f"start-{label.replace(' ', '')}" / "app"
        folder.mkdir(parents=True)
        shutil.copy(probe, folder / payload.APPLICATION_NAME)
        plan = [(payload.APPLICATION_NAME, probe.stat().st_size, []), ("data\\filler.bin", 0, [])]
        rest = filler - payload.archive_length(plan)
        (folder / "data").mkdir()
        with open(folder / "data" / "filler.bin", "wb") as f:
            if label == "1 MiB":
                with open(payload.WINE_DLLS / "shell32.dll", "rb") as source:
                    f.write(source.read(rest))
            else:
                f.truncate(rest)
        images[label] = folder.parent / "start.exe"
        pack("build", folder, "-o", images[label], "--main", payload.APPLICATION_NAME, "--level", "1")
    # The full-size image as well: its frame is large where the 1 GiB one is tiny, so it shows
    # whatever a second start pays for the image's own size rather than the archive's.
    images["full"] = full_image
    samples = {label: [] for label in images}
    exits = []  # from run_code's return in a second instance to the end of the wait for it
    for run in range(runs):
        for label in (list(images) if run % 2 == 0 else list(reversed(images))):
            record = run_in_wine(quote(windows_path(images[label])), windows_path(images[label]),
                                 env={"ZELBAR_BENCH_STARTS": str(starts)}, settle=True)
            found = {kind: [t for name, t in record["probes"] if name == kind]
                     for kind in ("run_code", "return", "second_start", "second_end")}
            entries, returns = found["run_code"][1:], found["return"][:-1]
            if not (len(entries) == len(returns) == len(found["second_start"]) == len(found["second_end"]) == starts):
                raise SystemExit(f"bench: the probe reported {len(entries)} of {starts} second starts")
            samples[label] += [e - s for e, s in zip(entries, found["second_start"])]
            exits.extend(e - r for e, r in zip(found["second_end"], returns))
    small, large = statistics.median(samples["1 MiB"]), statistics.median(samples["1 GiB"])
    full = statistics.median(samples["full"])
    return {"small_seconds": small, "large_seconds": large, "ratio": large / small,
            "full_seconds": full, "full_ratio": full / small,
            "samples": sum(len(v) for v in samples.values()),
            "exit_seconds": statistics.median(exits)}


def plot(points, path: Path) -> None:
    data = BENCH / "unpack-by-size.dat"
    with open(data, "w") as f:
        f.write("# archive_MB parent_s reference_s\n")
        for mb, ours, theirs in points:
            f.write(f"{mb:.1f} {ours:.4f} {theirs:.4f}\n")
    script = f"""set terminal pngcairo size 800,500 noenhanced
set output '{path}'
set title 'Unpack under Wine: whole parent run against the zstd tool decoding the same frame'
set xlabel 'decompressed archive (MB)'
set ylabel 'median seconds'
set key top left
set grid
set xrange [0:*]
set yrange [0:*]
plot '{data}' using 1:2 with linespoints title 'launcher parent run (unpack, child start, clean-up)', \\
     '{data}' using 1:3 with linespoints title 'zstd.exe -d to one file'
"""
    result = subprocess.run(["gnuplot"], input=script.encode(), stderr=subprocess.PIPE)
    if result.returncode != 0:
        # The terminal may be built without cairo; the plain PNG terminal draws the same plot.
        script = script.replace("pngcairo size 800,500 noenhanced", "png size 800,500")
        subprocess.run(["gnuplot"], input=script.encode(), check=True)


def mib(value: int) -> str:
    return f"{value / (1 << 20):.1f} MiB"


def write_results(facts, unpack, memory_excess, child, packing, sizes, path: Path):
    verdict = lambda ok: "met" if ok else "**missed**"
    rows = [
        ("Unpack: parent run / zstd.exe decode, median of pairs", f"{unpack['ratio']:.2f}",
         f"≤ {GOALS['unpack']:.2f}", verdict(unpack["ratio"] <= GOALS["unpack"]),
         f"parent {unpack['image_seconds']:.3f} s: start to run_code (unpack and child start) "
         f"{unpack['to_run_code_seconds']:.3f} s, run_code's return to the parent's end (child exit and "
         f"clean-up) {unpack['after_return_seconds']:.3f} s; zstd.exe {unpack['reference_seconds']:.3f} s; "
         f"{unpack['runs']} pairs; read/write system calls of the parent "
         f"{unpack['syscalls_parent']['syscr']:.0f}/{unpack['syscalls_parent']['syscw']:.0f} "
         f"({(unpack['syscalls_parent']['syscr'] + unpack['syscalls_parent']['syscw']) / facts['entries']:.0f} per entry), "
         f"of zstd.exe {unpack['syscalls_reference']['syscr']:.0f}/{unpack['syscalls_reference']['syscw']:.0f}"),
        ("Child start: 1 GiB payload / 1 MiB payload", f"{child['ratio']:.3f}", f"≤ {GOALS['child_start']:.2f}",
         verdict(child["ratio"] <= GOALS["child_start"]),
         f"medians {child['large_seconds'] * 1000:.1f} ms and {child['small_seconds'] * 1000:.1f} ms, "
         f"{child['samples']} second starts; exit of a second instance {child['exit_seconds'] * 1000:.2f} ms"),
        ("Child start: today-sized image (frame of {:,} bytes) / 1 MiB payload".format(packing["frame_bytes"]),
         f"{child['full_ratio']:.3f}", "(no goal; shows the cost of the image's size)", "",
         f"median {child['full_seconds'] * 1000:.1f} ms"),
        ("Memory: parent peak working set (VmHWM)", mib(unpack["peak_parent"]),
         f"≤ window + 16 MiB = {mib(WINDOW + GOALS['memory_over_window'])}",
         verdict(memory_excess <= GOALS["memory_over_window"]),
         f"window {mib(WINDOW)}; over the window {mib(memory_excess)}; zstd.exe on the same frame "
         f"{mib(unpack['peak_reference'])}; the child instance (Wine and the launcher at rest) "
         f"{mib(unpack['peak_child'])}"),
        ("Packing: size, zelbar-pack frame / zstd", f"{packing['size_ratio']:.4f}",
         f"within {GOALS['pack_size'] * 100:.1f} %", verdict(abs(packing["size_ratio"] - 1) <= GOALS["pack_size"]),
         f"{packing['frame_bytes']:,} / {packing['reference_bytes']:,} bytes, level {LEVEL}, window 2^27, "
         f"{packing['threads']} threads"),
        ("Packing: time, zelbar-pack blob / zstd", f"{packing['time_ratio']:.2f}", f"≤ {GOALS['pack_time']:.2f}",
         verdict(packing["time_ratio"] <= GOALS["pack_time"]),
         f"{packing['ours_seconds']:.1f} s / {packing['reference_seconds']:.1f} s"),
    ]
    lines = ["# Benchmark results", "",
             f"Payload: {facts['entries']} entries, {facts['archive_bytes']:,} bytes decompressed, first entry "
             f"{facts['first_entry_bytes']:,} bytes, names of {facts['shortest_name']} to {facts['longest_name']} "
             f"units, up to {facts['deepest']} levels; frame of {packing['frame_bytes']:,} bytes, window 2^27, "
             "no content size, no checksum. Machine: "
             f"{usable_cores()} usable cores, {subprocess.run(['wine', '--version'], capture_output=True, text=True).stdout.strip()}.",
             "", "| Figure | Measured | Goal | | Detail |", "|---|---|---|---|---|"]
    lines += [f"| {a} | {b} | {c} | {d} | {e} |" for a, b, c, d, e in rows]
    lines += ["", "Unpack time against payload size (plot: unpack-by-size.png):", "",
              "| Archive | Parent run | zstd.exe | Ratio |", "|---|---|---|---|"]
    lines += [f"| {mb:.1f} MB | {ours:.3f} s | {theirs:.3f} s | {ours / theirs:.2f} |" for mb, ours, theirs in sizes]
    path.write_text("\n".join(lines) + "\n")
    return "\n".join(lines)


LEVEL = 19  # zelbar-pack's default level, which the packing figure and every image use


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--unpack-runs", type=int, default=7)
    parser.add_argument("--size-runs", type=int, default=3)
    parser.add_argument("--pack-runs", type=int, default=2)
    parser.add_argument("--start-runs", type=int, default=2)
    parser.add_argument("--starts", type=int, default=25)
    parser.add_argument("--keep", action="store_true", help="keep the generated payloads")
    options = parser.parse_args()

    for tool in (PACK, BIN / "bench_run.exe", BIN / "zstd.exe", BIN / "start_probe.dll"):
        if not tool.exists():
            raise SystemExit(f"bench: {tool} is missing; bench/run builds it after make build")
    shutil.rmtree(DATA, ignore_errors=True)
    shutil.rmtree(TEMP, ignore_errors=True)
    for d in (DATA, TEMP, SCRATCH):
        d.mkdir(parents=True, exist_ok=True)
    started = time.perf_counter()
    start_wine_server()
    try:
        probe = BIN / "start_probe.dll"
        plan = payload.full_size_plan(probe)
        facts = payload.describe(plan)
        full = DATA / "full" / "app"
        payload.write_folder(plan, full)
        log(f"payload: {json.dumps(facts)}")

        packing = bench_packing(full, options.pack_runs)
        log(f"packing: size ratio {packing['size_ratio']:.4f}, time ratio {packing['time_ratio']:.2f}")
        (DATA / "archive.bin").unlink(missing_ok=True)
        (DATA / "reference.zst").unlink(missing_ok=True)

        image = DATA / "full" / "app.exe"
        pack("embed", DATA / "full.blob", "-o", image)
        unpack = summarise_unpack(unpack_pairs(image, DATA / "full.zst", options.unpack_runs))
        memory_excess = unpack["peak_parent"] - WINDOW
        log(f"unpack: ratio {unpack['ratio']:.2f} ({unpack['image_seconds']:.3f} s / "
            f"{unpack['reference_seconds']:.3f} s); parent peak {mib(unpack['peak_parent'])}")
        shutil.rmtree(full)

        sizes = []
        for factor in (0.125, 0.25, 0.5):
            folder = DATA / f"scaled-{factor}" / "app"
            scaled_plan = payload.scaled(plan, factor)
            payload.write_folder(scaled_plan, folder)
            scaled_image, blob, frame = (folder.parent / n for n in ("app.exe", "app.blob", "frame.zst"))
            pack("blob", folder, "-o", blob, "--main", payload.APPLICATION_NAME)
            pack("embed", blob, "-o", scaled_image)
            frame_of_blob(blob, frame)
            shutil.rmtree(folder)
            s = summarise_unpack(unpack_pairs(scaled_image, frame, options.size_runs))
            sizes.append((payload.archive_length(scaled_plan) / 1e6, s["image_seconds"], s["reference_seconds"]))
            log(f"size {sizes[-1][0]:.1f} MB: parent {s['image_seconds']:.3f} s, zstd.exe {s['reference_seconds']:.3f} s")
            shutil.rmtree(folder.parent)
        sizes.append((facts["archive_bytes"] / 1e6, unpack["image_seconds"], unpack["reference_seconds"]))

        child = bench_child_start(probe, options.start_runs, options.starts, image)
        log(f"child start: ratio {child['ratio']:.3f}")

        plot(sizes, BENCH / "unpack-by-size.png")
        table = write_results(facts, unpack, memory_excess, child, packing, sizes, BENCH / "results.md")
        (BENCH / "results.json").write_text(json.dumps(
            {"payload": facts, "unpack": unpack, "child_start": child, "packing": packing,
             "sizes": sizes}, indent=1))
        print()
        print(table)
        log(f"done in {time.perf_counter() - started:.0f} s; out/bench/results.md, out/bench/unpack-by-size.png")
    finally:
        stop_wine_server()
        if not options.keep:
            shutil.rmtree(DATA, ignore_errors=True)
            shutil.rmtree(TEMP, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
