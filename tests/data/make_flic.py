#!/usr/bin/env python3
"""Writes small FLI and FLC animations from the published header layout.

No common encoder writes these formats, so this one does: a 128-byte header, then one
frame chunk per frame (a colour chunk in the first, a byte-run picture in every frame), and
the ring frame that leads from the last frame back to the first. Each frame is a stripe
pattern moved a little to the right, so the frames differ.

usage: make_flic.py fli|flc FRAMES WIDTH HEIGHT OUT
"""

import struct
import sys

FLI_MAGIC = 0xAF11
FLC_MAGIC = 0xAF12
FRAME_MAGIC = 0xF1FA
HEADER_SIZE = 128
FRAME_HEADER_SIZE = 16
COLOR_256 = 4  # FLC palette chunk, components 0..255
COLOR_64 = 11  # FLI palette chunk, components 0..63
BYTE_RUN = 15  # whole picture, run-length coded per line


def pixel(x, y, frame):
    return ((x + 8 * frame) // 32 + y // 20) % 16


def chunk(kind, data):
    if len(data) % 2:
        data += b"\0"  # chunks keep an even size
    return struct.pack("<IH", 6 + len(data), kind) + data


def palette_chunk(flc):
    colours = []
    for i in range(256):
        r, g, b = (i * 16) % 256, (255 - i * 16) % 256, (i * 53) % 256
        colours.append((r, g, b) if flc else (r >> 2, g >> 2, b >> 2))
    data = struct.pack("<H", 1) + bytes([0, 0])  # one packet: skip 0, count 0 means 256
    data += b"".join(bytes(c) for c in colours)
    return chunk(COLOR_256 if flc else COLOR_64, data)


def byte_run_line(line):
    packets = []
    i = 0
    while i < len(line):
        run = 1
        while i + run < len(line) and run < 127 and line[i + run] == line[i]:
            run += 1
        packets.append(bytes([run, line[i]]))  # positive count: repeat the next byte
        i += run
    count = len(packets) if len(packets) < 256 else 0
    return bytes([count]) + b"".join(packets)


def byte_run_chunk(width, height, frame):
    lines = [bytes(pixel(x, y, frame) for x in range(width)) for y in range(height)]
    return chunk(BYTE_RUN, b"".join(byte_run_line(line) for line in lines))


def frame_chunk(subchunks):
    body = b"".join(subchunks)
    head = struct.pack("<IHH8x", FRAME_HEADER_SIZE + len(body), FRAME_MAGIC, len(subchunks))
    return head + body


def animation(flc, frames, width, height):
    chunks = []
    for n in range(frames):
        parts = [palette_chunk(flc)] if n == 0 else []
        parts.append(byte_run_chunk(width, height, n))
        chunks.append(frame_chunk(parts))
    chunks.append(frame_chunk([byte_run_chunk(width, height, 0)]))  # ring frame
    body = b"".join(chunks)

    header = bytearray(HEADER_SIZE)
    struct.pack_into(
        "<IHHHHHH", header, 0, HEADER_SIZE + len(body), FLC_MAGIC if flc else FLI_MAGIC, frames,
        width, height, 8, 3 if flc else 0)
    if flc:
        struct.pack_into("<I", header, 16, 70)  # milliseconds per frame
        struct.pack_into("<HH", header, 38, 1, 1)  # aspect ratio
        struct.pack_into("<II", header, 80, HEADER_SIZE, HEADER_SIZE + len(chunks[0]))
    else:
        struct.pack_into("<H", header, 16, 5)  # 1/70 s per frame
    return bytes(header) + body


def main():
    kind, frames, width, height, out = sys.argv[1:]
    with open(out, "wb") as f:
        f.write(animation(kind == "flc", int(frames), int(width), int(height)))


if __name__ == "__main__":
    main()
