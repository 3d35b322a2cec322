"""Packing the same folder with the same options twice, from two build trees, in different
folders and at different times, gives byte-identical images."""

import hashlib
import os
import shutil
import subprocess
import time

from packtest import OUT, PACK, make_app, pack


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def second_tree(root):
    """A copy of the build tree's zelbar-pack and launcher objects in another place, as a
    second build tree would hold them."""
    library = os.environ.get("ZELBAR_PACK_LIBDIR", str(OUT / "lib" / "zelbar"))
    (root / "bin").mkdir(parents=True)
    shutil.copy2(PACK, root / "bin" / "zelbar-pack")
    shutil.copytree(library, root / "lib" / "zelbar")
    return root


def test_two_build_trees_give_the_same_image(tmp_path, dlls):
    tree = second_tree(tmp_path / "tree-b")
    folder_a = make_app(tmp_path / "a" / "app", dlls)
    folder_b = make_app(tmp_path / "somewhere" / "much" / "deeper" / "app", dlls)
    for folder in (folder_a, folder_b):  # different modification times too
        os.utime(folder / "data" / "readme.txt", (1_000_000 if folder is folder_a else 2_000_000,) * 2)
    (tmp_path / "tmp-a").mkdir()
    (tmp_path / "tmp-b").mkdir()
    image_a = tmp_path / "a" / "Tesmira-zelbar.exe"
    pack("build", "app", "-o", image_a.name, env={"TMPDIR": str(tmp_path / "tmp-a")}, cwd=folder_a.parent)
    time.sleep(1.1)
    image_b = tmp_path / "image-b.exe"
    env = {"TMPDIR": str(tmp_path / "tmp-b"), "ZELBAR_PACK_LIBDIR": str(tree / "lib" / "zelbar")}
    result = subprocess.run([str(tree / "bin" / "zelbar-pack"), "build", str(folder_b), "-o", str(image_b)],
                            env={**os.environ, **env}, capture_output=True)
    assert result.returncode == 0, result.stderr
    assert sha256(image_a) == sha256(image_b)
    # The work folders are gone.
    assert list((tmp_path / "tmp-a").iterdir()) == [] and list((tmp_path / "tmp-b").iterdir()) == []


def test_blob_is_reproducible_and_independent_of_worker_count(tmp_path, app):
    blob_a, blob_b = tmp_path / "a.blob", tmp_path / "b.blob"
    pack("blob", app, "-o", blob_a)
    # One CPU for the second run: libzstd's multithreaded output does not depend on the workers.
    result = subprocess.run(["taskset", "-c", "0", str(PACK), "blob", str(app), "-o", str(blob_b)],
                            env={**os.environ, "ZELBAR_PACK_VERBOSE": "1"}, capture_output=True)
    assert result.returncode == 0, result.stderr
    assert b", 1 worker," in result.stderr
    assert blob_a.read_bytes() == blob_b.read_bytes()


def test_options_are_reproducible(tmp_path, app):
    options = ["--product", "Nimbo", "--version", "3.2.1.0", "--console", "--level", "5"]
    a, b = tmp_path / "a.exe", tmp_path / "b.exe"
    pack("build", app, "-o", a, *options)
    pack("build", app, "-o", b, *options)
    assert sha256(a) == sha256(b)
    c = tmp_path / "c.exe"
    pack("build", app, "-o", c, *options[:-2], "--level", "6")
    assert sha256(c) != sha256(a)
