#!/usr/bin/env python3
"""The exact readers against real encoders and independent readers.

Usage: formats_agreement.py QEL

Pictures of every format the installed encoders write (ImageMagick, netpbm, Pillow, cwebp,
heif-enc, avifenc, cjxl, ...) are made in a temporary folder, from a source image of a known
size; `qel --json` catalogues them. The width, height, bits and frames of each record must be
what the encoder was told, and what each independent reader (ImageMagick identify, Pillow,
exiftool, webpinfo, heif-info, jxlinfo) reports must agree with the record. A disagreement
that is known is listed in KNOWN with its judgement; any other fails the test. Real pictures
that Debian's packages ship (icons, pixmaps, drawings) are checked against the peers too.
A tool that is not installed skips its cases (listed at the end); CI installs them all.
"""

import fnmatch
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

W, H = 61, 37  # odd sizes, so that no rounding to 8 or 16 hides an error

# Each case: file name, the command that makes it in the work folder (its first word the tool
# needed), and what the encoder was told: width, height, bits per pixel, frames (None: not
# told, not checked).
CASES = [
    ("rgb.png", "pnmtopng src.ppm > rgb.png", W, H, 24, 1),
    ("grey16.png", "convert src.ppm -colorspace gray -depth 16 grey16.png", W, H, 16, 1),
    ("inter.png", "pnmtopng -interlace src.ppm > inter.png", W, H, 24, 1),
    ("rgba.png", "convert src.ppm -alpha set -channel A -evaluate set 50% rgba.png", W, H, 32, 1),
    ("anim.png", "PIL apng", W, H, 24, 2),
    ("lossy.webp", "cwebp -quiet src.png -o lossy.webp", W, H, 24, 1),
    ("lossless.webp", "cwebp -quiet -lossless src.png -o lossless.webp", W, H, 24, 1),
    ("alpha.webp", "cwebp -quiet -exact rgba.png -o alpha.webp", W, H, 32, 1),
    ("anim.webp", "img2webp -loop 2 -d 80 src.png -d 120 flip.png -o anim.webp", W, H, None, 2),
    ("photo.heic", "heif-enc -q 60 src.png -o photo.heic", W, H, 24, 1),
    ("photo10.heic", "convert src.ppm PNG48:src16.png && heif-enc -b 10 -q 60 src16.png -o photo10.heic",
     W, H, 30, 1),
    # The alpha plane is an auxiliary image of its own: the primary's bits, one frame.
    ("alpha.heic", "heif-enc -q 60 rgba.png -o alpha.heic", W, H, 24, 1),
    ("grid.heic", "convert src.ppm -resize 600x400! big.png && heif-enc -q 30 big.png -o grid.heic",
     600, 400, 24, 1),
    ("photo.avif", "avifenc -d 8 src.png photo.avif", W, H, 24, 1),
    ("photo12.avif", "avifenc -d 12 src.png photo12.avif", W, H, 36, 1),
    ("photo.jxl", "cjxl -q 90 src.png photo.jxl", W, H, 24, 1),
    ("lossless.jxl", "cjxl -d 0 rgba.png lossless.jxl", W, H, 32, 1),
    ("boxed.jxl", "cjxl -q 90 --container=1 src.png boxed.jxl", W, H, 24, 1),
    ("scan.jp2", "convert src.ppm scan.jp2", W, H, 24, None),
    ("scan.j2k", "pamtojpeg2k src.ppm > scan.j2k", W, H, 24, None),
    ("layers.psd", "convert src.ppm layers.psd", W, H, 24, None),
    ("icon.ico", "convert src.png -define icon:auto-resize=48,16,32 icon.ico", 48, 48, 32, 3),
    ("netpbm.ico", "pamtowinicon src.pam > netpbm.ico", W, H, None, 1),
    ("pil.ico", "PIL ico", 32, 32, 32, 1),
    ("fast.qoi", "pamtoqoi src.pam > fast.qoi", W, H, 24, None),
    ("src.ppm", "true", W, H, 24, 1),
    ("grey.pgm", "ppmtopgm src.ppm > grey.pgm", W, H, 8, 1),
    ("plain.pbm", "ppmtopgm src.ppm | pgmtopbm | pnmtoplainpnm > plain.pbm", W, H, 1, 1),
    ("src.pam", "true", W, H, 24, 1),
    ("float.pfm", "pamtopfm src.pam > float.pfm", W, H, 96, 1),
    ("amiga.iff", "ppmtoilbm src.ppm > amiga.iff", W, H, None, 1),
    ("mac.pict", "pnmquant 256 src.ppm | ppmtopict > mac.pict", W, H, 8, None),
    ("paint.mac", "ppmtopgm src.ppm | pgmtopbm | pbmtomacp > paint.mac", 576, 720, 1, None),
    ("photo.pcd", "convert src.ppm photo.pcd", 768, 512, 24, None),
    ("desk.img", "ppmtopgm src.ppm | pgmtopbm | pbmtogem > desk.img", W, H, 1, None),
    ("paint.msp", "PIL msp", W, H, 1, None),
    ("fax.dcx", "convert src.ppm src.ppm fax.dcx", W, H, 24, 2),
    ("iris.sgi", "pnmtosgi src.ppm > iris.sgi", W, H, 24, None),
    ("iris.rgb", "convert src.ppm sgi:iris.rgb", W, H, 24, None),
    ("sun.ras", "pnmtorast src.ppm > sun.ras", W, H, 24, None),
    ("x.xbm", "ppmtopgm src.ppm | pgmtopbm | pbmtoxbm > x.xbm", W, H, 1, None),
    ("x.xpm", "ppmtoxpm src.ppm > x.xpm", W, H, None, None),
    ("low.pi1", "pamscale -width 320 -height 200 src.ppm | pnmquant 16 | ppmtopi1 > low.pi1",
     320, 200, 4, None),
    ("high.pi3", "ppmtopgm src.ppm | pamscale -width 640 -height 400 | pgmtopbm | pbmtopi3 > high.pi3",
     640, 400, 1, None),
    ("low.neo", "pamscale -width 320 -height 200 src.ppm | pnmquant 16 | ppmtoneo > low.neo",
     320, 200, 4, None),
    ("drawing.svg", "svg", 120, 80, None, None),
]

# Known disagreements: (file pattern, reader, field) -> the judgement. A listed one that no
# longer happens is reported, so that the list stays true.
KNOWN = {
    ("*.ico", "Pillow", "frames"):
        "Pillow opens an icon as its largest entry alone; the record counts the entries, as the "
        "directory holds them (identify counts them too)",
    ("photo.pcd", "identify", "frames"):
        "identify decodes one level of a Photo CD image pack; the record counts the levels the "
        "file holds (Base/16, Base/4, Base), which is what an archivist asks",
    ("photo.pcd", "Pillow", "frames"): "as identify: one decoded level against the levels held",
    ("anim.webp", "identify", "bits"):
        "img2webp sets the alpha flag of the VP8X header (webpinfo shows \"Alpha: 1\"); the "
        "record follows the header, identify the decoded frames, which are opaque",
    ("sun.ras", "identify", "bits"):
        "ImageMagick 6 gives a 24-bit Sun raster a depth of 16 bits a channel; the header says "
        "24 bits a pixel, as the encoder wrote",
    ("anim.png", "identify", "frames"):
        "ImageMagick 6 reads an APNG as its default image only; acTL says 2 frames, as Pillow does",
}

problems = []
compared = {}  # reader -> facts compared
known_seen = set()
skipped = []


def problem(text):
    problems.append(text)
    print("FAIL: " + text)


def compare(name, reader, field, theirs, ours):
    if theirs is None or ours is None:
        return
    compared[reader] = compared.get(reader, 0) + 1
    if theirs == ours:
        return
    for key, judgement in KNOWN.items():
        if fnmatch.fnmatch(name, key[0]) and key[1:] == (reader, field):
            known_seen.add(key)
            print(f"known: {name} {field}: {reader} {theirs}, qel {ours} ({judgement})")
            return
    problem(f"{name} {field}: {reader} says {theirs}, qel {ours}")


def pillow_python():
    for python in ("/usr/bin/python3", sys.executable, "python3"):
        if shutil.which(python) and subprocess.run([python, "-c", "import PIL"],
                                                   capture_output=True).returncode == 0:
            return python
    return None


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, shell=isinstance(command, str), capture_output=True,
                          timeout=120)


def make_sources(work, python):
    rows = []
    for y in range(H):
        for x in range(W):
            rows.append(bytes([(x * 255) // W, (y * 255) // H, ((x + y) * 7) % 256]))
    pixels = b"".join(rows)
    with open(os.path.join(work, "src.ppm"), "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (W, H) + pixels)
    with open(os.path.join(work, "src.pam"), "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" % (W, H)
                + pixels)
    with open(os.path.join(work, "drawing.svg"), "w") as f:
        f.write('<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="120" '
                'height="80" viewBox="0 0 12 8"><rect width="6" height="4"/></svg>\n')
    if shutil.which("pnmtopng"):
        run("pnmtopng src.ppm > src.png", work)
        run("pamflip -r180 src.ppm | pnmtopng > flip.png", work)
    if shutil.which("convert"):
        run("convert src.ppm -alpha set -channel A -evaluate set 50% rgba.png", work)
    if python:
        run([python, "-c", "from PIL import Image\n"
             "im = Image.open('src.ppm')\n"
             "im.convert('1').save('paint.msp')\n"
             "im.convert('RGBA').resize((32, 32)).save('pil.ico', sizes=[(32, 32)])\n"
             "im.save('anim.png', save_all=True, append_images=[im.rotate(180)], loop=2,\n"
             "        duration=100)\n"], work)


def make_cases(work, python):
    made = []
    for name, command, *told in CASES:
        tool = command.split()[0]
        if tool == "PIL":
            ok = python is not None and os.path.exists(os.path.join(work, name))
        elif tool in ("true", "svg"):
            ok = True
        else:
            tools = [word for word in re.split(r"[|>&;]", command)]
            needed = [part.split()[0] for part in tools if part.split() and "." not in part.split()[0]]
            if any(shutil.which(t) is None for t in needed):
                skipped.append(f"{name} (no {', '.join(t for t in needed if not shutil.which(t))})")
                continue
            result = run(command, work)
            ok = result.returncode == 0 and os.path.getsize(os.path.join(work, name)) > 0
            if not ok:
                skipped.append(f"{name} (the encoder failed: {result.stderr.decode()[:200]})")
        if ok:
            made.append((name, told))
    return made


def catalogue(qel, folder):
    result = run([qel, "--json", "--jobs=1", folder], folder)
    records = {}
    for line in result.stdout.decode().splitlines():
        record = json.loads(line)
        records[os.path.basename(record["path"])] = record
    return records


def identify(path):
    if not shutil.which("identify"):
        return None
    result = run(["identify", "-format", "%w %h %z %[channels]\n", path + "[0--1]"], None)
    lines = result.stdout.decode().split()
    if result.returncode != 0 or not lines:
        return None
    out = result.stdout.decode().strip().splitlines()
    width, height, depth, channels = out[0].split(" ", 3)
    # The bits of a pixel: bits per channel times the channels ("srgba" four, "gray" one).
    count = {"srgb": 3, "rgb": 3, "srgba": 4, "rgba": 4, "gray": 1, "graya": 2}.get(channels)
    return {"width": int(width), "height": int(height), "frames": len(out),
            "bits": int(depth) * count if count else None}


PILLOW_SCRIPT = r"""
import json, sys
from PIL import Image
out = {}
for path in sys.argv[1:]:
    try:
        with Image.open(path) as im:
            out[path] = {"width": im.size[0], "height": im.size[1],
                         "frames": getattr(im, "n_frames", 1), "format": im.format}
    except Exception as e:
        out[path] = None
print(json.dumps(out))
"""


def pillow(python, paths):
    if python is None:
        return {}
    result = subprocess.run([python, "-c", PILLOW_SCRIPT] + paths, capture_output=True,
                            timeout=120)
    return json.loads(result.stdout or b"{}")


def exiftool(paths):
    if not shutil.which("exiftool"):
        return {}
    result = run(["exiftool", "-j", "-n", "-ImageWidth", "-ImageHeight"] + paths, None)
    try:
        return {r["SourceFile"]: r for r in json.loads(result.stdout or b"[]")}
    except json.JSONDecodeError:
        return {}


def tool_size(command, path, pattern):
    if not shutil.which(command[0]):
        return None
    text = run(command + [path], None).stdout.decode(errors="replace")
    match = re.search(pattern, text)
    return (int(match.group(1)), int(match.group(2))) if match else None


def check(qel, folder, told_by_name, python):
    records = catalogue(qel, folder)
    paths = [os.path.join(folder, name) for name in records]
    from_pillow = pillow(python, paths)
    from_exiftool = exiftool(paths)
    for name, record in sorted(records.items()):
        path = os.path.join(folder, name)
        told = told_by_name.get(name)
        if told is not None:
            if not record["valid"]:
                problem(f"{name}: not valid ({record['reason']})")
                continue
            for field, value in zip(("width", "height", "bits", "frames"), told):
                compare(name, "the encoder", field, value, record[field])
            # The test by content takes every file an encoder made as its format.
            compare(name, "the content test", "type", record["content_type"], record["type"])
        elif not record["valid"]:
            problem(f"{name}: not valid ({record['reason']})")
            continue
        theirs = identify(path)
        if theirs:
            for field in ("width", "height", "frames"):
                compare(name, "identify", field, theirs[field], record[field])
            if record["colors"] is None:  # true colour: identify's bits are the pixel's
                compare(name, "identify", "bits", theirs["bits"], record["bits"])
        p = from_pillow.get(path)
        if p:
            for field in ("width", "height", "frames"):
                compare(name, "Pillow", field, p[field], record[field])
        e = from_exiftool.get(path)
        if e:
            for field, key in (("width", "ImageWidth"), ("height", "ImageHeight")):
                value = e.get(key)
                compare(name, "exiftool", field, value if isinstance(value, int) else None,
                        record[field])
        peers = []
        if record["type"] == "WEBP":
            peers.append(("webpinfo", ["webpinfo"], r"Width: (\d+)\s+Height: (\d+)"))
        if record["type"] in ("HEIF", "AVIF"):
            peers.append(("heif-info", ["heif-info"], r"image: (\d+)x(\d+)"))
        if record["type"] == "JXL":
            peers.append(("jxlinfo", ["jxlinfo"], r"(\d+)x(\d+)"))
        for peer, command, pattern in peers:
            size = tool_size(command, path, pattern)
            if size:
                compare(name, peer, "width", size[0], record["width"])
                compare(name, peer, "height", size[1], record["height"])
    for name in told_by_name:
        if name not in records:
            problem(f"{name}: not catalogued")


def shipped_samples():
    """A few real pictures that Debian's packages ship."""
    found = []
    for pattern in ("/usr/share/pixmaps/*.xpm", "/usr/share/pixmaps/*.png", "/usr/share/icons/*/*/*/*.png",
                    "/usr/share/icons/*/*/*/*.svg", "/usr/share/**/*.ico"):
        found += sorted(glob.glob(pattern, recursive=True))[:6]
    return found


def main():
    qel = os.path.abspath(sys.argv[1])
    python = pillow_python()
    if python is None:
        skipped.append("the Pillow comparisons (no Pillow)")
    with tempfile.TemporaryDirectory() as work:
        make_sources(work, python)
        made = make_cases(work, python)
        folder = os.path.join(work, "made")
        os.mkdir(folder)
        for name, _ in made:
            shutil.copy(os.path.join(work, name), folder)
        check(qel, folder, dict(made), python)
        samples = os.path.join(work, "shipped")
        os.mkdir(samples)
        for i, path in enumerate(shipped_samples()):
            shutil.copy(path, os.path.join(samples, f"{i:02}-{os.path.basename(path)}"))
        check(qel, samples, {}, python)
    for key in sorted(set(KNOWN) - known_seen):
        print(f"note: the known disagreement {key} did not happen")
    for text in skipped:
        print("skipped: " + text)
    print("compared: " + ", ".join(f"{reader} {n}" for reader, n in sorted(compared.items())))
    for reader in ("identify", "Pillow", "exiftool", "webpinfo", "heif-info", "jxlinfo"):
        tool = {"Pillow": None}.get(reader, reader)
        if (tool is None and python) or (tool and shutil.which(tool)):
            if compared.get(reader, 0) == 0:
                problem(f"{reader} is installed but compared nothing")
    print(f"{len(made)} made pictures, {len(problems)} problems")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
