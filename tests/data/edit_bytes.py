#!/usr/bin/env python3
"""Byte-level edits for the few variants that no common encoder writes.

  gif-comment-last IN OUT   moves the comment extensions of a GIF file to just before its
                            trailer, where some encoders put them
  gif-version IN OUT V      rewrites the version of a GIF file (87a or 89a)
  bmp-rle4 IN OUT           codes an uncompressed 4-bit BMP file with RLE4
  bmp-top-down IN OUT       stores the rows of an uncompressed BMP file top row first,
                            with the height negative

Each edit keeps the picture; make_data.sh decodes the result with Pillow to check that.
"""

import struct
import sys


def gif_blocks(data):
    """Splits a GIF file into its head (header, screen, global colours) and blocks."""
    flags = data[10]
    pos = 13 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0)
    head, blocks = data[:pos], []
    while data[pos] != 0x3B:
        start = pos
        if data[pos] == 0x21:  # extension: introducer, label, sub-blocks
            pos += 2
        elif data[pos] == 0x2C:  # image: descriptor, local colours, code size, sub-blocks
            local = data[pos + 9]
            pos += 10 + (3 << ((local & 7) + 1) if local & 0x80 else 0) + 1
        else:
            raise ValueError(f"unknown GIF block {data[pos]:#x} at {pos}")
        while data[pos] != 0:
            pos += data[pos] + 1
        pos += 1
        blocks.append(data[start:pos])
    return head, blocks


def gif_comment_last(data):
    head, blocks = gif_blocks(data)
    comments = [b for b in blocks if b[:2] == b"\x21\xfe"]
    others = [b for b in blocks if b[:2] != b"\x21\xfe"]
    if not comments:
        raise ValueError("no comment extension")
    return head + b"".join(others + comments) + b"\x3b"


def gif_version(data, version):
    return data[:3] + version.encode("ascii") + data[6:]


def bmp_fields(data):
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if compression != 0 or height <= 0:
        raise ValueError("needs an uncompressed bottom-up BMP")
    stride = (width * bits + 31) // 32 * 4
    rows = [data[offset + y * stride:offset + (y + 1) * stride] for y in range(height)]
    return offset, width, height, bits, rows


def with_pixels(data, offset, pixels, height, compression):
    head = bytearray(data[:offset])
    struct.pack_into("<I", head, 2, offset + len(pixels))  # file size
    struct.pack_into("<i", head, 22, height)
    struct.pack_into("<I", head, 30, compression)
    struct.pack_into("<I", head, 34, len(pixels))  # pixel data size
    return bytes(head) + pixels


def bmp_rle4(data):
    offset, width, height, bits, rows = bmp_fields(data)
    if bits != 4:
        raise ValueError("needs a 4-bit BMP")
    out = bytearray()
    for row in rows:
        pixels = [(row[x // 2] >> (4 if x % 2 == 0 else 0)) & 15 for x in range(width)]
        x = 0
        while x < width:  # encoded mode: a count, then a byte of two alternating pixels
            run = 1
            while x + run < width and run < 255 and pixels[x + run] == pixels[x]:
                run += 1
            out += bytes([run, pixels[x] << 4 | pixels[x]])
            x += run
        out += b"\0\0"  # end of line
    out += b"\0\1"  # end of bitmap
    return with_pixels(data, offset, bytes(out), height, 2)


def bmp_top_down(data):
    offset, _, height, _, rows = bmp_fields(data)
    return with_pixels(data, offset, b"".join(reversed(rows)), -height, 0)


def main():
    command, src, dst, *rest = sys.argv[1:]
    with open(src, "rb") as f:
        data = f.read()
    edits = {
        "gif-comment-last": gif_comment_last,
        "gif-version": lambda d: gif_version(d, rest[0]),
        "bmp-rle4": bmp_rle4,
        "bmp-top-down": bmp_top_down,
    }
    with open(dst, "wb") as f:
        f.write(edits[command](data))


if __name__ == "__main__":
    main()
