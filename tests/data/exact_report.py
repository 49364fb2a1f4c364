#!/usr/bin/env python3
"""Writes exact_expected.tsv: what independent readers report of every image of this folder
and of exact/, in the exact readers' terms. One row per file, tab-separated.

Columns: file (relative to this folder), named (the type its extension gives), content (the
type its bytes give), valid (1 when a reader opens it as its named type), width, height,
samples, bitspersample, bits, frames, compression, version, comment, software, note.

Readers: ImageMagick's identify for a GIF's logical screen and frame count and a TIFF's pages; tiffinfo for
TIFF sizes, samples, bits and compression; exiftool for JPEG, BMP and PCX sizes, depth and
coding, GIF depth and version, every comment, and the software of a TIFF and of a JPEG's Exif
IFD0; Pillow for the content type (identify where Pillow cannot open a file) and for TGA, FLI
and FLC, which exiftool does not read. The FLI/FLC magic
number, which Pillow reads but does not tell, and "TEXT" for a file no reader opens, are read
here from the bytes. Names are mapped to the exact readers' names by the tables below. An
empty cell is a fact the file does not give, or a file that is not valid.

In the comment column a backslash starts an escape: \\0, \\t, \\r, \\n, \\\\.

usage: exact_report.py FOLDER > FOLDER/exact_expected.tsv
"""

import json
import os
import subprocess
import sys
import warnings

from PIL import Image

TYPES = {"tga": "TGA", "gif": "GIF", "bmp": "BMP", "pcx": "PCX", "jpg": "JPG", "jpeg": "JPG",
         "jpe": "JPG", "fli": "FLI", "flc": "FLC", "tif": "TIF", "tiff": "TIF"}
PILLOW_FORMATS = {"GIF": "GIF", "JPEG": "JPG", "TIFF": "TIF", "BMP": "BMP", "PCX": "PCX",
                  "TGA": "TGA", "PNG": "PNG", "WEBP": "WEBP", "TIFF64": "TIF", "BMP3": "BMP"}
TIFF_NAMES = {"None": "None", "CCITT RLE": "CCITT RLE", "CCITT Group 3": "CCITT G3",
              "CCITT Group 4": "CCITT G4", "LZW": "LZW", "PackBits": "PackBits",
              "AdobeDeflate": "Deflate", "Deflate": "Deflate", "JPEG": "JPEG",
              "LZMA": "LZMA", "ZSTD": "ZSTD", "WEBP": "WebP", "LERC": "LERC",
              "ISO JBIG": "JBIG"}
JPEG_NAMES = {"Baseline DCT, Huffman coding": "Baseline",
              "Extended sequential DCT, Huffman coding": "Extended",
              "Progressive DCT, Huffman coding": "Progressive",
              "Lossless, Huffman coding": "Lossless",
              "Extended sequential DCT, arithmetic coding": "Arithmetic",
              "Progressive DCT, arithmetic coding": "Arithmetic progressive",
              "Lossless, arithmetic coding": "Arithmetic lossless"}
BMP_NAMES = {"None": "None", "8-Bit RLE": "RLE8", "4-Bit RLE": "RLE4", "Bitfields": "Bitfields",
             "JPEG": "JPEG", "PNG": "PNG"}
PILLOW_BITS = {"1": 1, "L": 8, "P": 8, "RGB": 24, "RGBA": 32}


def escape(text):
    out = []
    for c in text:
        out.append({"\\": "\\\\", "\0": "\\0", "\t": "\\t", "\r": "\\r", "\n": "\\n"}.get(c, c))
    return "".join(out)


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def exif(path):
    return json.loads(run("exiftool", "-j", path))[0]


def comments(path):
    """Every comment exiftool finds, in file order."""
    lines = run("exiftool", "-a", "-s3", "-Comment", path).splitlines()
    return "\r\n".join(line for line in lines if line)


def identify(path, fmt):
    return run("identify", "-format", fmt, path + "[0]").split()


def tiffinfo(path):
    info = {}
    for line in run("tiffinfo", path).splitlines():
        line = line.strip()
        if line.startswith("Image Width:"):
            parts = line.split()
            info["width"], info["height"] = parts[2], parts[5]
        elif ":" in line:
            key, _, value = line.partition(":")
            info.setdefault(key.strip(), value.strip())
    return info


def content_type(path):
    try:
        with Image.open(path) as im:
            if im.format == "FLI":
                with open(path, "rb") as f:
                    return "FLC" if f.read(6)[4:6] == b"\x12\xaf" else "FLI"
            return PILLOW_FORMATS.get(im.format, im.format)
    except Exception:
        pass
    try:  # what Pillow does not read, such as a PCX file of 3 planes or 4 bits
        kind = identify(path, "%m")[0]
        return PILLOW_FORMATS.get(kind, kind)
    except subprocess.CalledProcessError:
        with open(path, "rb") as f:
            head = f.read(64)
        if head and all(b >= 32 or b in b"\t\r\n" for b in head):
            return "TEXT"
        return ""


def facts(path, named):
    row = {}
    if named == "TIF":
        t = tiffinfo(path)
        samples = int(t.get("Samples/Pixel", "1"))
        bits = int(t.get("Bits/Sample", "1"))
        row.update(width=t["width"], height=t["height"], samples=samples, bitspersample=bits,
                   bits=samples * bits, compression=TIFF_NAMES[t["Compression Scheme"]],
                   frames=len(run("identify", "-format", "%n\n", path).split()),
                   software=exif(path).get("Software", ""))
    elif named == "JPG":
        e = exif(path)
        row.update(width=e["ImageWidth"], height=e["ImageHeight"], samples=e["ColorComponents"],
                   bitspersample=e["BitsPerSample"],
                   bits=e["ColorComponents"] * e["BitsPerSample"],
                   compression=JPEG_NAMES[e["EncodingProcess"]], comment=comments(path),
                   software=str(e.get("Software", "")))
    elif named == "BMP":
        e = exif(path)
        row.update(width=e["ImageWidth"], height=e["ImageHeight"], bits=e["BitDepth"], compression=BMP_NAMES[e.get("Compression", "None")])
    elif named == "PCX":
        e = exif(path)
        row.update(width=e["ImageWidth"], height=e["ImageHeight"], samples=e["ColorPlanes"], bitspersample=e["BitsPerPixel"],
                   bits=e["ColorPlanes"] * e["BitsPerPixel"], compression=e["Encoding"])
    elif named == "GIF":
        e = exif(path)
        w, h = identify(path, "%W %H")
        n = run("identify", "-format", "%n\n", path).split()[0]
        row.update(width=w, height=h, bits=e["BitsPerPixel"], frames=n, compression="LZW",
                   version=e["GIFVersion"], comment=comments(path))
    elif named == "TGA":
        with Image.open(path) as im:
            row.update(width=im.size[0], height=im.size[1], bits=PILLOW_BITS[im.mode],
                       compression="RLE" if im.info.get("compression") == "tga_rle" else "None")
    else:  # FLI and FLC
        with Image.open(path) as im:
            row.update(width=im.size[0], height=im.size[1], bits=PILLOW_BITS[im.mode],
                       frames=im.n_frames)
    return row


COLUMNS = ["width", "height", "samples", "bitspersample", "bits", "frames", "compression",
           "version", "comment", "software"]
NOTES = {
    "tg8map.tga": "colour-mapped: 8 index bits",
    "tg8mrle.tga": "colour-mapped: 8 index bits",
    "flcasfli.fli": "an FLC file under an FLI name is read by its magic",
    "b24td.bmp": "top row first: the height's magnitude",
    "bv5.bmp": "v5 header",
    "bos2.bmp": "OS/2 12-byte header",
}


def main(folder):
    warnings.simplefilter("ignore")  # Pillow's remarks on damaged Exif blocks
    names = sorted(n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n)))
    names += sorted("exact/" + n for n in os.listdir(os.path.join(folder, "exact")))
    print("\t".join(["file", "named", "content", "valid"] + COLUMNS + ["note"]))
    for name in names:
        named = TYPES.get(name.rsplit(".", 1)[-1].lower())
        if named is None:
            continue
        path = os.path.join(folder, name)
        content = content_type(path)
        valid = content == named or {content, named} == {"FLI", "FLC"}
        row = facts(path, named) if valid else {}
        cells = [name, named, content, "1" if valid else "0"]
        cells += [escape(str(row.get(c, ""))) for c in COLUMNS]
        cells.append(NOTES.get(os.path.basename(name), ""))
        print("\t".join(cells))


if __name__ == "__main__":
    main(sys.argv[1])
