"""The child instance loads the application DLL from the target directory: its dependencies are
found there and only there, and a DLL it cannot start ends both instances with exit code 2 and
one message, on the standard stream the parent passed on, with CR LF line ends."""

import re

import pytest

import zelbar

# <system text> is Wine's description of code 126; the launcher only has to keep the line's form.
LOAD_FAILED = re.compile(rb"Error, load DLL\. \(\[Error 126\] [^\r\n]+\)\r\n")


def build(name, main, extra=(), console=False):
    directory = zelbar.scratch_dir(name)
    folder = zelbar.app_folder(main, directory, extra)
    options = ["--main", f"{main}.dll"] + (["--console"] if console else [])
    return zelbar.image_from_folder(folder, directory, "app.exe", *options), directory


def run(image, scratch, **options):
    temp = scratch / "temp"
    temp.mkdir(exist_ok=True)
    result = zelbar.run_image(image, temp=temp, **options)
    assert zelbar.target_directories(temp) == [], "the parent leaves the target directory behind"
    return result


def test_missing_export_is_reported_on_stdout():
    # zelbar-pack build refuses such a DLL, so the archive is made by hand and embedded.
    directory = zelbar.scratch_dir("no-export")
    image = zelbar.image_from_entries([("no_entry_app.dll", zelbar.app_dll("no_entry_app").read_bytes())], directory)
    result = run(image, directory)
    assert (result.code, result.stdout, result.stderr) == (2, b"Error, DLL entry point not found.\r\n", b"")


def test_dependency_in_target_directory_is_found():
    helper = zelbar.app_dll("helper_lib").read_bytes()
    image, directory = build("dependency-packed", "needs_helper_app", [("helper_lib.dll", helper)])
    result = run(image, directory)
    assert (result.code, result.stdout, result.stderr) == (41, b"", b"")


@pytest.mark.parametrize("place", ["beside launcher", "current directory"])
def test_dependency_outside_target_directory_is_not_found(place):
    image, directory = build("dependency-" + place.replace(" ", "-"), "needs_helper_app")
    elsewhere = directory / "cwd"
    elsewhere.mkdir()
    holder = directory if place == "beside launcher" else elsewhere
    (holder / "helper_lib.dll").write_bytes(zelbar.app_dll("helper_lib").read_bytes())
    result = run(image, directory, directory=elsewhere)
    assert result.code == 2 and result.stdout == b""
    assert LOAD_FAILED.fullmatch(result.stderr), result.stderr


def test_archive_without_entries_ends_child_with_message():
    # The parent unpacks nothing and starts the child; the child has no DLL to load and must not
    # start a further instance, which would print the same line again.
    directory = zelbar.scratch_dir("no-entries")
    image = zelbar.image_from_entries([], directory)
    result = run(image, directory)
    assert (result.code, result.stdout, result.stderr) == (2, b"Error, attached data holds no application DLL.\r\n", b"")
