"""The parent instance under pressure: a disk that fills up while it unpacks, many starts at the
same moment, and Ctrl-C while it is still unpacking."""

import json
import os
import re
import signal
import subprocess
import time
from pathlib import Path

import pytest

import zelbar

UNPACK_FAILED = re.compile(rb"Error, couldn't unpack file to target path\. \(\[Error (-?\d+)\] ([^\r\n]*)\)\r\n")


# ---- a full disk -----------------------------------------------------------------------------

class SmallDrive:
    """A tmpfs of `size` mounted under out/ and given a Wine drive letter; undone on exit, also
    after a failure. Skips the test where mounting is not allowed."""

    def __init__(self, size: str):
        self.size = size

    def __enter__(self):
        if os.geteuid() != 0:
            pytest.skip("mounting a tmpfs needs root, and these tests do not run as root")
        self.mount_point = zelbar.scratch_dir("small-drive") / "mnt"
        self.mount_point.mkdir()
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={self.size}", "tmpfs", str(self.mount_point)],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if mounted.returncode != 0:
            pytest.skip(f"a tmpfs cannot be mounted here: {mounted.stdout.decode(errors='replace').strip()}")
        self.link = None
        try:
            dosdevices = Path(zelbar.ENV["WINEPREFIX"]) / "dosdevices"
            free = [c for c in "tuvwxyrs" if not os.path.lexists(dosdevices / f"{c}:")]
            if not free:
                pytest.skip("no free drive letter in the Wine prefix")
            self.link = dosdevices / f"{free[0]}:"
            self.link.symlink_to(self.mount_point)
            self.letter = free[0].upper()
        except BaseException:
            self.__exit__()
            raise
        return self

    def _unmount(self):
        subprocess.run(["umount", str(self.mount_point)], check=False)
        self.mount_point.rmdir()

    def __exit__(self, *exc):
        if self.link is not None and os.path.lexists(self.link):
            self.link.unlink()
        self._unmount()
        return False


def test_full_disk_ends_with_the_unpack_message_and_the_system_error():
    work = zelbar.scratch_dir("full-disk")
    # The first entry does not fit on the drive: 2 MiB on a 1 MiB tmpfs.
    first = bytes(range(256)) * (8 * 1024)
    image = zelbar.image_from_entries([("app.dll", first), ("later.txt", b"never written")], work)
    with SmallDrive("1m") as drive:
        run = zelbar.run_image(image, env={"ZELBAR_RUN_TEMP": f"{drive.letter}:\\"}, directory=work, timeout=30)
        assert (run.code, run.stdout) == (2, b""), (hex(run.code), run.stdout, run.stderr)
        found = UNPACK_FAILED.fullmatch(run.stderr)
        assert found, run.stderr
        # Wine maps ENOSPC to ERROR_DISK_FULL (112) or ERROR_HANDLE_DISK_FULL (39).
        assert int(found.group(1)) in (112, 39), run.stderr
        assert found.group(2).strip(), "the system's description of the error is missing"
        # The error exit leaves the target directory with what was written: a file that is cut
        # short, never one that looks complete, and nothing of the later entry.
        [directory] = [p for p in drive.mount_point.iterdir() if p.name.startswith("onefile_")]
        assert sorted(p.name for p in directory.iterdir()) == ["app.dll"]
        written = (directory / "app.dll").read_bytes()
        assert 0 < len(written) < len(first) and written == first[:len(written)]


# ---- many starts at once -------------------------------------------------------------------------

def test_concurrent_starts_unpack_into_their_own_directories_and_remove_them():
    work = zelbar.scratch_dir("concurrent")
    image = zelbar.image_from_folder(zelbar.app_folder("report_app", work, [("data/one.txt", b"one\n")]), work)
    temp = work / "temp"
    temp.mkdir()
    release = work / "release"
    count = 16
    # All share one TEMP and hold in run_code until released, so all 16 target directories exist
    # at the same time.
    started = [zelbar.start_image(image, temp=temp, directory=work,
                                  env={"ZELBAR_TEST_EXIT_CODE": str(100 + i),
                                       "ZELBAR_TEST_HOLD_UNTIL": zelbar.windows_path(release)})
               for i in range(count)]
    try:
        reports = []
        for one in started:
            line = one.process.stdout.readline()
            assert line, one.process.stderr.read()
            reports.append(json.loads(line))
        directories = {zelbar.unix_path(r["dll"]).parent for r in reports}
        assert len(directories) == count
        assert set(zelbar.target_directories(temp)) == directories
        for directory in directories:
            assert (directory / "data" / "one.txt").read_bytes() == b"one\n"
    finally:
        release.touch()
    runs = [one.finish(timeout=60) for one in started]
    assert [run.code for run in runs] == [100 + i for i in range(count)]
    assert all(run.stderr == b"" for run in runs)
    assert list(temp.iterdir()) == []


# ---- Ctrl-C while unpacking ----------------------------------------------------------------------

ENTRIES = 3000  # small files in 30 folders: some seconds of unpacking under Wine


@pytest.fixture(scope="module")
def slow_image():
    work = zelbar.scratch_dir("ctrl-c-unpacking")
    extra = [(f"folder{i % 30:02d}/file{i:04d}.bin", bytes([i % 251]) * 2048) for i in range(ENTRIES)]
    # The child would create the "started" marker: a run that got that far was not interrupted
    # while unpacking.
    return zelbar.image_from_folder(zelbar.app_folder("sleep_app", work, extra), work, "app.exe", "--console")


def unpacked_files(directory: Path) -> int:
    try:
        return sum(1 for p in directory.rglob("*") if p.is_file())
    except OSError:  # the tree is being removed under the walk
        return -1


@pytest.mark.parametrize("files_before_signal", [1, 1000])
def test_ctrl_c_while_unpacking_removes_the_directory_and_nothing_is_created_after(slow_image, files_before_signal):
    work = zelbar.scratch_dir("ctrl-c-run")
    image = work / "app.exe"  # its own copy, so that its Wine process is told apart
    image.write_bytes(slow_image.read_bytes())
    temp, markers = work / "temp", work / "markers"
    temp.mkdir()
    markers.mkdir()
    started = zelbar.start_image(image, temp=temp, directory=work, output_to_files=True,
                                 env={"ZELBAR_TEST_MARKER_DIR": zelbar.windows_path(markers)})
    try:
        zelbar.wait_for(lambda: zelbar.target_directories(temp), what="the target directory")
        [directory] = zelbar.target_directories(temp)
        zelbar.wait_for(lambda: unpacked_files(directory) >= files_before_signal, what="the first files")
        [parent] = zelbar.wine_processes(image)
        os.kill(parent, signal.SIGINT)
        at_signal = unpacked_files(directory)
        # Watch the folder until the process has ended: once the directory is gone it must not
        # come back.
        gone_at = None
        while started.process.poll() is None:
            exists = directory.exists()
            if gone_at is None and not exists:
                gone_at = time.monotonic()
            assert gone_at is None or not exists, "the target directory came back after its removal"
            time.sleep(0.005)
    finally:
        run = started.finish(timeout=30)
    assert not (markers / "started").exists(), "unpacking finished before the signal: the case tests nothing"
    assert 0 <= at_signal < ENTRIES + 1
    # The default handling of Ctrl-C ends the process: with 0 under Wine 8, as the design notes
    # record, with STATUS_CONTROL_C_EXIT on Windows.
    assert (run.code, run.stdout, run.stderr) in ((0, b"", b""), (0xC000013A, b"", b""))
    assert zelbar.wine_processes(image) == []
    # Nothing reappears afterwards either: no file is written once the removal has begun.
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline:
        assert list(temp.iterdir()) == []
        time.sleep(0.05)
