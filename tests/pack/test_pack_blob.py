"""The payload blob as `blob` writes it, decoded with the zstd command-line tool;
`embed` around blobs taken as they are; and `list`."""

import os
import pty
import struct
import subprocess

from packtest import PACK, make_app, pack


def split_blob(blob):
    """(frame, padding, archive) of a blob, checking its fixed parts. Any padding of 0 to 7
    bytes puts the trailer on a multiple of 8 here, so the frame's end is found by decoding: only
    the true frame decodes with nothing behind it (zstd refuses trailing zero bytes, and a frame
    cut short)."""
    assert blob[:3] == b"ZJQ"
    assert len(blob) % 8 == 0
    (trailer,) = struct.unpack("<Q", blob[-8:])
    assert trailer == len(blob) - 8, "the trailer holds its own offset"
    body = blob[3:-8]
    trailing_zeros = len(body) - len(body.rstrip(b"\0"))
    for padding in range(min(7, trailing_zeros), -1, -1):
        frame = body[:len(body) - padding]
        result = subprocess.run(["zstd", "-d", "-c", "-q"], input=frame, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        if result.returncode == 0:
            return frame, padding, result.stdout
    raise AssertionError("no frame followed by zero padding of at most 7 bytes")


def frame_header(frame):
    assert frame[:4] == b"\x28\xb5\x2f\xfd", "zstd frame magic"
    descriptor = frame[4]
    window_byte = frame[5]
    exponent, mantissa = window_byte >> 3, window_byte & 7
    base = 1 << (10 + exponent)
    return {
        "content_size_flag": descriptor >> 6,
        "single_segment": (descriptor >> 5) & 1,
        "checksum": (descriptor >> 2) & 1,
        "dictionary_flag": descriptor & 3,
        "window": base + base // 8 * mantissa,
    }


def parse_archive(archive):
    entries, at = [], 0
    while True:
        end = at
        while archive[end:end + 2] != b"\0\0":
            end += 2
        name = archive[at:end].decode("utf-16-le")
        at = end + 2
        if not name:
            break
        (size,) = struct.unpack_from("<Q", archive, at)
        at += 8
        entries.append((name, archive[at:at + size]))
        at += size
    assert at == len(archive), "the stream ends right behind the end marker"
    return entries


def test_blob_layout_and_archive(tmp_path, app):
    blob_path = tmp_path / "p.blob"
    pack("blob", app, "-o", blob_path, "--level", "3")
    blob = blob_path.read_bytes()
    frame, padding, archive = split_blob(blob)
    assert (3 + len(frame) + padding) % 8 == 0
    header = frame_header(frame)
    assert header["content_size_flag"] == 0 and header["single_segment"] == 0, "no content size"
    assert header["checksum"] == 0, "no checksum"
    assert header["dictionary_flag"] == 0, "no dictionary"
    # The smallest window that covers the archive, at least 2^10.
    expected_window = 1 << max(10, (len(archive) - 1).bit_length())
    assert header["window"] == expected_window
    entries = parse_archive(archive)
    names = [n for n, _ in entries]
    assert names[0] == "Tesmira.dll"
    assert names[1:] == sorted(names[1:], key=lambda n: n.encode("utf-16-be"))  # by UTF-16 code units
    assert set(names) == {"Tesmira.dll", "Caf\u00e9\\\u65e5\u672c.txt", "data\\readme.txt", "data\\sub\\table.bin",
                          "empty.dat", "helper.dll"}
    for name, data in entries:
        assert data == (app / name.replace("\\", "/")).read_bytes()


def test_padding_puts_the_trailer_on_a_multiple_of_eight(tmp_path, dlls):
    paddings = set()
    for n in range(12):
        folder = make_app(tmp_path / f"app{n}", dlls, files={"f.txt": b"y" * n * 37})
        blob_path = tmp_path / f"{n}.blob"
        pack("blob", folder, "-o", blob_path, "--level", "1")
        blob = blob_path.read_bytes()
        frame, padding, _ = split_blob(blob)
        assert 0 <= padding < 8 and (3 + len(frame) + padding) % 8 == 0
        assert blob[3 + len(frame):3 + len(frame) + padding] == b"\0" * padding
        paddings.add(padding)
        # `list` finds the same blob inside an image built around it.
        image = tmp_path / f"{n}.exe"
        pack("embed", blob_path, "-o", image)
        assert f"payload blob of {len(blob)} bytes" in pack("list", image).stdout
    assert len(paddings) > 1, "several frame sizes, several paddings"


def test_large_archive_window_stops_at_2_to_the_27(tmp_path, dlls):
    folder = make_app(tmp_path / "app", dlls, files={})
    with open(folder / "big.bin", "wb") as f:  # sparse: 150 MiB of zeros read in a moment
        f.truncate(150 << 20)
    blob_path = tmp_path / "big.blob"
    result = pack("blob", folder, "-o", blob_path, "--level", "1", env={"ZELBAR_PACK_VERBOSE": "1"})
    assert "window 2^27" in result.stderr
    header = frame_header(blob_path.read_bytes()[3:])
    assert header["window"] == 1 << 27


def test_embed_takes_a_blob_as_it_is(tmp_path):
    damaged = tmp_path / "damaged.blob"
    damaged.write_bytes(b"ZJX not a frame at all")
    image = tmp_path / "damaged.exe"
    pack("embed", damaged, "-o", image)
    data = image.read_bytes()
    assert b"ZJX not a frame at all" in data
    result = pack("list", image, check=False)
    assert result.returncode == 1
    assert result.stderr == (f"zelbar-pack: {image}: no payload blob in its .rdata section "
                             "(\"ZJQ\", a zstd frame, padding, trailer)\n")


def test_list(tmp_path, app):
    image = tmp_path / "x.exe"
    pack("build", app, "-o", image, "--level", "3")
    lines = pack("list", image).stdout.splitlines()
    assert lines[0].startswith(f"{image}: payload blob of ")
    archive_bytes = int(lines[-1].split("archive of ")[1].split()[0])
    window_log = max(10, (archive_bytes - 1).bit_length())
    assert lines[0].endswith(f"zstd window {1 << window_log} bytes (2^{window_log})")
    entries = [(line[16:], int(line[:14])) for line in lines[1:-1]]
    assert entries[0] == ("Tesmira.dll", (app / "Tesmira.dll").stat().st_size)
    assert ("data\\sub\\table.bin", 16384) in entries
    assert ("empty.dat", 0) in entries
    assert ("Caf\u00e9\\\u65e5\u672c.txt", 16) in entries
    assert lines[-1].startswith("6 entries, archive of ")
    assert pack("list", tmp_path / "nothing.exe", check=False).returncode == 1


def test_list_refuses_a_non_image(tmp_path):
    (tmp_path / "text.exe").write_bytes(b"hello")
    result = pack("list", tmp_path / "text.exe", check=False)
    assert result.returncode == 1
    assert result.stderr == f"zelbar-pack: {tmp_path}/text.exe: is not a Windows PE file (no MZ header)\n"


def test_progress_on_a_terminal(tmp_path, dlls):
    folder = make_app(tmp_path / "app", dlls, files={"noise.bin": os.urandom(12 << 20)})
    master, slave = pty.openpty()
    process = subprocess.Popen([str(PACK), "blob", str(folder), "-o", str(tmp_path / "p.blob"), "--level", "1"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    shown = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    assert process.wait() == 0
    os.close(master)
    assert b"zelbar-pack: compressing 100% (" in shown
    # Without a terminal nothing is shown.
    result = pack("blob", folder, "-o", tmp_path / "q.blob", "--level", "1")
    assert result.stderr == ""
