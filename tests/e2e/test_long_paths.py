"""Trees with paths of MAX_PATH units or more: they unpack, and the clean-up removes them
without touching anything outside the target directory. Wine's shell deletion, handed such a
tree, empties the process's current directory instead; the launcher must never let it."""

from zelbar import app_dll, image_from_entries, run_image, scratch_dir, target_directories


def test_deep_tree_is_removed_and_the_current_directory_is_left_alone():
    work = scratch_dir("long-paths")
    deep = "\\".join(["d" * 120] * 3) + "\\deep.txt"  # with the target directory, over 400 units
    image = image_from_entries([("report_app.dll", app_dll("report_app").read_bytes()),
                                ("short.txt", b"short"), (deep, b"deep")], work)
    temp = work / "temp"
    temp.mkdir()
    current = work / "current"
    current.mkdir()
    (current / "precious.txt").write_bytes(b"must survive")
    (current / "folder").mkdir()
    run = run_image(image, temp=temp, directory=current, env={"ZELBAR_TEST_EXIT_CODE": "4"})
    assert run.code == 4, run
    assert run.stdout.startswith(b'{"argv"')
    assert target_directories(temp) == []
    assert sorted(p.name for p in current.iterdir()) == ["folder", "precious.txt"]
    assert (current / "precious.txt").read_bytes() == b"must survive"
