#!/usr/bin/env bash
# Writes the small real images of this folder with common encoders (ImageMagick, Pillow,
# netpbm, libjpeg-turbo, libtiff tools, exiftool), the FLI and FLC files with make_flic.py,
# and expected.tsv, what independent readers (exiftool, Pillow) report for each file.
# Run it from anywhere; it rewrites the images and expected.tsv beside itself.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

need=()
command -v convert >/dev/null || need+=(imagemagick)
command -v ppmtopcx >/dev/null || need+=(netpbm)
command -v cjpeg >/dev/null && command -v wrjpgcom >/dev/null || need+=(libjpeg-turbo-progs)
command -v tiffcp >/dev/null && command -v tiffset >/dev/null || need+=(libtiff-tools)
command -v exiftool >/dev/null || need+=(libimage-exiftool-perl)
python=python3
"$python" -c "import PIL" 2>/dev/null || python=/usr/bin/python3
"$python" -c "import PIL" 2>/dev/null || need+=(python3-pil)
if ((${#need[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${need[@]}"
  "$python" -c "import PIL" 2>/dev/null || python=/usr/bin/python3
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
rm -f "$here"/*.gif "$here"/*.jpg "$here"/*.tif "$here"/*.bmp "$here"/*.tga "$here"/*.pcx \
  "$here"/*.fli "$here"/*.flc

# Source pictures: a colour pattern in three sizes, and reduced forms of it.
"$python" - <<'EOF'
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

for w, h in ((37, 23), (64, 48), (320, 200)):
    im = picture(w, h)
    im.save(f"rgb{w}.ppm")
    im.convert("L").save(f"gray{w}.pgm")
    im.convert("L").point(lambda v: 255 if v > 110 else 0, "1").save(f"bw{w}.pbm")
    for n in (2, 8, 16, 256):
        im.quantize(n, dither=Image.Dither.NONE).convert("RGB").save(f"c{n}_{w}.ppm")
    a = im.copy()
    a.putalpha(Image.linear_gradient("L").resize((w, h)))
    a.save(f"rgba{w}.png")
EOF

pil() { "$python" -c "import sys; from PIL import Image; $1" "${@:2}"; }
edit() { "$python" "$here/edit_bytes.py" "$@"; }

# GIF. Pillow writes 87a unless an extension needs 89a; ImageMagick always writes 89a and puts
# a comment ahead of the image data.
pil "Image.open('c16_37.ppm').quantize(16).save('$here/g87.gif')"
convert bw37.pbm "$here/g2.gif"
convert c16_64.ppm "$here/g89.gif"
convert c16_37.ppm -set comment "Made by ImageMagick" gcom.gif
edit gif-comment-last gcom.gif "$here/g89com.gif"
edit gif-version "$here/g89com.gif" "$here/g87com.gif" 87a
convert c256_64.ppm -set comment "A comment ahead of the picture" "$here/g89cfar.gif"
convert c256_320.ppm "$here/g320.gif"

# JPEG: cjpeg writes JFIF; wrjpgcom adds comment segments.
cjpeg -quality 75 rgb64.ppm >"$here/jbase.jpg"
wrjpgcom -comment "Made by cjpeg" "$here/jbase.jpg" >"$here/jcom.jpg"
wrjpgcom -comment "Second comment" "$here/jcom.jpg" >"$here/jcom2.jpg"
cjpeg -progressive rgb64.ppm >"$here/jprog.jpg"
cjpeg -grayscale rgb64.ppm >"$here/jgray.jpg"
cjpeg -quality 60 rgb320.ppm >"$here/j320.jpg"
cjpeg -optimize rgb37.ppm >"$here/jopt.jpg"
cp "$here/jbase.jpg" "$here/jexif.jpg"
exiftool -q -overwrite_original -JFIF:all= -EXIF:Artist="QEL test data" "$here/jexif.jpg"

# TIFF: Pillow writes the uncompressed files, tiffcp recodes them, tiffset adds software texts.
pil "Image.open('rgb64.ppm').save('$here/tnone.tif')"
tiffcp -c lzw:2 "$here/tnone.tif" "$here/tlzw.tif"
tiffcp -c packbits "$here/tnone.tif" "$here/tpack.tif"
tiffcp -c zip "$here/tnone.tif" "$here/tzip.tif"
pil "Image.open('gray64.pgm').save('$here/tgray.tif')"
pil "Image.open('c256_37.ppm').quantize(256).save('$here/tpal.tif')"
pil "Image.open('bw320.pbm').save('bw.tif')"
tiffcp -c none bw.tif "$here/tbw.tif"
tiffcp -c g3 bw.tif "$here/tg3.tif"
tiffcp -c g4 bw.tif "$here/tg4.tif"
pil "Image.open('bw320.pbm').save('$here/tccitt.tif', compression='tiff_ccitt')"
pil "Image.open('rgba37.png').save('$here/trgba.tif', compression='tiff_lzw')"
convert rgb37.ppm -depth 16 -compress None tmp16.tif
tiffcp -c lzw tmp16.tif "$here/t16.tif"
cp "$here/tlzw.tif" "$here/tsoft.tif"
tiffset -s 305 "Made by tiffcp" "$here/tsoft.tif"
cp "$here/tgray.tif" "$here/tsoft3.tif"
tiffset -s 305 "Abc" "$here/tsoft3.tif"
tiffcp -B -c lzw "$here/tnone.tif" "$here/tmm.tif"

# BMP: Pillow and ImageMagick; RLE4 and a top-down file by edit_bytes.py.
pil "Image.open('bw37.pbm').save('$here/b1.bmp')"
convert c16_37.ppm -colors 16 BMP3:b4.bmp
cp b4.bmp "$here/b4.bmp"
pil "Image.open('c256_37.ppm').quantize(256).save('$here/b8.bmp')"
pil "Image.open('rgb37.ppm').save('$here/b24.bmp')"
pil "Image.open('rgba37.png').save('$here/b32.bmp')"
convert c256_64.ppm -type Palette -compress RLE BMP3:"$here/b8rle.bmp"
edit bmp-rle4 b4.bmp "$here/b4rle.bmp"
edit bmp-top-down "$here/b24.bmp" "$here/b24td.bmp"
convert c16_37.ppm -colors 16 BMP2:"$here/bos2.bmp"
convert rgb37.ppm -define bmp:subtype=RGB565 BMP:"$here/b16.bmp"
for pair in b4:b4rle b24:b24td; do
  pil "a = Image.open(sys.argv[1]).convert('RGB'); b = Image.open(sys.argv[2]).convert('RGB')
assert a.tobytes() == b.tobytes(), sys.argv[2]" "$here/${pair%:*}.bmp" "$here/${pair#*:}.bmp"
done

# TGA: ImageMagick, raw and RLE.
convert rgb64.ppm -compress None "$here/tg24.tga"
convert rgb64.ppm -compress RLE "$here/tg24rle.tga"
convert rgba37.png -compress None "$here/tg32.tga"
convert rgba37.png -compress RLE "$here/tg32rle.tga"
convert c256_37.ppm -type Palette -compress None "$here/tg8map.tga"
convert c256_37.ppm -type Palette -compress RLE "$here/tg8mrle.tga"
convert gray37.pgm -type Grayscale -compress None "$here/tg8gray.tga"

# PCX: netpbm picks the layout by the colour count; options force the others.
ppmtopcx bw37.pbm >"$here/x1.pcx" 2>/dev/null
ppmtopcx c8_37.ppm >"$here/x3pl.pcx" 2>/dev/null
ppmtopcx c16_64.ppm >"$here/x4pl.pcx" 2>/dev/null
ppmtopcx -packed c16_37.ppm >"$here/x4pk.pcx" 2>/dev/null
ppmtopcx -8bit c256_37.ppm >"$here/x8.pcx" 2>/dev/null
ppmtopcx -24bit rgb37.ppm >"$here/x24.pcx" 2>/dev/null
convert rgb64.ppm "$here/x24im.pcx"

# FLI and FLC by make_flic.py; one FLC file under an FLI name.
"$python" "$here/make_flic.py" fli 1 64 48 "$here/fli1.fli"
"$python" "$here/make_flic.py" fli 4 320 200 "$here/fli4.fli"
"$python" "$here/make_flic.py" flc 5 37 23 "$here/flc5.flc"
"$python" "$here/make_flic.py" flc 3 160 100 "$here/flc3.flc"
cp "$here/flc5.flc" "$here/flcasfli.fli"

# A text file under an image name.
printf 'This is a text file, not a picture.\r\n' >"$here/broken.gif"

"$python" "$here/report.py" "$here" >"$here/expected.tsv"
