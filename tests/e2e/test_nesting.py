"""Parent instances count themselves into ZELBAR_ONEFILE_NESTING. A child instance that cannot
recognise its parent takes the parent role and starts yet another instance; the count ends such
a chain with a message instead of letting it unpack and start itself without end."""

import json

import pytest

from zelbar import app_dll, image_from_entries, run_image, scratch_dir, target_directories


@pytest.fixture(scope="module")
def image():
    work = scratch_dir("nesting")
    return image_from_entries([("report_app.dll", app_dll("report_app").read_bytes())], work)


@pytest.mark.parametrize("inherited,seen", [(None, "1"), ("", "1"), ("3", "4"), ("7", "8"), ("x7", "1")])
def test_each_parent_counts_itself(image, inherited, seen):
    temp = scratch_dir("nesting-run")
    env = {} if inherited is None else {"ZELBAR_ONEFILE_NESTING": inherited}
    run = run_image(image, temp=temp, env=env)
    assert run.code == 0, run
    assert json.loads(run.stdout)["env"]["ZELBAR_ONEFILE_NESTING"] == seen


def test_the_ninth_nested_parent_refuses_to_start(image):
    temp = scratch_dir("nesting-limit")
    run = run_image(image, temp=temp, env={"ZELBAR_ONEFILE_NESTING": "8"})
    assert (run.code, run.stdout, run.stderr) == (2, b"Error, launcher instances nested too deeply.\r\n", b"")
    assert target_directories(temp) == []
