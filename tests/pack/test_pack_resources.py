"""The image's resources as icoutils and xmllint read them back: six PNG icons and their group,
the version block, the manifest; and the options that change them."""

import re
import struct
import subprocess
import xml.etree.ElementTree as ET

from packtest import (ROOT, pack, parse_version_block, png_header, resource, run, tool, version_strings,
                      wrestool_list)

SIZES = [16, 32, 48, 64, 128, 256]


def test_resource_list_with_neutral_language(default_image):
    rows = wrestool_list(default_image)
    expected = [("3", str(i), "0") for i in range(1, 7)] + [("14", "1", "0"), ("16", "1", "0"), ("24", "1", "0")]
    assert sorted(rows) == sorted(expected)


def test_six_icons_are_rgba_pngs_of_the_six_sizes(default_image):
    for identifier, size in enumerate(SIZES, start=1):
        width, height, depth, colour_type = png_header(resource(default_image, 3, identifier))
        assert (width, height) == (size, size)
        assert (depth, colour_type) == (8, 6), "8-bit RGBA"


def test_icons_extract_through_the_group_as_an_ico(default_image, tmp_path):
    run("wrestool", "-x", "--type=14", "--name=1", "-o", tmp_path, default_image)
    (ico,) = tmp_path.glob("*.ico")
    listing = run("icotool", "-l", ico).decode()
    assert [int(line.split("--width=")[1].split()[0]) for line in listing.splitlines()] == SIZES
    run("icotool", "-x", "-o", tmp_path, ico)
    pngs = sorted(tmp_path.glob("*.png"), key=lambda p: png_header(p.read_bytes())[0])
    assert [png_header(p.read_bytes())[:2] for p in pngs] == [(s, s) for s in SIZES]


def test_group_icon_entries(default_image):
    group = resource(default_image, 14, 1)
    reserved, kind, count = struct.unpack_from("<HHH", group)
    assert (reserved, kind, count) == (0, 1, 6)
    for i, size in enumerate(SIZES):
        width, height, colours, zero, planes, bits, size_bytes, identifier = struct.unpack_from(
            "<BBBBHHIH", group, 6 + 14 * i)
        assert (width, height) == ((size, size) if size < 256 else (0, 0))
        assert (colours, zero, planes, bits) == (0, 0, 0, 32)
        assert identifier == i + 1
        assert size_bytes == len(resource(default_image, 3, identifier))


def fixed_information(block):
    assert block["key"] == "VS_VERSION_INFO" and block["value_length"] == 52
    return struct.unpack("<13I", block["value"])


def test_version_block_of_the_part(default_image):
    block = parse_version_block(resource(default_image, 16, 1))
    fixed = fixed_information(block)
    assert fixed == (0xFEEF04BD, 0, 0x00010015, 0, 0x00010015, 0, 0x3F, 0, 0x4, 0x1, 0, 0, 0)
    table, rows = version_strings(block)
    assert table == "000004b0"
    assert [(k, v) for k, v, _ in rows] == [
        ("CompanyName", "Quorvel LLC"),
        ("ProductName", "Tesmira"),
        ("FileDescription", "Tesmira launcher: unpacks and runs the Tesmira application"),
        ("ProductVersion", "1.21.0.0"),
        ("FileVersion", "1.21.0.0"),
        ("OriginalFilename", "Tesmira-zelbar.exe"),
        ("InternalName", "Tesmira-zelbar"),
    ]
    for _, value, value_length in rows:
        assert value_length == len(value.encode("utf-16-le")) // 2 + 1, "units with the terminating zero"
    var = next(c for c in block["children"] if c["key"] == "VarFileInfo")
    assert var["children"][0]["key"] == "Translation"
    assert var["children"][0]["value"] == struct.pack("<HH", 0x0000, 0x04B0)


def test_version_block_matches_windres_versioninfo(default_image, tmp_path):
    """windres lays a VERSIONINFO statement out the same way, except that it writes structure
    version 1.0 where the image needs 0."""
    (tmp_path / "v.rc").write_text("""LANGUAGE 0, 0
1 VERSIONINFO
FILEVERSION 1,21,0,0
PRODUCTVERSION 1,21,0,0
FILEFLAGSMASK 0x3F
FILEFLAGS 0
FILEOS 0x4
FILETYPE 0x1
FILESUBTYPE 0
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "000004b0"
    BEGIN
      VALUE "CompanyName", "Quorvel LLC"
      VALUE "ProductName", "Tesmira"
      VALUE "FileDescription", "Tesmira launcher: unpacks and runs the Tesmira application"
      VALUE "ProductVersion", "1.21.0.0"
      VALUE "FileVersion", "1.21.0.0"
      VALUE "OriginalFilename", "Tesmira-zelbar.exe"
      VALUE "InternalName", "Tesmira-zelbar"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x0, 1200
  END
END
""")
    run(tool("windres"), "-i", "v.rc", "-O", "res", "-o", "v.res", cwd=tmp_path)
    res = (tmp_path / "v.res").read_bytes()
    # A .res file: an empty first entry, then header (data size, header size, ...) and data.
    at = 32
    data_size, header_size = struct.unpack_from("<II", res, at)
    theirs = bytearray(res[at + header_size:at + header_size + data_size])
    assert struct.unpack_from("<I", theirs, 44)[0] == 0x00010000
    theirs[44:48] = b"\0\0\0\0"
    assert resource(default_image, 16, 1) == bytes(theirs)


def test_options_flow_into_the_version_block(tmp_path, app):
    image = tmp_path / "custom.exe"
    pack("build", app, "-o", image, "--level", "3", "--product", "Nimb\u00f8", "--company", "Acme \"Weather\" Ltd",
         "--version", "2.7.65535.0", "--description", "Nimb\u00f8 \u2014 forecasts \U0001F326")
    block = parse_version_block(resource(image, 16, 1))
    fixed = fixed_information(block)
    assert fixed[2:6] == (0x00020007, 0xFFFF0000, 0x00020007, 0xFFFF0000)
    _, rows = version_strings(block)
    assert dict((k, v) for k, v, _ in rows) == {
        "CompanyName": "Acme \"Weather\" Ltd",
        "ProductName": "Nimb\u00f8",
        "FileDescription": "Nimb\u00f8 \u2014 forecasts \U0001F326",
        "ProductVersion": "2.7.65535.0",
        "FileVersion": "2.7.65535.0",
        "OriginalFilename": "Nimb\u00f8-zelbar.exe",
        "InternalName": "Nimb\u00f8-zelbar",
    }
    # The same texts as UTF-16 constants for the launcher's template keys.
    data = image.read_bytes()
    for text in ["Nimb\u00f8", "Acme \"Weather\" Ltd", "2.7.65535.0"]:
        assert (text + "\0").encode("utf-16-le") in data


def test_default_description_follows_the_product(tmp_path, app):
    image = tmp_path / "p.exe"
    pack("build", app, "-o", image, "--level", "3", "--product", "Orrin")
    _, rows = version_strings(parse_version_block(resource(image, 16, 1)))
    assert dict((k, v) for k, v, _ in rows)["FileDescription"] == "Orrin launcher: unpacks and runs the Orrin application"


def test_icon_option(tmp_path, app):
    # A two-image icon made with icoutils from PNGs taken out of the default image's own icon.
    image = tmp_path / "i.exe"
    pack("build", app, "-o", image, "--level", "3")
    (tmp_path / "a.png").write_bytes(resource(image, 3, 2))
    (tmp_path / "b.png").write_bytes(resource(image, 3, 6))
    run("icotool", "-c", "-o", tmp_path / "two.ico", "--raw=" + str(tmp_path / "a.png"), "--raw=" + str(tmp_path / "b.png"))
    custom = tmp_path / "custom.exe"
    pack("build", app, "-o", custom, "--level", "3", "--icon", tmp_path / "two.ico")
    rows = wrestool_list(custom)
    assert sorted(r for r in rows if r[0] in ("3", "14")) == [("14", "1", "0"), ("3", "1", "0"), ("3", "2", "0")]
    assert resource(custom, 3, 1) == (tmp_path / "a.png").read_bytes()
    assert resource(custom, 3, 2) == (tmp_path / "b.png").read_bytes()


NS = {
    "asmv1": "urn:schemas-microsoft-com:asm.v1",
    "asmv3": "urn:schemas-microsoft-com:asm.v3",
    "compat": "urn:schemas-microsoft-com:compatibility.v1",
    "ws2016": "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
}


def test_manifest_parses_and_holds_the_part(default_image):
    manifest = resource(default_image, 24, 1)
    assert manifest == (ROOT / "src" / "build" / "manifest.xml").read_bytes()
    subprocess.run(["xmllint", "--noout", "-"], input=manifest, check=True)
    text = manifest.decode("utf-8")
    assert not text.startswith("\ufeff") and not text.lstrip().startswith("<?xml"), "no BOM, no XML declaration"
    # Every namespace is declared on the root element, each with an explicit prefix.
    root_tag_end = text.index(">")
    assert text.count("xmlns") == text[:root_tag_end].count("xmlns:") == 4
    assert "xmlns=" not in text
    for element in re.findall(r"<(/?)([^\s/>!]+)", text):
        assert ":" in element[1], f"element {element[1]} has an explicit prefix"

    root = ET.fromstring(manifest)
    assert root.tag == "{%s}assembly" % NS["asmv1"]
    assert root.get("manifestVersion") == "1.0"
    identity = root.find("asmv1:assemblyIdentity", NS)
    assert identity.attrib == {"type": "win32", "name": "Mini", "version": "1.0.0.0"}
    supported = [e.get("Id") for e in root.findall("compat:compatibility/compat:application/compat:supportedOS", NS)]
    assert supported == [
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
    ]
    long_path = root.find("asmv3:application/asmv3:windowsSettings/ws2016:longPathAware", NS)
    assert long_path is not None and long_path.text == "true"
    common = root.find("asmv1:dependency/asmv1:dependentAssembly/asmv1:assemblyIdentity", NS)
    assert common.attrib == {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
                             "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"}
    level = root.find("asmv3:trustInfo/asmv3:security/asmv3:requestedPrivileges/asmv3:requestedExecutionLevel", NS)
    assert level.attrib == {"level": "asInvoker", "uiAccess": "false"}
