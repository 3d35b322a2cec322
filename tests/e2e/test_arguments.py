"""The child instance receives the parent instance's arguments unchanged, behind the launcher's
full path, and the hand-over variables name the executable's directory and first argument."""

import json

import pytest

import zelbar

# Each vector is passed to the parent exactly as quote_argument writes it; the child must see
# the same list again after the launcher's re-quoting.
VECTORS = {
    "plain": ["one", "C:\\dir\\file.txt", "-x=1"],
    "white space": ["two words", "tab\there", "line\nfeed", "vertical\vtab", " lead", "trail "],
    "inner quotes": ['a"b', 'a\\"b', 'a\\\\"b', 'a\\\\\\"b', '"', '""', '"quoted"'],
    "trailing backslashes": ["dir\\", "dir with space\\", "x y\\\\", "\\", "\\\\", 'q"\\'],
    "non-ascii": ["h\u00e9llo w\u00f6rld", "\u65e5\u672c\u8a9e", "\U0001f600", "\u00e9\u00e9 \\"],
    "empty": ["", "between", "", "", "end", ""],
    "only empty": [""],
    "none": [],
}


@pytest.fixture(scope="module")
def image():
    # A space in the launcher's own path makes its first argument need quoting too.
    directory = zelbar.scratch_dir("arguments") / "with space"
    directory.mkdir()
    return zelbar.image_from_folder(zelbar.app_folder("report_app", directory), directory)


@pytest.fixture(scope="module")
def reports(image):
    temps = {}
    calls = []
    for name, vector in VECTORS.items():
        temps[name] = image.parent / ("temp-" + name.replace(" ", "-"))
        temps[name].mkdir()
        calls.append((image, vector, {"temp": temps[name]}))
    runs = zelbar.run_parallel(calls)
    return {name: (run, temps[name]) for name, run in zip(VECTORS, runs)}


@pytest.mark.parametrize("name", VECTORS)
def test_child_receives_parent_arguments(image, reports, name):
    run, temp = reports[name]
    assert run.code == 0 and run.stderr == b""
    report = json.loads(run.stdout)
    assert report["argv"][1:] == VECTORS[name]
    assert report["argv"][0] == zelbar.windows_path(image)
    assert report["argv_null_terminated"]
    assert report["env"]["ZELBAR_ORIGINAL_ARGV0"] == zelbar.windows_path(image)
    assert report["env"]["ZELBAR_ONEFILE_DIRECTORY"] == zelbar.windows_path(image.parent)
    assert zelbar.target_directories(temp) == []


def test_first_argument_is_full_path_and_original_is_handed_over(image):
    # The caller's first argument is free text when it names the program separately; the child
    # gets the real path in its place and the caller's text only through the variable.
    temp = zelbar.scratch_dir("argv0")
    run = zelbar.run_image(image, line='"not the name" x', application=zelbar.windows_path(image), temp=temp,
                           directory=temp)
    assert run.code == 0
    report = json.loads(run.stdout)
    assert report["argv"] == [zelbar.windows_path(image), "x"]
    assert report["env"]["ZELBAR_ORIGINAL_ARGV0"] == "not the name"
    assert report["env"]["ZELBAR_ONEFILE_DIRECTORY"] == zelbar.windows_path(image.parent)
    # The application runs in the caller's current directory, from the unpacked DLL.
    assert report["cwd"] == zelbar.windows_path(temp)
    dll = zelbar.unix_path(report["dll"])
    assert dll.name == "report_app.dll" and dll.parent.parent == temp.resolve()
    assert dll.parent.name.startswith("onefile_" + report["env"]["ZELBAR_ONEFILE_PARENT"] + "_")
    assert zelbar.target_directories(temp) == []
