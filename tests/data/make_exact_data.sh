#!/usr/bin/env bash
# Writes the images of exact/ that the exact readers are checked on: today's forms of the
# eight types (Exif-first and Adobe JPEGs, arithmetic coding, BigTIFF, every TIFF compression
# the libtiff tools write, 16-bit and RGBA TIFFs, a BMP v5 header, sizes above 16 bits,
# a PCX window with an origin, a GIF of several frames with comments between them) and files
# whose content is another type than their name says. Then exact_report.py writes
# exact_expected.tsv from what independent readers (ImageMagick's identify, Pillow,
# exiftool, tiffinfo) report. Run it from anywhere; make_data.sh's files are read, not made.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$here/exact"

need=()
command -v identify >/dev/null || need+=(imagemagick)
command -v ppmtopcx >/dev/null || need+=(netpbm)
command -v cjpeg >/dev/null || need+=(libjpeg-turbo-progs)
command -v tiffcp >/dev/null && command -v tiffinfo >/dev/null || need+=(libtiff-tools)
command -v exiftool >/dev/null || need+=(libimage-exiftool-perl)
python=/usr/bin/python3
"$python" -c "import PIL" 2>/dev/null || need+=(python3-pil)
if ((${#need[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${need[@]}"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p "$out"
rm -f "$out"/*

# Source pictures: the colour pattern of make_data.sh in two sizes and its reduced forms.
"$python" - <<'PY'
from PIL import Image, ImageDraw

def picture(w, h):
    im = Image.new("RGB", (w, h))
    for y in range(h):
        for x in range(w):
            im.putpixel((x, y), (x * 255 // w, y * 255 // h, (x + y) * 4 % 256))
    d = ImageDraw.Draw(im)
    d.ellipse((w // 4, h // 4, w * 3 // 4, h * 3 // 4), outline=(255, 255, 255), width=2)
    d.line((0, h - 1, w - 1, 0), fill=(0, 0, 0), width=2)
    return im

for w, h in ((37, 23), (64, 48)):
    im = picture(w, h)
    im.save(f"rgb{w}.ppm")
    im.convert("L").save(f"gray{w}.pgm")
    im.convert("L").point(lambda v: 255 if v > 110 else 0, "1").save(f"bw{w}.pbm")
    im.quantize(16, dither=Image.Dither.NONE).convert("RGB").save(f"c16_{w}.ppm")
    a = im.copy()
    a.putalpha(Image.linear_gradient("L").resize((w, h)))
    a.save(f"rgba{w}.png")
picture(16, 12).save("thumb.ppm")
# Pictures wider than 16 bits can count: 70000 by 2 and 65536 by 1, one bit a pixel.
Image.new("1", (70000, 2), 1).save("wide.pbm")
Image.new("1", (65536, 1), 1).save("wide16.pbm")
PY
pil() { "$python" -c "import sys; from PIL import Image; $1" "${@:2}"; }

# JPEG. exiftool removes the JFIF segment and writes Exif with a Software text and a 16 by 12
# thumbnail whose own frame header lies inside the Exif segment.
cjpeg -quality 75 rgb64.ppm >base.jpg
cjpeg thumb.ppm >thumb.jpg
cp base.jpg "$out/jexift.jpg"
exiftool -q -overwrite_original -JFIF:all= -Software="QEL camera 1.0" \
  "-ThumbnailImage<=thumb.jpg" "$out/jexift.jpg"
convert rgb64.ppm -colorspace CMYK "$out/jadobe.jpg"  # CMYK: an Adobe segment, no JFIF
pil "from PIL import ImageCms
icc = ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes()
Image.open('rgb64.ppm').save('$out/jicc.jpg', icc_profile=icc, quality=80)"
exiftool -q -overwrite_original -JFIF:all= "$out/jicc.jpg"  # the ICC segment first
cjpeg -arithmetic rgb64.ppm >"$out/jarith.jpg"
cjpeg -arithmetic -progressive rgb37.ppm >"$out/jarprog.jpg"
cjpeg -grayscale -optimize rgb37.ppm >"$out/jgray37.jpg"
cjpeg -progressive rgb37.ppm | wrjpgcom -comment "First" | wrjpgcom -comment "Second" \
  >"$out/jprogcom.jpg"
cp base.jpg "$out/photo.jpeg"
cp base.jpg "$out/photo.jpe"

# TIFF: BigTIFF in both byte orders, every compression tiffcp writes for the picture, 16 bits a
# sample, tiles and separate planes.
pil "Image.open('rgb64.ppm').save('none.tif')"
pil "Image.open('bw64.pbm').save('bw.tif')"
tiffcp -8 none.tif "$out/tbig.tif"
tiffcp -8 -B -c lzw none.tif "$out/tbigmm.tif"
tiffcp -B -c zip none.tif "$out/tmmzip.tif"
tiffset -s 305 "Made in big-endian" "$out/tmmzip.tif"
tiffcp -c jpeg -r 16 none.tif "$out/tjpeg.tif"
tiffcp -c lzma none.tif "$out/tlzma.tif"
tiffcp -c zstd none.tif "$out/tzstd.tif"
tiffcp -c webp none.tif "$out/twebp.tif"
tiffcp -c lerc none.tif "$out/tlerc.tif"
tiffcp -c jbig bw.tif "$out/tjbig.tif"
convert gray64.pgm -depth 16 -compress None "$out/tg16.tif"
convert rgba37.png -depth 16 -compress Zip "$out/trgba16.tif"
tiffcp -t -w 16 -l 16 -c packbits none.tif "$out/ttile.tif"
tiffcp -p separate -c lzw none.tif "$out/tsep.tif"
cp none.tif "$out/scan.tiff"
# No encoder writes a tag twice; this one names two widths, and libtiff (tiffinfo) keeps the
# first.
"$python" - "$out/tdup.tif" <<'PY'
import struct
import sys

entries = [(256, 10), (256, 20), (257, 4), (258, 8), (259, 1), (262, 1), (273, 200), (277, 1),
           (278, 4), (279, 40)]
data = b"II*\0" + struct.pack("<IH", 8, len(entries))
for tag, value in entries:
    data += struct.pack("<HHIHH", tag, 3, 1, value, 0)
data += b"\0\0\0\0"
open(sys.argv[1], "wb").write(data.ljust(240, b"\x80"))
PY

# BMP: the v5 header and a bottom-up v3 one from ImageMagick, 70000 pixels wide from Pillow.
convert rgba37.png BMP:"$out/bv5.bmp"
convert rgb37.ppm -flip -define bmp:format=bmp3 BMP3:"$out/b24up.bmp"
pil "Image.open('wide.pbm').save('$out/bwide.bmp')"

# PCX: a window with an origin, and one 65536 pixels wide.
ppmtopcx -xpos 100 -ypos 50 c16_37.ppm >"$out/xorg.pcx" 2>/dev/null
ppmtopcx wide16.pbm >"$out/xwide.pcx" 2>/dev/null

# GIF: three frames from Pillow, then comments put before the first image, between the
# frames and before the trailer.
pil "a = Image.open('c16_37.ppm'); b = a.rotate(90); c = a.rotate(180)
a.save('anim.gif', save_all=True, append_images=[b, c], duration=100)"
"$python" - anim.gif "$out/ganim.gif" <<'PY'
import sys

data = open(sys.argv[1], "rb").read()

def comment(text):
    return b"\x21\xfe" + bytes([len(text)]) + text + b"\x00"

flags = data[10]
pos = 13 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0)
out, images = bytearray(data[:pos]), 0
while data[pos] != 0x3B:
    start = pos
    if data[pos] == 0x21:
        pos += 2
    else:
        if images == 0:
            out += comment(b"Before the first frame")
        elif images == 1:
            out += comment(b"Between frames")
        images += 1
        local = data[pos + 9]
        pos += 10 + (3 << ((local & 7) + 1) if local & 0x80 else 0) + 1
    while data[pos]:
        pos += data[pos] + 1
    pos += 1
    out += data[start:pos]
out += comment(b"Last") + b"\x3b"
open(sys.argv[2], "wb").write(out)
PY

# Files whose content is another type than their name says.
pil "Image.open('rgb37.ppm').save('$out/pngasgif.gif', format='PNG')"
cjpeg rgb37.ppm >"$out/jpgasbmp.bmp"
pil "Image.open('c16_37.ppm').save('$out/gifastif.tif', format='GIF')"

"$python" "$here/exact_report.py" "$here" >"$here/exact_expected.tsv"
