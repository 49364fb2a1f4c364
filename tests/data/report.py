#!/usr/bin/env python3
"""Writes expected.tsv for the images of a folder: one row per file, tab-separated.

Columns: file, type, valid (1 or 0), width, height, colors, compression, frames, comment,
note. The values are what independent readers report (exiftool for GIF, JPEG, TIFF, BMP and
PCX; Pillow for TGA, FLI, FLC and the JPEG comments), written in the program's forms: colours as 2 to the power
of the bits, or "24 Bit" style from 15 bits on for TGA, BMP and PCX; compression by the
program's names; the GIF version in the compression column. Where the program's reading
deliberately differs from the format, the row holds the program's value and the note says
why. An empty cell is an empty text: the field is not written for that file.

In the comment column a backslash starts an escape: \\0 a zero byte, \\t, \\r, \\n, \\\\.

usage: report.py FOLDER > FOLDER/expected.tsv
"""

import json
import os
import struct
import subprocess
import sys

from PIL import Image

TYPES = {"tga": "TGA", "gif": "GIF", "bmp": "BMP", "pcx": "PCX", "jpg": "JPG", "fli": "FLI",
         "flc": "FLC", "tif": "TIF"}
TIFF_NAMES = {2: "CCITT", 5: "LZW  ", 32773: "RLE  "}  # every other code: "None "
BMP_NAMES = {0: "None", 1: "RLE8", 2: "RLE4"}


def color_count(bits):
    return str(2**bits)[:6]


def depth_text(bits):
    return color_count(bits) if bits < 15 else f"{bits} Bit"[:6]


def escape(text):
    out = []
    for c in text:
        out.append({"\\": "\\\\", "\0": "\\0", "\t": "\\t", "\r": "\\r", "\n": "\\n"}.get(c, c))
    return "".join(out)


def exif(path):
    result = subprocess.run(["exiftool", "-j", "-n", path], check=True,
                            capture_output=True, text=True)
    return json.loads(result.stdout)[0]


def as_list(value):
    return value if isinstance(value, list) else [value]


def from_tools(path, kind):
    """The row's fields as the readers report them, in the program's forms."""
    row = dict(valid=1, width="", height="", colors="", compression="", frames="", comment="")
    if kind == "TGA":
        im = Image.open(path)
        bits = {"P": 8, "L": 8, "RGB": 24, "RGBA": 32}[im.mode]
        rle = im.info.get("compression") == "tga_rle"
        row.update(width=im.width, height=im.height, colors=depth_text(bits),
                   compression="RLE " if rle else "None")
        return row
    if kind in ("FLI", "FLC"):
        im = Image.open(path)
        row.update(width=im.width, height=im.height, frames=im.n_frames)
        return row
    tags = exif(path)
    if tags.get("FileType") is None or "ImageWidth" not in tags:
        row.update(valid=0)
        return row
    row.update(width=tags["ImageWidth"], height=abs(tags["ImageHeight"]))
    if kind == "GIF":
        row.update(colors=color_count(tags["BitsPerPixel"]), compression=tags["GIFVersion"],
                   comment="".join(as_list(tags.get("Comment", ""))))
    elif kind == "JPG":  # every comment segment, from Pillow's list of segments
        segments = Image.open(path).applist
        row.update(comment="".join(v.decode("latin-1") for k, v in segments if k == "COM"))
    elif kind == "TIF":
        bits = [int(b) for b in str(tags.get("BitsPerSample", 1)).split()]
        row.update(colors="24 Bit" if bits == [8, 8, 8] else color_count(bits[0]),
                   compression=TIFF_NAMES.get(tags.get("Compression", 1), "None "))
        if "Software" in tags:
            row.update(comment=tags["Software"] + "\0")  # the text ends in its zero byte
    elif kind == "BMP":
        row.update(colors=depth_text(tags["BitDepth"]),
                   compression=BMP_NAMES.get(tags.get("Compression", 0), "?"))
    elif kind == "PCX":
        row.update(colors=depth_text(tags["BitsPerPixel"] * tags["ColorPlanes"]))
    return row


def windows_layout(path):
    """An older 12-byte BMP header read at the offsets of the Windows header."""
    data = open(path, "rb").read(34)
    width, height, bits, code = struct.unpack_from("<H2xH4xB1xH", data, 18)
    return dict(width=width, height=height, colors=depth_text(bits),
                compression=BMP_NAMES.get(code, "?"))


# The program's reading where it deliberately differs from the format.
DIFFERENCES = {
    "broken.gif": (dict(valid=0), "a text file: no GIF signature"),
    "g87com.gif": (dict(comment=""), "a comment is read only in a version 89a file"),
    "g89cfar.gif": (dict(comment=""),
                    "comment ahead of the picture, more than 256 bytes before the end: only the "
                    "last 256 bytes are searched"),
    "jprog.jpg": (dict(width="", height=""),
                  "progressive frame header (0xFF 0xC2): the size is read only from a baseline "
                  "one (0xFF 0xC0)"),
    "jgray.jpg": (dict(width="", height=""),
                  "one quantisation table segment of odd length puts the frame marker on the "
                  "second byte of a pair of the walk: not seen"),
    "jexif.jpg": (dict(valid=0), "Exif segment first: no JFIF identifier at offset 6"),
    "tmm.tif": (dict(valid=0), "big-endian (MM): only low-byte-first (II) files are read"),
    "trgba.tif": (dict(colors="24 Bit"), "four 8-bit samples (32 bits): three or more samples "
                  "give 24 Bit"),
    "t16.tif": (dict(colors="24 Bit"), "three 16-bit samples (48 bits): three or more samples "
                "give 24 Bit"),
    "tbw.tif": (dict(colors=""), "no bits-per-sample tag (1 by default): colours not written"),
    "tg3.tif": (dict(colors=""), "compression 3 (CCITT T.4) has no name of its own: None; no "
                "bits-per-sample tag (1 by default): colours not written"),
    "tg4.tif": (dict(colors=""), "compression 4 (CCITT T.6) has no name of its own: None; no "
                "bits-per-sample tag (1 by default): colours not written"),
    "tzip.tif": ({}, "compression 8 (deflate) has no name of its own: None"),
    "tsoft.tif": ({}, "the software text keeps its ending zero byte"),
    "tsoft3.tif": (dict(comment=""),
                   "a software text of 3 characters and its zero stands in the entry itself; "
                   "read as an offset it lies beyond the end of the file: no text"),
    "b24td.bmp": (dict(height=65513), "top row first, height -23: its low 16 bits unsigned"),
    "b16.bmp": (dict(compression="BF"), "compression 3 (bit fields): the program's short name"),
    "flcasfli.fli": (dict(valid=0), "an FLC file (magic 0xAF12) under an FLI name"),
}


def main():
    folder = sys.argv[1]
    print("file\ttype\tvalid\twidth\theight\tcolors\tcompression\tframes\tcomment\tnote")
    for name in sorted(os.listdir(folder)):
        kind = TYPES.get(name.rsplit(".", 1)[-1])
        if kind is None:
            continue
        row = from_tools(os.path.join(folder, name), kind)
        note = ""
        if name == "bos2.bmp":
            row.update(windows_layout(os.path.join(folder, name)))
            note = ("older 12-byte header read at the Windows offsets: height is the planes "
                    "value, bits and compression come from the colour table")
        if name in DIFFERENCES:
            fields, note = DIFFERENCES[name]
            row.update(fields)
        cells = [name, kind, row["valid"], row["width"], row["height"], row["colors"],
                 row["compression"], row["frames"], escape(str(row["comment"])), note]
        print("\t".join(str(c) for c in cells))


if __name__ == "__main__":
    main()
