"""Inputs the launcher could not unpack or run are refused at pack time: one line on standard
error naming the file and the reason, exit status 1 (2 for usage errors), and nothing left behind."""

import os
import shutil

import pytest

from packtest import OUT, make_app, pack


def refusal(*arguments, status=1, env=None, cwd=None):
    result = pack(*arguments, check=False, env=env, cwd=cwd)
    assert result.returncode == status, result.stderr
    lines = result.stderr.splitlines()
    assert len(lines) == 1, f"one line: {result.stderr!r}"
    assert lines[0].startswith("zelbar-pack: ")
    assert result.stdout == ""
    return lines[0]


def test_main_dll_without_run_code(tmp_path, dlls):
    folder = make_app(tmp_path / "app", dlls, files={})
    shutil.copy(dlls / "no_run_code.dll", folder / "Tesmira.dll")
    image = tmp_path / "x.exe"
    line = refusal("build", folder, "-o", image, "--main", "Tesmira.dll")
    assert line == f"zelbar-pack: {folder}/Tesmira.dll: does not export run_code, which the launcher calls to start the application"
    assert not image.exists()
    # Without --main there is then no candidate at all.
    assert refusal("build", folder, "-o", image) == (
        f"zelbar-pack: {folder}: no DLL at its top level exports run_code; name the main DLL with --main")


def test_32_bit_dll(tmp_path, dlls):
    folder = make_app(tmp_path / "app", dlls, files={})
    shutil.copy(dlls / "x86.dll", folder / "Tesmira.dll")
    line = refusal("build", folder, "-o", tmp_path / "x.exe", "--main", "Tesmira.dll")
    assert line == (f"zelbar-pack: {folder}/Tesmira.dll: is a 32-bit DLL; the launcher is x86-64 "
                    "and can only load a PE32+ x86-64 DLL")


def test_name_with_a_dot_dot_component(tmp_path, dlls):
    folder = make_app(tmp_path / "app", dlls)
    shutil.copy(dlls / "run_code.dll", tmp_path / "outside.dll")
    line = refusal("build", folder, "-o", tmp_path / "x.exe", "--main", "../outside.dll")
    assert line == 'zelbar-pack: --main ../outside.dll: the name has a ".." component'
    line = refusal("blob", folder, "-o", tmp_path / "x.blob", "--main", "data/../../outside.dll")
    assert line == 'zelbar-pack: --main data/../../outside.dll: the name has a ".." component'


@pytest.mark.parametrize("name, reason", [
    ("note:1.txt", "holds ':', which Windows refuses in file names"),
    ("a<b", "holds '<', which Windows refuses in file names"),
    ("what?", "holds '?', which Windows refuses in file names"),
    ("star*", "holds '*', which Windows refuses in file names"),
    ("pipe|", "holds '|', which Windows refuses in file names"),
    ('say"hi"', "holds '\"', which Windows refuses in file names"),
    ("tab\there", "holds a control character, which Windows refuses in file names"),
    ("sub/CON", "uses a reserved device name of Windows"),
    ("nul.txt", "uses a reserved device name of Windows"),
    ("Com7.log", "uses a reserved device name of Windows"),
    ("lpt1", "uses a reserved device name of Windows"),
    ("CONOUT$", "uses a reserved device name of Windows"),
    ("trailing.", "has a component ending in a dot or a space, which Windows drops from file names"),
    ("dir /x", "has a component ending in a dot or a space, which Windows drops from file names"),
])
def test_names_windows_refuses(tmp_path, dlls, name, reason):
    folder = make_app(tmp_path / "app", dlls, files={name: b"x"})
    archive_name = name.replace("/", "\\")
    line = refusal("build", folder, "-o", tmp_path / "x.exe")
    assert line == f'zelbar-pack: {folder}/{name}: archive name "{archive_name}" {reason}'


def test_backslash_and_bad_utf8_in_file_names(tmp_path, dlls):
    folder = make_app(tmp_path / "app", dlls, files={"back\\slash": b"x"})
    assert refusal("blob", folder, "-o", tmp_path / "x.blob") == (
        f"zelbar-pack: {folder}/back\\slash: holds a '\\' in a file name, which Windows takes as a folder separator")
    os.remove(folder / "back\\slash")
    with open(os.path.join(os.fsencode(folder), b"latin1-\xe9.txt"), "wb") as f:
        f.write(b"x")
    line = refusal("blob", folder, "-o", tmp_path / "x.blob")
    assert line.endswith(": has a name that is not valid UTF-8, so it has no Windows spelling")


def test_name_over_1023_units(tmp_path, dlls):
    # Linux allows 255 bytes per component; five components make a long archive name.
    parts = ["d" * 200] * 5
    folder = make_app(tmp_path / "app", dlls, files={"/".join(parts) + "/" + "f" * 30: b"x"})
    line = refusal("blob", folder, "-o", tmp_path / "x.blob")
    assert line.endswith("is 1035 UTF-16 units long; the launcher takes at most 1023")
    ok = make_app(tmp_path / "ok", dlls, files={"/".join(parts) + "/" + "f" * 18: b"x"})  # exactly 1023
    pack("blob", ok, "-o", tmp_path / "ok.blob", "--level", "1")


def test_names_equal_without_regard_to_case(tmp_path, dlls):
    folder = make_app(tmp_path / "app", dlls, files={"Data/x.txt": b"1", "data/X.txt": b"2"})
    assert refusal("build", folder, "-o", tmp_path / "x.exe") == (
        f'zelbar-pack: {folder}/data/X.txt: differs from "Data\\x.txt" only in case; '
        "Windows takes the two names for one file")


def test_empty_and_missing_folders(tmp_path):
    (tmp_path / "empty" / "sub").mkdir(parents=True)
    assert refusal("build", tmp_path / "empty", "-o", tmp_path / "x.exe") == (
        f"zelbar-pack: {tmp_path}/empty: holds no files; there is nothing to pack")
    assert refusal("build", tmp_path / "missing", "-o", tmp_path / "x.exe") == (
        f"zelbar-pack: {tmp_path}/missing: no such folder")


def test_missing_main_dll(tmp_path, dlls):
    folder = make_app(tmp_path / "app", dlls)
    assert refusal("build", folder, "-o", tmp_path / "x.exe", "--main", "Other.dll") == (
        f"zelbar-pack: {folder}/Other.dll: the main DLL is not there")


def test_two_candidates_need_main(tmp_path, dlls):
    folder = make_app(tmp_path / "app", dlls)
    shutil.copy(dlls / "run_code.dll", folder / "Second.dll")
    assert refusal("build", folder, "-o", tmp_path / "x.exe") == (
        f"zelbar-pack: {folder}: several DLLs export run_code (Second.dll, Tesmira.dll); choose one with --main")
    pack("build", folder, "-o", tmp_path / "x.exe", "--main", "Second.dll", "--level", "1")


@pytest.mark.parametrize("version", ["1.2.3", "1.2.3.4.5", "1.2.3.65536", "1.2.3.x", "", "1..2.3", "-1.0.0.0"])
def test_bad_version_is_refused(tmp_path, app, version):
    line = refusal("build", app, "-o", tmp_path / "x.exe", "--version", version, status=2)
    assert line == (f"zelbar-pack: --version {version}: must be four numbers A.B.C.D, each at most 65535 "
                    "(zelbar-pack --help shows the usage)")


@pytest.mark.parametrize("arguments, message", [
    ([], "no command given"),
    (["pack"], "pack: unknown command; the commands are build, blob, embed, list"),
    (["build", "APP"], "build: needs -o IMAGE.exe"),
    (["build", "APP", "-o", "x.exe", "--level", "40"], "--level 40: must be a whole number from 1 to 22"),
    (["blob", "APP", "-o", "x.blob", "--icon", "i.ico"], "--icon: is not an option of blob"),
    (["list"], "list: needs IMAGE.exe"),
])
def test_usage_errors(app, arguments, message):
    arguments = [str(app) if a == "APP" else a for a in arguments]
    assert refusal(*arguments, status=2) == f"zelbar-pack: {message} (zelbar-pack --help shows the usage)"


def test_help(app):
    result = pack("--help")
    assert result.stdout.startswith("usage:\n  zelbar-pack build APP_DIR -o IMAGE.exe")


def test_bad_icon_file(tmp_path, app):
    (tmp_path / "bad.ico").write_bytes(b"\x89PNG\r\n\x1a\n")
    assert refusal("build", app, "-o", tmp_path / "x.exe", "--icon", tmp_path / "bad.ico") == (
        f"zelbar-pack: {tmp_path}/bad.ico: is not an icon file (.ico header missing)")
    assert refusal("build", app, "-o", tmp_path / "x.exe", "--icon", tmp_path / "none.ico").startswith(
        f"zelbar-pack: {tmp_path}/none.ico: cannot be opened")


def test_missing_toolchain_and_library_folder(tmp_path, app):
    line = refusal("build", app, "-o", tmp_path / "x.exe", env={"ZELBAR_PACK_TOOLCHAIN_PREFIX": "/nonexistent/mingw-"})
    assert line == ("zelbar-pack: /nonexistent/mingw-g++: not found; install mingw-w64 (see scripts/install-deps) "
                    "or set ZELBAR_PACK_TOOLCHAIN_PREFIX")
    line = refusal("build", app, "-o", tmp_path / "x.exe", env={"ZELBAR_PACK_LIBDIR": str(tmp_path / "nolib")})
    assert line == (f"zelbar-pack: {tmp_path}/nolib/liblauncher.a: missing: the launcher's objects "
                    "(build them with make, or set ZELBAR_PACK_LIBDIR)")


def test_failure_leaves_nothing_behind(tmp_path, app):
    image = tmp_path / "out" / "x.exe"
    image.parent.mkdir()
    image.write_bytes(b"the previous image")
    work = tmp_path / "tmp"
    work.mkdir()
    broken = tmp_path / "broken-lib"
    shutil.copytree(os.environ.get("ZELBAR_PACK_LIBDIR", str(OUT / "lib" / "zelbar")), broken)
    (broken / "liblauncher.a").write_bytes(b"!<arch>\n")  # an empty archive: no zelbar_start
    result = pack("build", app, "-o", image, "--level", "1", check=False,
                  env={"TMPDIR": str(work), "ZELBAR_PACK_LIBDIR": str(broken)})
    assert result.returncode == 1
    assert len(result.stderr.splitlines()) == 1 and "failed" in result.stderr
    assert image.read_bytes() == b"the previous image", "the old image is untouched"
    assert sorted(p.name for p in image.parent.iterdir()) == ["x.exe"], "no half-written file beside it"
    assert list(work.iterdir()) == [], "the work folders are removed"


def test_interruption_removes_work_and_partial_output(tmp_path, dlls):
    import signal
    import subprocess
    import time

    from packtest import PACK
    folder = make_app(tmp_path / "app", dlls, files={"noise.bin": os.urandom(24 << 20)})
    work = tmp_path / "tmp"
    work.mkdir()
    image = tmp_path / "x.exe"
    process = subprocess.Popen([str(PACK), "build", str(folder), "-o", str(image)], stderr=subprocess.PIPE,
                               env={**os.environ, "TMPDIR": str(work)})
    deadline = time.time() + 10
    while not list(work.iterdir()) and time.time() < deadline:  # compression has begun
        time.sleep(0.05)
    time.sleep(0.3)
    process.send_signal(signal.SIGINT)
    _, stderr = process.communicate(timeout=60)
    assert process.returncode == 128 + signal.SIGINT
    assert stderr.decode() == "zelbar-pack: interrupted\n"
    assert not image.exists()
    assert list(work.iterdir()) == []
    assert sorted(p.name for p in tmp_path.iterdir()) == ["app", "tmp"]
