#!/usr/bin/env python3
"""The default application icon: Zelbar's own artwork, kept as a short description of shapes
that this script renders into the six PNG images of the application icon (16, 32, 48, 64, 128 and 256
pixels, 8-bit RGBA) and, with icoutils, into the .ico file that zelbar-pack reads.

The picture is a parcel (an isometric box with a band of tape across its lid) on a rounded
blue tile: the launcher carries the application packed inside itself. To change it, edit ARTWORK
below; coordinates are in a 256 x 256 design space, colours are RGB hex. No image editor needed.

    make-icon.py --png-dir DIR [--ico FILE.ico]

Only the standard library is used, and the output depends on nothing but this file (no time
stamps, no ancillary chunks), so every build makes the same bytes with the same zlib.
"""

import argparse
import math
import os
import struct
import subprocess
import sys
import zlib

SIZES = (16, 32, 48, 64, 128, 256)

# Each shape: kind, geometry in design units, fill, and the smallest icon size it is drawn at
# (fine detail only muddies the smallest sizes). Shapes are painted in order, back to front.
ARTWORK = [
    # The tile, with a vertical gradient from top colour to bottom colour.
    {"kind": "rounded_rect", "box": (12, 12, 244, 244), "radius": 52,
     "gradient": ("#3d6bff", "#1c2a8f")},
    # A soft shadow under the box.
    {"kind": "polygon", "points": [(128, 232), (212, 186), (128, 150), (44, 186)],
     "fill": "#0f1a5e", "opacity": 0.35, "min_size": 32},
    # The box: lid, left side, right side.
    {"kind": "polygon", "points": [(128, 42), (212, 88), (128, 134), (44, 88)], "fill": "#ffffff"},
    {"kind": "polygon", "points": [(44, 88), (128, 134), (128, 226), (44, 180)], "fill": "#d5e0ff"},
    {"kind": "polygon", "points": [(128, 134), (212, 88), (212, 180), (128, 226)], "fill": "#a9bdf7"},
    # The tape: across the lid and down the right side.
    {"kind": "polygon", "points": [(74, 71), (94, 60), (178, 106), (158, 117)], "fill": "#ffb21f"},
    {"kind": "polygon", "points": [(158, 117), (178, 106), (178, 198), (158, 209)], "fill": "#f09a00",
     "min_size": 24},
    # The seams between lid and sides, drawn as thin lines at the larger sizes.
    {"kind": "line", "from": (44, 88), "to": (128, 134), "width": 3, "fill": "#8aa2ee", "min_size": 48},
    {"kind": "line", "from": (128, 134), "to": (212, 88), "width": 3, "fill": "#8aa2ee", "min_size": 48},
    {"kind": "line", "from": (128, 134), "to": (128, 226), "width": 3, "fill": "#8aa2ee", "min_size": 48},
]


def colour(hex_text):
    hex_text = hex_text.lstrip("#")
    return tuple(int(hex_text[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


# ---- signed distances, in design units: negative inside, positive outside -------------------

def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def polygon_distance(px, py, points):
    """Convex polygon, points in either winding."""
    inside_sign = 0
    inside = True
    nearest = float("inf")
    for i, (ax, ay) in enumerate(points):
        bx, by = points[(i + 1) % len(points)]
        nearest = min(nearest, segment_distance(px, py, ax, ay, bx, by))
        cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax)
        side = 1 if cross > 0 else -1 if cross < 0 else 0
        if side != 0:
            if inside_sign == 0:
                inside_sign = side
            elif side != inside_sign:
                inside = False
    return -nearest if inside else nearest


def rounded_rect_distance(px, py, box, radius):
    x0, y0, x1, y1 = box
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def shape_distance(shape, px, py):
    kind = shape["kind"]
    if kind == "rounded_rect":
        return rounded_rect_distance(px, py, shape["box"], shape["radius"])
    if kind == "polygon":
        return polygon_distance(px, py, shape["points"])
    if kind == "line":
        (ax, ay), (bx, by) = shape["from"], shape["to"]
        return segment_distance(px, py, ax, ay, bx, by) - shape["width"] / 2
    raise ValueError(f"unknown shape kind {kind}")


def shape_bounds(shape):
    if shape["kind"] == "rounded_rect":
        return shape["box"]
    if shape["kind"] == "polygon":
        xs, ys = [p[0] for p in shape["points"]], [p[1] for p in shape["points"]]
        return min(xs), min(ys), max(xs), max(ys)
    w = shape["width"]
    (ax, ay), (bx, by) = shape["from"], shape["to"]
    return min(ax, bx) - w, min(ay, by) - w, max(ax, bx) + w, max(ay, by) + w


# ---- rendering ------------------------------------------------------------------------------

def render(size):
    """Premultiplied RGBA floats, row by row. Edges are anti-aliased by the distance to the
    shape's outline, measured in output pixels at each pixel's centre."""
    scale = 256.0 / size
    pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]
    for shape in ARTWORK:
        if size < shape.get("min_size", 0):
            continue
        opacity = shape.get("opacity", 1.0)
        if "gradient" in shape:
            top, bottom = colour(shape["gradient"][0]), colour(shape["gradient"][1])
        else:
            top = bottom = colour(shape["fill"])
        x0, y0, x1, y1 = shape_bounds(shape)
        bx0, by0 = max(0, int(x0 / scale) - 1), max(0, int(y0 / scale) - 1)
        bx1, by1 = min(size, int(x1 / scale) + 2), min(size, int(y1 / scale) + 2)
        for y in range(by0, by1):
            py = (y + 0.5) * scale
            t = min(1.0, max(0.0, (py - y0) / max(1.0, y1 - y0)))
            rgb = [top[i] + (bottom[i] - top[i]) * t for i in range(3)]
            for x in range(bx0, bx1):
                d = shape_distance(shape, (x + 0.5) * scale, py) / scale
                coverage = min(1.0, max(0.0, 0.5 - d)) * opacity
                if coverage <= 0.0:
                    continue
                p = pixels[y * size + x]
                keep = 1.0 - coverage
                for i in range(3):
                    p[i] = rgb[i] * coverage + p[i] * keep
                p[3] = coverage + p[3] * keep
    return pixels


def png_bytes(size, pixels):
    """An 8-bit RGBA PNG (colour type 6) with IHDR, IDAT and IEND only."""
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # filter: none
        for x in range(size):
            r, g, b, a = pixels[y * size + x]
            if a > 0.0:
                r, g, b = r / a, g / a, b / a  # un-premultiply for PNG's straight alpha
            rows += bytes(max(0, min(255, round(v * 255))) for v in (r, g, b, a))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
            chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--png-dir", required=True, help="folder for icon-16.png ... icon-256.png")
    parser.add_argument("--ico", help="also write this .ico file, with icotool --raw (icoutils)")
    args = parser.parse_args()
    os.makedirs(args.png_dir, exist_ok=True)
    paths = []
    for size in SIZES:
        path = os.path.join(args.png_dir, f"icon-{size}.png")
        with open(path, "wb") as f:
            f.write(png_bytes(size, render(size)))
        paths.append(path)
    if args.ico:
        os.makedirs(os.path.dirname(os.path.abspath(args.ico)), exist_ok=True)
        # --raw stores each PNG as it is, as the image's icon resources carry them (PNG-encoded images).
        command = ["icotool", "--create", "--output", args.ico] + [f"--raw={p}" for p in paths]
        try:
            subprocess.run(command, check=True)
        except FileNotFoundError:
            sys.exit("make-icon.py: icotool not found; install icoutils (scripts/install-deps)")


if __name__ == "__main__":
    main()
