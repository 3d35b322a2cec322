"""The default icon's artwork (src/build/icon/make-icon.py) renders the six PNG sizes of
the image as 8-bit RGBA, the same bytes on every run, and an .ico that icoutils reads back."""

import subprocess
import sys

from packtest import ROOT, png_header, run

SCRIPT = ROOT / "src" / "build" / "icon" / "make-icon.py"
SIZES = [16, 32, 48, 64, 128, 256]


def render(folder):
    subprocess.run([sys.executable, str(SCRIPT), "--png-dir", str(folder / "png"), "--ico", str(folder / "icon.ico")],
                   check=True)
    return {p.name: p.read_bytes() for p in sorted((folder / "png").iterdir())}, (folder / "icon.ico").read_bytes()


def test_six_rgba_sizes_and_an_ico(tmp_path):
    pngs, ico = render(tmp_path)
    assert sorted(pngs) == sorted(f"icon-{s}.png" for s in SIZES)
    for size in SIZES:
        assert png_header(pngs[f"icon-{size}.png"]) == (size, size, 8, 6)
    listing = run("icotool", "-l", tmp_path / "icon.ico").decode().splitlines()
    assert [line.split("--width=")[1].split()[0] for line in listing] == [str(s) for s in SIZES]
    assert all("--bit-depth=32" in line for line in listing)
    # --raw keeps each PNG as it is inside the .ico.
    for data in pngs.values():
        assert data in ico


def test_same_bytes_on_every_run(tmp_path):
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    assert render(tmp_path / "a") == render(tmp_path / "b")


def test_pixels_use_transparency_at_the_corners_and_are_opaque_inside(tmp_path):
    import zlib
    pngs, _ = render(tmp_path)
    data = pngs["icon-64.png"]
    at, idat = 8, b""
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        if data[at + 4:at + 8] == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    rows = zlib.decompress(idat)
    stride = 1 + 64 * 4

    def alpha(x, y):
        assert rows[y * stride] == 0, "filter none"
        return rows[y * stride + 1 + x * 4 + 3]

    assert alpha(0, 0) == 0 and alpha(63, 63) == 0, "rounded tile: transparent corners"
    assert alpha(32, 32) == 255, "opaque middle"
