"""The parent instance's removal of the target directory when a file in it stays in use: a
bounded retry, then the child's exit code and no message."""

import re

import zelbar

# Wine's shell32 traces every file that SHFileOperationW tries to delete; with the held file the
# only one left after the first attempt, its lines count the attempts and time them.
TRACE = {"WINEDEBUG": "-all,+timestamp,trace+shell"}
ATTEMPT = re.compile(rb"^(\d+\.\d+):[0-9a-f]+:trace:shell:SHNotifyDeleteFileW \(L\"(.*)\"\)$")
WINE_DEBUG_LINE = re.compile(rb"^\d+\.\d+:[0-9a-f]+:")


def test_file_held_open_gets_21_attempts_then_parent_ends_with_child_code():
    directory = zelbar.scratch_dir("held-file")
    image = zelbar.image_from_folder(zelbar.app_folder("hold_file_app", directory), directory)
    temp = directory / "temp"
    temp.mkdir()
    run = zelbar.run_image(image, temp=temp, env={"ZELBAR_TEST_EXIT_CODE": "7", **TRACE})

    assert run.code == 7
    assert run.stdout == b""
    launcher_lines = [line for line in run.stderr.splitlines() if not WINE_DEBUG_LINE.match(line)]
    assert launcher_lines == []

    [target] = zelbar.target_directories(temp)
    held = target / "held.bin"
    assert held.exists()
    times = [float(m.group(1)) for m in map(ATTEMPT.match, run.stderr.splitlines())
             if m and m.group(2).endswith(b"\\\\held.bin")]
    assert len(times) == 21
    gaps = [b - a for a, b in zip(times, times[1:])]
    assert min(gaps) >= 0.095 and max(gaps) < 1.0, gaps
