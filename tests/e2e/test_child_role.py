"""A process started from the launcher's executable while its parent instance runs, with the
inherited environment, is a child instance: it unpacks nothing and runs the application from
the same target directory. ZELBAR_ONEFILE_PARENT values that do not name that running parent
instance (of this very executable file) make a parent instance."""

import json
import shutil

import pytest

import zelbar

# (case, ZELBAR_TEST_PARENT_FORM, start a copy of the image at another path)
FOREIGN = [
    ("digits and a letter", "letter", False),
    ("over 32 bits", "wrap", False),
    ("ended process", "ended", False),
    ("another executable", None, True),
]


@pytest.fixture(scope="module")
def image():
    directory = zelbar.scratch_dir("child-role")
    # marker.txt is unpacked as "packed"; the application overwrites it before it starts the
    # second process, so an unpacking into the same directory would show.
    folder = zelbar.app_folder("relaunch_app", directory, [("marker.txt", b"packed")])
    image = zelbar.image_from_folder(folder, directory, "app.exe", "--main", "relaunch_app.dll")
    copy = directory / "copy" / "app.exe"
    copy.parent.mkdir()
    shutil.copy(image, copy)
    return image, copy


def reports(run):
    lines = [json.loads(line) for line in run.stdout.splitlines()]
    assert [line["role"] for line in lines] == ["inner", "outer"], run.stdout
    return lines


def test_second_start_runs_as_child_instance(image):
    temp = zelbar.scratch_dir("child-role-same")
    run = zelbar.run_image(image[0], temp=temp)
    assert run.code == 0 and run.stderr == b""
    inner, outer = reports(run)
    assert inner["dll"] == outer["dll"]
    assert inner["parent"] == outer["parent"]
    assert inner["argv1"] == "second"
    assert outer["marker"] == "outer"
    assert outer["inner_exit"] == 42
    assert zelbar.target_directories(temp) == []


@pytest.fixture(scope="module")
def foreign_runs(image):
    calls, temps = [], []
    for case, form, use_copy in FOREIGN:
        temp = zelbar.scratch_dir("child-role-" + case.replace(" ", "-"))
        env = {}
        if form:
            env["ZELBAR_TEST_PARENT_FORM"] = form
        if use_copy:
            env["ZELBAR_TEST_RELAUNCH_IMAGE"] = zelbar.windows_path(image[1])
        calls.append((image[0], (), {"temp": temp, "env": env}))
        temps.append(temp)
    return dict(zip([case for case, _, _ in FOREIGN], zip(zelbar.run_parallel(calls), temps)))


@pytest.mark.parametrize("case", [case for case, _, _ in FOREIGN])
def test_foreign_parent_value_gives_parent_instance(foreign_runs, case):
    run, temp = foreign_runs[case]
    assert run.code == 0 and run.stderr == b""
    inner, outer = reports(run)
    # The second process unpacked into a directory of its own and named itself as the parent;
    # it removed that directory again, and its own child ran the application.
    assert inner["dll"] != outer["dll"]
    assert zelbar.unix_path(inner["dll"]).parent.parent == temp.resolve()
    assert inner["parent"] not in (outer["parent"], None)
    assert inner["parent"].isdigit()
    assert outer["marker"] == "outer"
    assert outer["inner_exit"] == 42
    assert zelbar.target_directories(temp) == []
