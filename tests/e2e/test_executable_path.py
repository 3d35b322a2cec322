"""The role decision compares executable paths in resolved form: the file's final path with a
short directory part. A second start through another path to the same file (here a symbolic
link to the image's folder) is still a child instance; ZELBAR_ONEFILE_DIRECTORY keeps the path
the parent was started through, unresolved."""

import json
import os

import zelbar


def test_second_start_through_a_link_is_a_child_instance():
    work = zelbar.scratch_dir("link-path")
    real = work / "real folder with a long name"
    real.mkdir()
    folder = zelbar.app_folder("relaunch_app", work, [("marker.txt", b"packed")])
    image = zelbar.image_from_folder(folder, real, "app.exe", "--main", "relaunch_app.dll")
    link = work / "link"
    os.symlink(real, link)
    temp = zelbar.scratch_dir("link-path-temp")
    # The parent starts through the link (a path not resolved on the way), the second process
    # through the real folder.
    through_link = "Z:" + str(link / "app.exe").replace("/", "\\")
    run = zelbar.run_image(link / "app.exe", temp=temp, line=zelbar.command_line(through_link),
                           env={"ZELBAR_TEST_RELAUNCH_IMAGE": zelbar.windows_path(real / "app.exe")})
    assert run.code == 0, run
    inner, outer = [json.loads(line) for line in run.stdout.splitlines()]
    assert (inner["role"], outer["role"]) == ("inner", "outer")
    assert inner["dll"] == outer["dll"] and inner["parent"] == outer["parent"]
    assert outer["marker"] == "outer", "the second start unpacked again"
    assert zelbar.target_directories(temp) == []
