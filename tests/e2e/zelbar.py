"""Shared helpers of the end-to-end tests: build images with zelbar-pack, run them under Wine
through the in-Wine harness (exact command lines, full 32-bit exit codes), and craft payloads."""

import concurrent.futures
import os
import shutil
import struct
import subprocess
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
OUT = Path(os.environ.get("ZELBAR_OUT", ROOT / "out"))
PACK = OUT / "bin" / "zelbar-pack"
WINE_RUN = OUT / "target" / "bin" / "wine_run.exe"
APPS = OUT / "target" / "apps"
SCRATCH = OUT / "test-scratch"

ENV = dict(os.environ)
ENV.setdefault("WINEPREFIX", str(OUT / "wine-prefix"))
ENV["WINEDEBUG"] = "-all"
# A crash (of a damaged application, say) would start Wine's debugger, which takes seconds and
# writes a backtrace on the standard handles; the tests want the exception code at once.
ENV["WINEDLLOVERRIDES"] = "winedbg.exe=d"


def windows_path(path) -> str:
    """The Windows name of a Unix path through Wine's Z: drive."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def quote_argument(argument: str) -> str:
    """The C run time's quoting, for building exact command lines in tests."""
    if argument and not any(c in argument for c in ' \t\n\v"'):
        return argument
    out, backslashes = ['"'], 0
    for c in argument:
        if c == "\\":
            backslashes += 1
            continue
        out.append("\\" * (backslashes * 2 + 1 if c == '"' else backslashes))
        out.append(c)
        backslashes = 0
    out.append("\\" * (backslashes * 2) + '"')
    return "".join(out)


def command_line(*arguments: str) -> str:
    return " ".join(quote_argument(a) for a in arguments)


def scratch_dir(name: str) -> Path:
    SCRATCH.mkdir(parents=True, exist_ok=True)
    return Path(tempfile.mkdtemp(prefix=name.replace("/", "_")[:40] + "-", dir=SCRATCH))


# ---- payloads --------------------------------------------------------------------------------

def archive(entries, end_marker=True) -> bytes:
    """The decompressed stream: (name, data) pairs, then the empty name."""
    out = bytearray()
    for name, data in entries:
        out += name.encode("utf-16-le") + b"\0\0" + struct.pack("<Q", len(data)) + data
    if end_marker:
        out += b"\0\0"
    return bytes(out)


def zstd_frame(data: bytes, window_log: int = 20, level: int = 3) -> bytes:
    """One zstd frame without content size or checksum, declaring 2^window_log."""
    result = subprocess.run(
        ["zstd", "-q", "-c", f"-{level}", "--no-check", "--no-content-size", f"--zstd=wlog={window_log}"],
        input=data, stdout=subprocess.PIPE, check=True)
    return result.stdout


def blob(frame: bytes, magic: bytes = b"ZJQ") -> bytes:
    """Magic, frame, zero padding to a multiple of 8, and the trailer holding its own offset."""
    padding = (8 - (len(magic) + len(frame)) % 8) % 8
    offset = len(magic) + len(frame) + padding
    return magic + frame + b"\0" * padding + struct.pack("<Q", offset)


# ---- images ----------------------------------------------------------------------------------

def pack(*arguments, check=True) -> subprocess.CompletedProcess:
    result = subprocess.run([str(PACK), *map(str, arguments)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
    if check and result.returncode != 0:
        raise AssertionError(f"zelbar-pack {arguments} failed: {result.stderr.decode(errors='replace')}")
    return result


def image_from_blob(payload: bytes, directory: Path, name="app.exe", console=False) -> Path:
    blob_path = directory / (name + ".blob")
    blob_path.write_bytes(payload)
    image = directory / name
    pack("embed", blob_path, "-o", image, *(["--console"] if console else []))
    return image


def image_from_entries(entries, directory: Path, name="app.exe", console=False) -> Path:
    return image_from_blob(blob(zstd_frame(archive(entries))), directory, name, console)


def image_from_folder(folder: Path, directory: Path, name="app.exe", *options) -> Path:
    image = directory / name
    pack("build", folder, "-o", image, "--level", "3", *options)
    return image


def app_dll(name: str) -> Path:
    return APPS / f"{name}.dll"


def app_folder(main: str, directory: Path, extra=()) -> Path:
    """A folder holding the test application DLL `main` and any (relative name, bytes) files."""
    folder = directory / "app"
    folder.mkdir(exist_ok=True)
    shutil.copy(app_dll(main), folder / f"{main}.dll")
    for relative, data in extra:
        target = folder / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
    return folder


# ---- running ---------------------------------------------------------------------------------

@dataclass
class Run:
    code: int          # the full 32-bit exit code
    stdout: bytes
    stderr: bytes


class Started:
    """A running image: `process` is the Wine harness; finish() waits and reads the exit code.
    With output_files, the output goes to the two files instead of process.stdout/stderr."""

    def __init__(self, process, exit_file, output_files=None):
        self.process, self.exit_file, self.output_files = process, exit_file, output_files

    def finish(self, timeout: float = 60) -> Run:
        try:
            if self.output_files is None:
                stdout, stderr = self.process.communicate(timeout=timeout)
            else:
                self.process.wait(timeout=timeout)
                for file in self.output_files:
                    file.seek(0)
                stdout, stderr = (file.read() for file in self.output_files)
            text = self.exit_file.read_text().strip()
            if not text:
                raise AssertionError(f"harness recorded no exit code: {stderr!r}")
            return Run(int(text, 16), stdout, stderr)
        finally:
            if self.process.poll() is None:
                self.process.kill()
            for file in self.output_files or ():
                file.close()
            self.exit_file.unlink(missing_ok=True)


def start_image(image: Path, *arguments: str, line: str = None, temp: Path = None, env: dict = None,
                directory: Path = None, application: str = None, output_to_files: bool = False) -> Started:
    """Starts `image` under Wine with the exact command line `line` (default: the image's Windows
    path and `arguments`, quoted), TEMP set to `temp`, and extra environment `env`.

    output_to_files: capture the output in files rather than pipes, when it is only read after
    the end. The Wine services that a fresh wineserver starts inherit the standard handles of
    the program that woke it and live until the server exits, so a pipe reader waits seconds
    for their end; the harness itself ends right after the image."""
    SCRATCH.mkdir(parents=True, exist_ok=True)
    exit_file = Path(tempfile.mkstemp(prefix="exit-", dir=SCRATCH)[1])
    run_env = dict(ENV)
    run_env.update(env or {})
    run_env["ZELBAR_RUN_COMMAND_LINE"] = line if line is not None else command_line(windows_path(image), *arguments)
    run_env["ZELBAR_RUN_EXIT_FILE"] = windows_path(exit_file)
    if temp is not None:
        run_env["ZELBAR_RUN_TEMP"] = windows_path(temp)
    if directory is not None:
        run_env["ZELBAR_RUN_DIRECTORY"] = windows_path(directory)
    if application is not None:
        run_env["ZELBAR_RUN_APPLICATION"] = application
    # Wine programs start in a scratch folder, never in the checkout: a launcher fault that
    # deletes the current directory's contents must not be able to reach the sources.
    files = (tempfile.TemporaryFile(dir=SCRATCH), tempfile.TemporaryFile(dir=SCRATCH)) if output_to_files else None
    stdout, stderr = files if files else (subprocess.PIPE, subprocess.PIPE)
    process = subprocess.Popen(["wine", str(WINE_RUN)], cwd=SCRATCH, stdout=stdout, stderr=stderr,
                               stdin=subprocess.DEVNULL, env=run_env)
    return Started(process, exit_file, files)


def run_image(image: Path, *arguments: str, timeout: float = 60, **options) -> Run:
    return start_image(image, *arguments, output_to_files=True, **options).finish(timeout)


def run_parallel(calls):
    """Runs the (image, arguments, options) triples at the same time and returns their Runs in
    order. Each run waits mostly on Wine, so threads are enough."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        futures = [pool.submit(run_image, image, *arguments, **options) for image, arguments, options in calls]
        return [f.result() for f in futures]


def wine_processes(image: Path):
    """Unix process IDs of the Wine processes that run `image`, oldest first. Wine puts the
    Windows path of the program into the process's argument list."""
    name = windows_path(image).encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            arguments = (entry / "cmdline").read_bytes().split(b"\0")
            started = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[19])
        except (OSError, IndexError, ValueError):
            continue
        if name in arguments:
            found.append((started, int(entry.name)))
    return [pid for _, pid in sorted(found)]


def wait_for(condition, timeout: float = 30, what: str = "condition"):
    """Polls `condition` every 20 ms until it holds; fails after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


def unix_path(windows: str) -> Path:
    """The Unix path of a Z: drive path that Wine reports."""
    assert windows[:3].upper() == "Z:\\", windows
    return Path(windows[2:].replace("\\", "/"))


def target_directories(temp: Path):
    return sorted(p for p in temp.iterdir() if p.name.startswith("onefile_"))


# ---- damaged payloads ------------------------------------------------------------------------

def frame_blocks(frame: bytes):
    """(offset of the block header, block type, content length) for each block of a frame
    without dictionary, content size or checksum, as zstd_frame makes them."""
    assert frame[:4] == b"\x28\xb5\x2f\xfd" and frame[4] == 0, "expected a frame with a window descriptor only"
    blocks, at = [], 6
    while True:
        header = int.from_bytes(frame[at:at + 3], "little")
        kind, size = (header >> 1) & 3, header >> 3
        blocks.append((at, kind, size))
        at += 3 + (1 if kind == 1 else size)
        if header & 1:
            assert at == len(frame)
            return blocks


def mutated_payloads(entries, seed: int, flips: int = 80, cuts: int = 30):
    """Blobs each made from the archive of `entries` with one mutation, as (name, blob) pairs
    with names that say what was changed. Fixed `seed`, so the same list every time."""
    import random
    rng = random.Random(seed)
    stream = archive(entries)
    frame = zstd_frame(stream)
    blocks = frame_blocks(frame)
    cases = []

    def flipped(offset, bit):
        damaged = bytearray(frame)
        damaged[offset] ^= 1 << bit
        return blob(bytes(damaged))

    # The frame header: its magic, the frame header descriptor and the window descriptor.
    for offset in range(4):
        cases.append((f"flip-frame-magic-byte{offset}", flipped(offset, rng.randrange(8))))
    for offset, field in ((4, "descriptor"), (5, "window")):
        for bit in range(8):
            cases.append((f"flip-frame-{field}-bit{bit}", flipped(offset, bit)))
    # Block headers: every bit of the first, a few of each later one.
    for number, (at, _, _) in enumerate(blocks):
        bits = range(24) if number == 0 else sorted(rng.sample(range(24), 6))
        for bit in bits:
            cases.append((f"flip-block{number}-header-bit{bit}", flipped(at + bit // 8, bit % 8)))
    # Block contents, anywhere.
    contents = [o for at, kind, size in blocks for o in range(at + 3, at + 3 + (1 if kind == 1 else size))]
    for offset in sorted(rng.sample(contents, min(flips, len(contents)))):
        bit = rng.randrange(8)
        cases.append((f"flip-content-at{offset}-bit{bit}", flipped(offset, bit)))
    # Cut short anywhere: in the header, at and around block headers, inside blocks.
    offsets = set(range(0, 10)) | {len(frame) - 1, len(frame) - 2, len(frame) - 3}
    for at, _, _ in blocks[1:]:
        offsets |= {at - 1, at, at + 1, at + 3}
    offsets |= set(rng.sample(range(10, len(frame)), max(0, cuts - len(offsets))))
    for offset in sorted(o for o in offsets if 0 <= o < len(frame)):
        cases.append((f"cut-frame-at{offset}", blob(frame[:offset])))
    # Window descriptors: smaller than the data needs, exactly the limit, past it, absurd.
    for descriptor in (0x00, 0x08, 0x38, 0x40, 0x48, 0x50, 0x80, 0x88, 0x89, 0x90, 0xF8, 0xFF):
        cases.append((f"window-descriptor-{descriptor:02x}", blob(frame[:5] + bytes([descriptor]) + frame[6:])))

    # The archive itself, compressed intact.
    def compressed(name, data):
        cases.append((name, blob(zstd_frame(data))))

    def entry_bytes(name, data, terminated=True, size=None):
        return (name.encode("utf-16-le") + (b"\0\0" if terminated else b"")
                + struct.pack("<Q", len(data) if size is None else size) + data)

    compressed("archive-without-end-marker", stream[:-2])
    compressed("archive-end-marker-cut-to-one-byte", stream[:-1])
    compressed("archive-with-bytes-after-end-marker", stream + b"\x41\x00" * 300)
    compressed("archive-empty", b"\0\0")
    compressed("archive-empty-then-garbage", b"\0\0" + stream)
    compressed("archive-no-bytes", b"")
    for k, (name, data) in enumerate(entries):
        before = b"".join(entry_bytes(n, d) for n, d in entries[:k])
        after = b"".join(entry_bytes(n, d) for n, d in entries[k + 1:]) + b"\0\0"
        compressed(f"archive-entry{k}-name-without-zero", before + entry_bytes(name, data, terminated=False) + after)
        for label, size in (("plus1", len(data) + 1), ("plus1000", len(data) + 1000), ("2p32", 1 << 32),
                            ("2p63", 1 << 63), ("2p64-1", (1 << 64) - 1)):
            compressed(f"archive-entry{k}-size-{label}", before + entry_bytes(name, data, size=size) + after)
        compressed(f"archive-entry{k}-size-cut", before + entry_bytes(name, data)[:len(name) * 2 + 2 + 4])
    compressed("archive-last-entry-size-minus1",
               b"".join(entry_bytes(n, d) for n, d in entries[:-1])
               + entry_bytes(entries[-1][0], entries[-1][1], size=len(entries[-1][1]) - 1) + b"\0\0")
    # Names at the name limit: 1023 units and the zero fit; a 1024th unit does not.
    first = entry_bytes(*entries[0])
    nested = "\\".join(["d" * 9] * 102) + "\\f"  # 1023 units in short components
    compressed("archive-name-1023-units-nested", first + entry_bytes(nested, b"deep") + b"\0\0")
    compressed("archive-name-1023-units-one-component", first + entry_bytes("n" * 1023, b"x") + b"\0\0")
    compressed("archive-name-1024-units", first + entry_bytes("n" * 1024, b"x") + b"\0\0")
    compressed("archive-name-without-zero-to-the-end", first + ("n" * 3000).encode("utf-16-le"))
    return cases


def fnv1a64(data: bytes) -> int:
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return value
