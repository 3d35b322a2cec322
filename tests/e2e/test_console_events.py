"""Ctrl-C to a console-subsystem parent instance while its child instance runs: the handler
gives the child up to 5 s, terminates it after that, and removes the target directory either
way. Under Wine, SIGINT to the parent's Wine process reaches its handler as CTRL_C_EVENT, and
the default handling that follows ends it with exit code 0."""

import concurrent.futures
import os
import signal
import time

import pytest

import zelbar


@pytest.fixture(scope="module")
def image():
    directory = zelbar.scratch_dir("console-events")
    return zelbar.image_from_folder(zelbar.app_folder("sleep_app", directory), directory, "app.exe", "--console")


def interrupt_while_child_runs(image, sleep_ms):
    """Starts the image, waits until run_code runs in the child, sends SIGINT to the parent and
    returns (run, seconds from the signal to the parent's end, temp, marker folder)."""
    scratch = zelbar.scratch_dir("ctrl-c")
    temp, markers = scratch / "temp", scratch / "markers"
    temp.mkdir()
    markers.mkdir()
    env = {"ZELBAR_TEST_MARKER_DIR": zelbar.windows_path(markers)}
    if sleep_ms is not None:
        env["ZELBAR_TEST_SLEEP_MS"] = str(sleep_ms)
    started = zelbar.start_image(image, temp=temp, env=env, output_to_files=True)
    zelbar.wait_for(lambda: (markers / "started").exists(), what="the child instance's run_code")
    # The image's two Wine processes are the parent instance and, started after it, the child.
    parent = zelbar.wine_processes(image)[0]
    sent = time.monotonic()
    os.kill(parent, signal.SIGINT)
    run = started.finish()
    return run, time.monotonic() - sent, temp, markers


# The child's sleep in ms (None: it never ends). 2.5 s leaves as much room before the signal
# lands as between the child's end and the handler's 5 s limit.
CASES = {"within": 2500, "beyond": None}


@pytest.fixture(scope="module")
def images(image):
    # One copy per case, so that wine_processes tells the cases' processes apart.
    copies = {case: image.parent / f"app-{case}.exe" for case in CASES}
    for copy in copies.values():
        copy.write_bytes(image.read_bytes())
    return copies


@pytest.fixture(scope="module")
def interrupted(images):
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(CASES)) as pool:
        futures = {case: pool.submit(interrupt_while_child_runs, images[case], ms) for case, ms in CASES.items()}
        return {case: future.result() for case, future in futures.items()}


def test_child_that_ends_within_5_s_is_not_terminated(interrupted):
    run, _, temp, markers = interrupted["within"]
    assert (markers / "finished").exists()
    assert (run.code, run.stdout, run.stderr) == (0, b"", b"")
    assert zelbar.target_directories(temp) == []


def test_child_still_running_after_5_s_is_terminated(interrupted, images):
    run, seconds, temp, markers = interrupted["beyond"]
    assert seconds >= 4.95
    assert not (markers / "finished").exists()
    assert zelbar.wine_processes(images["beyond"]) == []
    assert (run.code, run.stdout, run.stderr) == (0, b"", b"")
    assert zelbar.target_directories(temp) == []
