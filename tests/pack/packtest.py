"""Shared helpers and fixtures of zelbar-pack's command-line tests: the packer, small application DLLs
built with the mingw-w64 tools, application folders, and readers for what the images hold
(wrestool listings, the version block, PNG headers)."""

import os
import shutil
import struct
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
OUT = Path(os.environ.get("ZELBAR_OUT", ROOT / "out"))
PACK = OUT / "bin" / "zelbar-pack"
FIXTURES = Path(__file__).resolve().parent / "fixtures"
PREFIX = os.environ.get("ZELBAR_PACK_TOOLCHAIN_PREFIX", "x86_64-w64-mingw32-")


def pack(*arguments, check=True, env=None, cwd=None):
    """Runs zelbar-pack; returns the CompletedProcess with stdout and stderr as text."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    result = subprocess.run([str(PACK), *map(str, arguments)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=full_env, cwd=cwd)
    result.stdout = result.stdout.decode("utf-8", "replace")
    result.stderr = result.stderr.decode("utf-8", "replace")
    if check and result.returncode != 0:
        raise AssertionError(f"zelbar-pack {arguments} failed ({result.returncode}): {result.stderr}")
    return result


def run(*command, **kwargs):
    return subprocess.run([str(c) for c in command], check=True, stdout=subprocess.PIPE, **kwargs).stdout


def tool(name):
    return PREFIX + name


# ---- application DLLs ------------------------------------------------------------------------

@pytest.fixture(scope="session")
def dlls(tmp_path_factory):
    """run_code.dll (x86-64, exports run_code), no_run_code.dll (x86-64, other export) and
    x86.dll (i386, exports run_code), built once per session."""
    out = tmp_path_factory.mktemp("dlls")
    flags = ["-O2", "-shared", "-nostdlib", "-Wl,-e,DllMainCRTStartup"]
    run(tool("gcc"), *flags, "-o", out / "run_code.dll", FIXTURES / "run_code_app.c")
    run(tool("gcc"), *flags, "-o", out / "no_run_code.dll", FIXTURES / "no_run_code.c")
    # mingw-w64's x86-64 toolchain compiles for i386 with -m32 but has no i386 link scripts;
    # lld's MinGW mode links the object into a PE32 DLL.
    run(tool("gcc"), "-m32", "-O2", "-c", "-o", out / "x86.o", FIXTURES / "run_code_app.c")
    if shutil.which("ld.lld") is None:
        pytest.fail("ld.lld (package lld) is needed to build the 32-bit test DLL; run scripts/install-deps")
    run("ld.lld", "-m", "i386pe", "--shared", "--entry", "_DllMainCRTStartup@12", "-o", out / "x86.dll", out / "x86.o")
    return out


def make_app(folder: Path, dlls: Path, main="Tesmira.dll", files=None):
    """An application folder: the run_code DLL under `main`, plus (relative name -> bytes) files."""
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copy(dlls / "run_code.dll", folder / main)
    defaults = {
        "data/readme.txt": b"hello from the sample\n",
        "data/sub/table.bin": bytes(range(256)) * 64,
        "helper.dll": (dlls / "no_run_code.dll").read_bytes(),
        "Caf\u00e9/\u65e5\u672c.txt": "non-ASCII names\n".encode(),
        "empty.dat": b"",
    }
    for relative, data in (defaults if files is None else files).items():
        target = folder / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
    return folder


@pytest.fixture
def app(tmp_path, dlls):
    return make_app(tmp_path / "app", dlls)


@pytest.fixture(scope="session")
def default_image(tmp_path_factory, dlls):
    """One image of the sample folder with the default settings, for the read-only checks."""
    work = tmp_path_factory.mktemp("default-image")
    folder = make_app(work / "app", dlls)
    image = work / "Tesmira-zelbar.exe"
    pack("build", folder, "-o", image, "--level", "3")
    return image


# ---- reading images back -----------------------------------------------------------------------

def wrestool_list(image):
    """(type, name, language) of every resource, as wrestool -l lists them."""
    rows = []
    for line in run("wrestool", "-l", image).decode().splitlines():
        fields = dict(part.lstrip("-").split("=", 1) for part in line.split("[")[0].split())
        rows.append((fields["type"], fields["name"], fields["language"]))
    return rows


def resource(image, type_id, name):
    return run("wrestool", "-x", "--raw", f"--type={type_id}", f"--name={name}", image)


def png_header(data):
    """(width, height, bit depth, colour type) of a PNG file's IHDR."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    assert data[12:16] == b"IHDR"
    width, height, depth, colour_type = struct.unpack(">IIBB", data[16:26])
    return width, height, depth, colour_type


def parse_version_block(data):
    """A VS_VERSIONINFO block as nested dicts: key, type, value_length, value (bytes), children."""

    def align(offset):
        return (offset + 3) & ~3

    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        p = at + 6
        key_end = p
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[p:key_end].decode("utf-16-le")
        p = align(key_end + 2)
        value_bytes = value_length * 2 if kind == 1 else value_length
        value = data[p:p + value_bytes]
        p = align(p + value_bytes)
        children = []
        while p < at + length:
            child = node(p)
            children.append(child)
            p = align(p + child["length"])
        return {"key": key, "type": kind, "length": length, "value_length": value_length, "value": value,
                "children": children}

    return node(0)


def version_strings(block):
    """The string table's (key, value, value_length) in their order, and the table's name."""
    string_file_info = next(c for c in block["children"] if c["key"] == "StringFileInfo")
    assert len(string_file_info["children"]) == 1
    table = string_file_info["children"][0]
    rows = []
    for s in table["children"]:
        text = s["value"].decode("utf-16-le")
        assert text.endswith("\0"), f"{s['key']}: the value keeps its terminating zero"
        rows.append((s["key"], text[:-1], s["value_length"]))
    return table["key"], rows
