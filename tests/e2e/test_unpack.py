"""Unpacking by the parent instance: real files arrive byte for byte in a per-run directory, and
damaged payloads end with exactly the catalogue's answer, never with a crash or a hang."""

import re
import shutil
import struct
import subprocess
from pathlib import Path

import pytest

from zelbar import (APPS, app_dll, app_folder, archive, blob, image_from_blob, image_from_entries,
                    image_from_folder, run_image, scratch_dir, start_image, target_directories,
                    windows_path, zstd_frame)

WINE_DLLS = Path("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows")
HEADER = b"Error, couldn't find attached data header.\r\n"
DECODE = b"Error, couldn't decode attached data.\r\n"


def report_entries():
    return [("report_app.dll", app_dll("report_app").read_bytes()), ("data\\one.txt", b"one\n")]


def test_third_party_dlls_arrive_byte_identical_in_a_per_run_directory():
    work = scratch_dir("third-party")
    sources = sorted(p for p in WINE_DLLS.glob("*.dll") if p.stat().st_size < 400_000)[:48]
    assert len(sources) == 48
    extra = []
    for i, source in enumerate(sources):
        depth = i % 5  # zero to four folders below the top
        relative = "/".join(f"level{d}" for d in range(depth)) + ("/" if depth else "") + source.name
        extra.append((relative, source.read_bytes()))
    folder = app_folder("report_app", work, extra)
    image = image_from_folder(folder, work)
    temp = work / "temp"
    temp.mkdir()
    release = work / "release"
    started = start_image(image, temp=temp, env={"ZELBAR_TEST_HOLD_UNTIL": windows_path(release)})
    try:
        report = started.process.stdout.readline()
        assert report, started.process.stderr.read()
        [directory] = target_directories(temp)
        import json
        parent = json.loads(report)["env"]["ZELBAR_ONEFILE_PARENT"]
        assert re.fullmatch(rf"onefile_{parent}_\d{{6}}_[A-Za-z0-9_-]{{11}}", directory.name), directory.name
        unpacked = sorted(str(p.relative_to(directory)) for p in directory.rglob("*") if p.is_file())
        assert unpacked == sorted(["report_app.dll"] + [relative for relative, _ in extra])
        for relative, data in extra:
            assert (directory / relative).read_bytes() == data, relative
        assert (directory / "report_app.dll").read_bytes() == app_dll("report_app").read_bytes()
    finally:
        release.touch()
    run = started.finish()
    assert run.code == 0
    assert target_directories(temp) == []


def patched_window(frame: bytes, descriptor: int) -> bytes:
    assert frame[:4] == b"\x28\xb5\x2f\xfd"
    assert frame[4] & 0x20 == 0, "single-segment frames carry no window descriptor"
    assert frame[5] == 0x88, "expected a 2^27 window"
    return frame[:5] + bytes([descriptor]) + frame[6:]


def damaged_blobs():
    entries = report_entries()
    stream = archive(entries)
    frame = zstd_frame(stream)
    good = blob(frame)
    cases = []
    for i in range(3):
        wrong = bytearray(good)
        wrong[i] ^= 0x01
        cases.append((f"magic byte {i}", bytes(wrong), HEADER))
    cases.append(("window 2^27 + 2^24", blob(patched_window(zstd_frame(stream, window_log=27), 0x89)), DECODE))
    cases.append(("frame cut short", blob(frame[: len(frame) // 2]), DECODE))
    cases.append(("no end marker", blob(zstd_frame(archive(entries, end_marker=False))), DECODE))
    cases.append(("empty blob", b"", HEADER))
    return cases


@pytest.mark.parametrize("name,payload,message", damaged_blobs(), ids=[c[0] for c in damaged_blobs()])
def test_damaged_payloads_end_with_the_catalogue_message(name, payload, message):
    work = scratch_dir("damaged")
    image = image_from_blob(payload, work)
    temp = work / "temp"
    temp.mkdir()
    run = run_image(image, temp=temp, timeout=30)
    assert (run.code, run.stdout, run.stderr) == (2, message, b"")


def test_window_of_exactly_2_27_is_decoded():
    work = scratch_dir("window")
    image = image_from_blob(blob(zstd_frame(archive(report_entries()), window_log=27)), work)
    temp = work / "temp"
    temp.mkdir()
    run = run_image(image, temp=temp, env={"ZELBAR_TEST_EXIT_CODE": "5"})
    assert run.code == 5 and run.stdout.startswith(b'{"argv"')


def test_flipped_bits_never_crash_or_hang():
    frame = zstd_frame(archive(report_entries()))
    work = scratch_dir("bitflip")
    # Offsets spread over the frame header and the blocks, one bit each; fixed for repeatability.
    offsets = sorted({6, 7, 9, 12, len(frame) // 7, len(frame) // 3, len(frame) // 2, len(frame) - 9})
    for n, offset in enumerate(offsets):
        damaged = bytearray(frame)
        damaged[offset] ^= 1 << (n % 8)
        image = image_from_blob(blob(bytes(damaged)), work, name=f"flip{n}.exe")
        temp = work / f"temp{n}"
        temp.mkdir()
        run = run_image(image, temp=temp, timeout=30)
        case = (offset, hex(run.code), run.stdout[:200], run.stderr)
        if run.stdout.startswith(b'{"argv"'):
            # The frame has no checksum: the damage unpacked as damaged bytes and the application
            # ran; what it returns is its own. The parent still cleaned up after it.
            assert target_directories(temp) == [], case
        else:
            # Otherwise the launcher itself answered: one catalogue line and exit 2, or an abort
            # (3, silent) at a buffer limit; never an exception code.
            assert run.code in (2, 3), case
            lines = (run.stdout + run.stderr).splitlines()
            assert len(lines) == (1 if run.code == 2 else 0), case
            assert all(line.startswith(b"Error, ") for line in lines), case


def test_entry_that_cannot_be_created_reports_its_path():
    work = scratch_dir("blocked")
    entries = report_entries()[:1] + [("sub", b"a file where a folder must be"), ("sub\\x.txt", b"x")]
    image = image_from_entries(entries, work)
    temp = work / "temp"
    temp.mkdir()
    run = run_image(image, temp=temp)
    [directory] = target_directories(temp)
    expected = f"Error, failed to open '{windows_path(directory)}\\sub\\x.txt' for writing.\r\n".encode()
    assert (run.code, run.stdout, run.stderr) == (2, b"", expected)
    # The error exit leaves what was written so far.
    assert (directory / "report_app.dll").exists() and (directory / "sub").is_file()


def test_image_imports_only_kernel32_and_shell32():
    work = scratch_dir("imports")
    image = image_from_entries(report_entries(), work)
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(image)], stdout=subprocess.PIPE, check=True).stdout
    assert re.findall(rb"DLL Name: (\S+)", dump) == [b"KERNEL32.dll", b"SHELL32.dll"]
