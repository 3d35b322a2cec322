"""A corpus of damaged payloads run end to end: one small valid payload and some 200 images made
from it, each with one mutation (bit flips in the frame header, the block headers and the blocks,
cuts at many offsets, window descriptors, a missing end marker, names without their zero unit,
sizes past the end). Every run must end within 10 s with the catalogue's one answer or a complete
unpack, never with an exception code, and write nothing outside its own target directory.

The frame carries no checksum, so damage can also unpack as damaged bytes. Which answer a blob
deserves is taken from the payload walk's native replay (tests/fuzz), the same reader and walk
compiled for the host: it tells a decode error, an abort at the name or path limit, and a walk that
reaches the end marker or a file the system refuses. An abort (exit status 3, no message) is
accepted only where the replay met one of those two limits."""

import concurrent.futures
import random
import re
import shutil
import subprocess
import time

import pytest

import zelbar

REPLAY = zelbar.OUT / "host" / "payload_walk_replay"
HEADER = b"Error, couldn't find attached data header.\r\n"
DECODE = b"Error, couldn't decode attached data.\r\n"
NO_APPLICATION = b"Error, attached data holds no application DLL.\r\n"
NO_ENTRY_POINT = b"Error, DLL entry point not found.\r\n"
APPLICATION_CODE = 42  # what report_app returns, so that a run of the child stands out
TIME_LIMIT = 10
WORKERS = 8


def base_entries():
    rng = random.Random(7)
    words = ["".join(chr(97 + rng.randrange(26)) for _ in range(rng.randrange(2, 9))) for _ in range(300)]
    text = " ".join(rng.choice(words) for _ in range(40000)).encode()
    dll = zelbar.app_dll("report_app").read_bytes()
    return [("report_app.dll", dll), ("data\\one.txt", b"one\n"), ("data\\sub\\words.txt", text)]


def native_outcomes(blobs_dir, target_length):
    listing = subprocess.run([str(REPLAY), "--outcomes", "--target-length", str(target_length), str(blobs_dir)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    assert listing.returncode == 0, listing.stderr.decode(errors="replace")
    outcomes = {}
    for line in listing.stdout.decode().splitlines():
        outcome, first_file_hash, path = line.split(" ", 2)
        outcomes[path.rsplit("/", 1)[1][: -len(".blob")]] = (outcome, int(first_file_hash, 16))
    return outcomes


def run_case(case_dir, image):
    temp, cwd = case_dir / "temp", case_dir / "cwd"
    temp.mkdir()
    cwd.mkdir()
    began = time.monotonic()
    try:
        run = zelbar.run_image(image, temp=temp, directory=cwd, timeout=TIME_LIMIT,
                               env={"ZELBAR_TEST_EXIT_CODE": str(APPLICATION_CODE)})
    except subprocess.TimeoutExpired:
        run = None
    except AssertionError as error:  # the harness could not start the image at all
        run = str(error)
    return run, time.monotonic() - began


@pytest.fixture(scope="module")
def corpus():
    if not REPLAY.exists():
        pytest.fail(f"{REPLAY} is missing: make build")
    work = zelbar.scratch_dir("mutation-corpus")
    entries = base_entries()
    cases = zelbar.mutated_payloads(entries, seed=20261220)
    blobs = work / "blobs"
    blobs.mkdir()
    for name, payload in cases:
        (blobs / f"{name}.blob").write_bytes(payload)

    def build(name):
        case_dir = work / name
        case_dir.mkdir()
        return zelbar.image_from_blob((blobs / f"{name}.blob").read_bytes(), case_dir)

    with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
        images = dict(zip([n for n, _ in cases], pool.map(build, [n for n, _ in cases])))
        # The replay needs the target directory's length only for the path limit, which no case
        # here comes near; "onefile_" and its three fields take about 32 units behind TEMP.
        outcomes = native_outcomes(blobs, len(zelbar.windows_path(work / "x" / "temp")) + 32)
        runs = dict(zip(images, pool.map(lambda n: run_case(work / n, images[n]), images)))
    yield {"entries": entries, "cases": [n for n, _ in cases], "work": work, "outcomes": outcomes, "runs": runs}
    # Some 200 images: the failure messages name what a case did, so the folder goes.
    shutil.rmtree(work, ignore_errors=True)


def test_corpus_is_large_and_holds_every_kind_of_damage(corpus):
    names = corpus["cases"]
    assert len(names) >= 200
    for kind in ("flip-frame-", "flip-block", "flip-content-", "cut-frame-", "window-descriptor-",
                 "archive-without-end-marker", "name-without-zero", "-size-2p64-1"):
        assert any(kind in name for name in names), kind
    # The corpus is not all one answer: the replay sees each of them somewhere.
    seen = {outcome for outcome, _ in corpus["outcomes"].values()}
    assert {"complete", "decode-failed", "abort-name-limit"} <= seen, seen


def check_run(name, case_dir, run, seconds, outcome, first_file_hash, dll_hash):
    """The reason why this run is wrong, or None."""
    if run is None:
        return f"did not end within {TIME_LIMIT} s"
    if isinstance(run, str):
        return run
    answer = (hex(run.code), run.stdout[:120], run.stderr[:200])
    temp = case_dir / "temp"
    left = [p.name for p in temp.iterdir()]
    outside = [p for p in left if not p.startswith("onefile_")] + [p.name for p in (case_dir / "cwd").iterdir()]
    outside += sorted({p.name for p in case_dir.iterdir()} - {"app.exe", "app.exe.blob", "temp", "cwd"})
    if outside:
        return f"wrote outside its target directory: {outside}"
    if len(left) > 1:
        return f"more than one target directory: {left}"
    if outcome == "no-header":
        expected = (2, HEADER, b"")
    elif outcome == "decode-failed":
        expected = (2, DECODE, b"")
    elif outcome.startswith("abort-"):
        expected = (3, b"", b"")
    else:
        expected = None
    opened = re.fullmatch(rb"Error, failed to open '(.*)' for writing\.\r\n", run.stderr)
    refused = None
    if run.code == 2 and run.stdout == b"" and opened:
        directory = zelbar.windows_path(temp / left[0]) if left else "?"
        path = opened.group(1).decode(errors="replace")
        if not path.startswith(directory + "\\"):
            return f"the open message names a file outside the target directory: {answer}"
        refused = path[len(directory) + 1:]
    if expected is not None:
        # The replay's file system takes any name; the system refuses control characters and
        # <>:"|?* in names, so an entry the replay opened before its answer may be refused here.
        if refused is not None and any(ord(c) < 0x20 or c in '<>:"|?*' for c in refused):
            return None
        return None if (run.code, run.stdout, run.stderr) == expected else f"{outcome} expected, got {answer}"

    # The walk reaches the end marker, or a file that the system may refuse.
    if refused is not None:
        return None
    if outcome == "open-failed":
        return f"the open failure expected, got {answer}"
    if left:
        return f"a complete run left its target directory: {answer}"
    if first_file_hash != dll_hash:
        # The application DLL itself came out damaged: what it does is the application's, not
        # the launcher's; the launcher still unpacked, ran it and removed the directory.
        return None
    if run.code == APPLICATION_CODE and run.stdout.startswith(b'{"argv"') and run.stderr == b"":
        return None
    if (run.code, run.stdout, run.stderr) in ((2, NO_APPLICATION, b""), (2, NO_ENTRY_POINT, b"")):
        return None
    if run.code == 2 and run.stdout == b"" and re.fullmatch(rb"Error, load DLL\. \(\[Error -?\d+\] [^\r\n]*\)\r\n",
                                                            run.stderr):
        return None
    return f"a complete unpack expected, got {answer}"


def test_every_damaged_payload_ends_with_the_catalogue_answer_or_a_complete_unpack(corpus):
    dll_hash = zelbar.fnv1a64(corpus["entries"][0][1])
    failures = []
    for name in corpus["cases"]:
        run, seconds = corpus["runs"][name]
        outcome, first_file_hash = corpus["outcomes"][name]
        reason = check_run(name, corpus["work"] / name, run, seconds, outcome, first_file_hash, dll_hash)
        if reason:
            failures.append(f"{name} ({outcome}): {reason}")
    assert not failures, "\n".join(failures)


def test_no_run_ends_with_an_exception_code(corpus):
    # Exception codes (0xC0000005 and the like) have the top bit set; no answer of the launcher's
    # does. A run whose application DLL itself came out damaged is the application's business.
    dll_hash = zelbar.fnv1a64(corpus["entries"][0][1])
    crashed = {name: hex(run.code) for name, (run, _) in corpus["runs"].items()
               if not isinstance(run, (str, type(None))) and run.code >= 0x80000000 and corpus["outcomes"][name][1] == dll_hash}
    assert crashed == {}
