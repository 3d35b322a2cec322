"""The image's header settings as x86_64-w64-mingw32-objdump reads them, and where the
payload blob sits."""

import re
import struct

from packtest import ROOT, pack, run, tool


def private_headers(image):
    return run(tool("objdump"), "-p", image).decode()


def header_value(text, name):
    match = re.search(rf"^{name}\s+([0-9A-Fa-fx]+)", text, re.M)
    assert match, f"{name} not in objdump -p"
    return int(match.group(1), 16)


def test_header_settings(default_image):
    text = private_headers(default_image)
    assert "file format pei-x86-64" in text
    assert re.search(r"^Magic\s+020b\s+\(PE32\+\)", text, re.M)
    characteristics = header_value(text, "Characteristics")
    assert characteristics & 0x0002, "executable image"
    assert characteristics & 0x0020, "large address aware"
    assert not characteristics & 0x2000, "not a DLL"
    assert re.search(r"^Subsystem\s+00000002\s+\(Windows GUI\)", text, re.M)
    assert header_value(text, "MajorSubsystemVersion") == 6
    assert header_value(text, "MinorSubsystemVersion") == 0
    assert header_value(text, "MajorOSystemVersion") == 6
    assert header_value(text, "MinorOSystemVersion") == 0
    assert header_value(text, "DllCharacteristics") == 0x8160
    assert header_value(text, "SizeOfStackReserve") == 1048576
    assert header_value(text, "SizeOfStackCommit") == 4096
    assert header_value(text, "SizeOfHeapReserve") == 1048576
    assert header_value(text, "SizeOfHeapCommit") == 4096
    # Page-aligned in the file too, so the loader can map the payload's pages rather than read them.
    assert header_value(text, "FileAlignment") == header_value(text, "SectionAlignment") == 4096
    assert re.search(r"^Time/Date\s+Thu Jan  1 00:00:00 1970", text, re.M), "no time stamp"


def test_imports_exactly_kernel32_and_shell32(default_image):
    dlls = re.findall(r"DLL Name: (\S+)", private_headers(default_image))
    assert sorted(dlls) == ["KERNEL32.dll", "SHELL32.dll"]


def test_no_exports(default_image):
    text = private_headers(default_image)
    assert re.search(r"^Entry 0 0+ 00000000 Export Directory", text, re.M)
    assert "There is an export table" not in text


def test_console_variant_differs_in_the_subsystem_only(tmp_path, app):
    gui, console = tmp_path / "gui.exe", tmp_path / "console.exe"
    pack("build", app, "-o", gui, "--level", "3")
    pack("build", app, "-o", console, "--level", "3", "--console")
    gui_text, console_text = private_headers(gui), private_headers(console)
    assert re.search(r"^Subsystem\s+00000003\s+\(Windows CUI\)", console_text, re.M)
    assert header_value(console_text, "MajorSubsystemVersion") == 6
    a, b = gui.read_bytes(), console.read_bytes()
    assert len(a) == len(b)
    differing = [i for i in range(len(a)) if a[i] != b[i]]
    # The subsystem field and the checksum that covers it.
    pe = struct.unpack_from("<I", a, 0x3C)[0]
    optional = pe + 24
    allowed = set(range(optional + 64, optional + 68)) | {optional + 68, optional + 69}
    assert differing and set(differing) <= allowed, differing


def section_rows(image):
    """(name, size, file offset) of each section, from objdump -h."""
    rows = []
    for line in run(tool("objdump"), "-h", image).decode().splitlines():
        parts = line.split()
        if len(parts) >= 7 and parts[0].isdigit():
            rows.append((parts[1], int(parts[2], 16), int(parts[5], 16)))
    return rows


def test_blob_lies_in_rdata_with_its_length_in_the_code(tmp_path, app):
    blob = tmp_path / "payload.blob"
    image = tmp_path / "image.exe"
    pack("blob", app, "-o", blob, "--level", "3")
    pack("embed", blob, "-o", image)
    data, payload = image.read_bytes(), blob.read_bytes()
    at = data.find(payload)
    assert at >= 0, "the blob is in the image as it is"
    name, size, offset = next(r for r in section_rows(image) if r[0] == ".rdata")
    assert offset <= at and at + len(payload) <= offset + size, "inside .rdata"
    assert at % 16 == offset % 16, ".balign 16 inside the section"
    # build_payload_length: the whole length as a 64-bit constant in the read-only data.
    assert struct.pack("<Q", len(payload)) in data[offset:offset + size]
    names = [r[0] for r in section_rows(image)]
    assert ".rsrc" in names and ".edata" not in names


def test_generated_settings_match_the_launchers_declarations(tmp_path, app):
    """settings.cpp defines exactly what src/build/settings.h declares, with the same types:
    compiled with the header included first, any mismatch is an error."""
    work = tmp_path / "tmp"
    work.mkdir()
    pack("build", app, "-o", tmp_path / "x.exe", "--level", "1", "--product", "Caf\u00e9",
         env={"TMPDIR": str(work), "ZELBAR_PACK_KEEP_WORK": "1"})
    (folder,) = [p for p in work.iterdir() if (p / "settings.cpp").exists()]
    header = ROOT / "src" / "build" / "settings.h"
    run(tool("g++"), "-std=c++17", "-Wall", "-Werror", "-c", "-include", header, "-o", tmp_path / "s.o",
        folder / "settings.cpp")
    symbols = run(tool("nm"), "--defined-only", tmp_path / "s.o").decode()
    defined = sorted(line.split()[-1] for line in symbols.splitlines() if " R " in line or " D " in line)
    assert defined == ["build_company", "build_payload_length", "build_product",
                       "build_target_directory_template", "build_version"]
    assert "zelbar_payload_blob" in (folder / "payload.S").read_text()
