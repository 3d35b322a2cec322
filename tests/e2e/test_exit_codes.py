"""run_code's result reaches the parent instance's caller unchanged, all 32 bits, after the
target directory is gone."""

import json

import pytest

import zelbar

CODES = [0, 3, 7, 255, 256, 0x80000005, 0xFFFFFFFF]


@pytest.fixture(scope="module")
def runs():
    directory = zelbar.scratch_dir("exit-codes")
    image = zelbar.image_from_folder(zelbar.app_folder("report_app", directory), directory)
    temps = [directory / f"temp-{code:x}" for code in CODES]
    calls = []
    for code, temp in zip(CODES, temps):
        temp.mkdir()
        calls.append((image, (), {"temp": temp, "env": {"ZELBAR_TEST_EXIT_CODE": hex(code)}}))
    return dict(zip(CODES, zip(zelbar.run_parallel(calls), temps)))


@pytest.mark.parametrize("code", CODES, ids=hex)
def test_exit_code_passes_through_after_removal(runs, code):
    run, temp = runs[code]
    assert run.code == code
    # The child's report arrived on the redirected output, so run_code did run and its value,
    # not a launcher failure, is what came back.
    assert json.loads(run.stdout)["dll"].endswith("\\report_app.dll")
    assert run.stderr == b""
    assert zelbar.target_directories(temp) == []
