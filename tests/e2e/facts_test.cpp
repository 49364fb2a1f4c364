// The facts of real files made at test time by ImageMagick, Pillow and exiftool, with known
// orientation, resolution, camera, date, delays, loops and pages, read by the catalogue and
// compared with what exiftool and identify report of the same files; the same files cut
// short; and files of each of the eight types under the name of another.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/image_bytes.h"
#include "support/run_qel.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

// Makes the images in made/ and writes what exiftool and identify say of them.
constexpr const char* MakeImages = R"sh(
set -e
PY=python3
$PY -c 'import PIL' 2>/dev/null || PY=/usr/bin/python3
mkdir made
cd made
convert -size 64x48 gradient:red-blue -density 118 -units PixelsPerCentimeter cam.jpg
exiftool -q -overwrite_original -Orientation#=6 -Make=QELCam -Model='Model 7' \
  -DateTimeOriginal='2019:07:04 12:30:05' -XResolution=350 -YResolution=300 \
  -ResolutionUnit=inches cam.jpg
convert -size 64x48 plasma:fractal -seed 4 -density 72 -units PixelsPerInch plain.jpg
convert -size 40x30 xc:white xc:black xc:gray -density 200 -units PixelsPerCentimeter \
  -compress lzw pages.tif
exiftool -q -overwrite_original -Orientation#=3 -Make='Scan Co' -Model=S1 pages.tif
convert -size 37x23 gradient:white-black -density 300 -units PixelsPerInch -compress none \
  scan.bmp
convert -size 37x23 gradient: -compress none -density 300 -units PixelsPerInch grey.tga
convert -delay 20 -loop 3 -size 20x10 xc:red xc:blue xc:green magick.gif
$PY - <<'EOF'
from PIL import Image
frames = [Image.new("P", (20, 10), i) for i in range(5)]
frames[0].save("pillow.gif", save_all=True, append_images=frames[1:],
               duration=[100, 250, 40, 40, 70], loop=0)
Image.new("RGB", (30, 20), (9, 99, 199)).save("scan.pcx", dpi=(150, 120))
Image.new("RGB", (33, 21), (1, 2, 3)).save("pillow.bmp", dpi=(96, 96))
EOF
exiftool -q -j -n -a -G1 -ext "*" --ext tga * >../exiftool.json
for f in *; do printf '%s %s\n' "$f" "$(identify -format '%n ' "$f" | cut -d' ' -f1)"; done \
  >../identify.txt
)sh";

constexpr const char* Compare = R"(
import json, sys
records = {r["path"].split("/")[-1]: r for r in map(json.loads, open("made.jsonl"))}
tools = {e["SourceFile"]: e for e in json.load(open("exiftool.json"))}
frames = dict(line.split() for line in open("identify.txt"))
def say(name, field, got, want):
    if got != want: print(f"{name} {field}: {got!r}, the tools say {want!r}")
def dpi(value, unit):  # exiftool's resolution and unit (1 none, 2 inch, 3 cm) in dpi
    if value is None or unit not in (2, 3): return None
    return round(value * (2.54 if unit == 3 else 1), 2)
for name, e in sorted(tools.items()):
    r = records[name]
    say(name, "valid", r["valid"], True)
    # A run-length coded PCX gives no way to tell a cut one.
    say(name, "complete", r["complete"], None if name.endswith(".pcx") else True)
    kind = name.split(".")[1]
    if kind == "jpg":
        unit = e.get("IFD0:ResolutionUnit")
        x = dpi(e.get("IFD0:XResolution"), unit) if unit else dpi(
            e.get("JFIF:XResolution"), e.get("JFIF:ResolutionUnit", 0) + 1)
        y = dpi(e.get("IFD0:YResolution"), unit) if unit else dpi(
            e.get("JFIF:YResolution"), e.get("JFIF:ResolutionUnit", 0) + 1)
    elif kind == "tif":
        unit = e.get("IFD0:ResolutionUnit", 2)
        x, y = dpi(e.get("IFD0:XResolution"), unit), dpi(e.get("IFD0:YResolution"), unit)
    elif kind == "bmp":
        x = round(e["File:PixelsPerMeterX"] * 0.0254, 2) if e.get("File:PixelsPerMeterX") else None
        y = round(e["File:PixelsPerMeterY"] * 0.0254, 2) if e.get("File:PixelsPerMeterY") else None
    elif kind == "pcx":
        x, y = e.get("File:XResolution"), e.get("File:YResolution")
    else:
        x = y = None
    say(name, "x_dpi", r["x_dpi"], x)
    say(name, "y_dpi", r["y_dpi"], y)
    say(name, "orientation", r["orientation"], e.get("IFD0:Orientation"))
    say(name, "make", r["make"], e.get("IFD0:Make"))
    say(name, "model", r["model"], e.get("IFD0:Model"))
    taken = e.get("ExifIFD:DateTimeOriginal")
    say(name, "taken", r["taken"], taken and taken[:10].replace(":", "-") + "T" + taken[11:])
    if kind in ("gif", "tif"): say(name, "frames", r["frames"], int(frames[name]))
    if kind == "gif":
        say(name, "duration_ms", r["duration_ms"], round(e["GIF:Duration"] * 1000))
        say(name, "loops", r["loops"], e.get("GIF:AnimationIterations"))
print(len(records), "records")
)";

TEST(RealFacts, AsExiftoolAndIdentifyReportThem) {
  TempDir dir;
  const QelResult result = RunScript(dir.Path(), std::string(MakeImages) + R"(
cd ..
cat >compare.py <<'EOF'
)" + Compare + R"(EOF
"$QEL" --json made >made.jsonl 2>/dev/null || true
python3 compare.py
)");
  EXPECT_EQ(result.out, "9 records\n");
  EXPECT_EQ(result.err, "");
}

// Every made file cut to a half and to all but its last byte: valid still where the header is
// there, but not complete, and the reason says so.
TEST(RealFacts, CutFilesAreNotComplete) {
  TempDir dir;
  const QelResult result = RunScript(dir.Path(), std::string(MakeImages) + R"(
cd ..
mkdir cut
for f in made/*; do
  n=$(wc -c <"$f")
  head -c $((n / 2)) "$f" >"cut/half-${f#made/}"
  case "$f" in *.gif|*.jpg) head -c $((n - 1)) "$f" >"cut/less-${f#made/}";; esac
done
"$QEL" --json cut 2>/dev/null | jq -r '[.path, .valid, .complete, .reason] | @tsv' | sort
)");
  // The camera JPEG cut inside its Exif block has no frame header left; the PCX cut inside
  // its header is no PCX; the coded PCX gives no way to tell a cut one.
  EXPECT_EQ(result.out,
            "cut/half-cam.jpg\tfalse\t\tcut short before the frame header\n"
            "cut/half-grey.tga\ttrue\tfalse\tcut: 434 of 869 bytes\n"
            "cut/half-magick.gif\ttrue\tfalse\tcut after 1 frame\n"
            "cut/half-pages.tif\ttrue\tfalse\tcut: 637 of 1274 bytes\n"
            "cut/half-pillow.bmp\ttrue\tfalse\tcut: 1077 of 2154 bytes\n"
            "cut/half-pillow.gif\ttrue\tfalse\tcut after 0 frames\n"
            "cut/half-plain.jpg\ttrue\tfalse\tcut: no end of image marker\n"
            "cut/half-scan.bmp\ttrue\tfalse\tcut: 1357 of 2714 bytes\n"
            "cut/half-scan.pcx\tfalse\t\tcut short in the header\n"
            "cut/less-cam.jpg\ttrue\tfalse\tcut: no end of image marker\n"
            "cut/less-magick.gif\ttrue\tfalse\tcut after 3 frames\n"
            "cut/less-pillow.gif\ttrue\tfalse\tcut after 5 frames\n"
            "cut/less-plain.jpg\ttrue\tfalse\tcut: no end of image marker\n");
}

// A file of each type under the name of another is read by what it is: the record names both
// types, is valid and has the content's facts. The lists keep to the name.
TEST(RealFacts, MisnamedFilesAreReadByTheirContent) {
  TempDir dir;
  const QelResult result = RunScript(dir.Path(), std::string(MakeImages) + R"(
cd ..
mkdir wrong
cp made/plain.jpg wrong/plain.bmp
cp made/pages.tif wrong/pages.gif
cp made/scan.bmp wrong/scan.pcx
cp made/scan.pcx wrong/scan.tga
cp made/grey.tga wrong/grey.jpg
cp made/pillow.gif wrong/pillow.tif
cp "$DATA/fli4.fli" wrong/anim.gif
cp "$DATA/flc5.flc" wrong/anim.bmp
"$QEL" --json wrong 2>/dev/null |
  jq -r '[.path, .type, .content_type, .valid, .width, .height, .frames] | @tsv' | sort
"$QEL" wrong -bb.lst -gg.lst -ll.log --exact >/dev/null; cat b.lst g.lst 2>/dev/null | wc -l
grep -a "not a valid" l.log | tr -d '\r' | sort
(cd wrong && zip -q ../w.zip plain.bmp)
"$QEL" --json --archives w.zip 2>/dev/null | jq -r '[.path, .type, .content_type, .valid] | @tsv'
)");
  EXPECT_EQ(result.out,
            "wrong/anim.bmp\tBMP\tFLC\ttrue\t37\t23\t5\n"
            "wrong/anim.gif\tGIF\tFLI\ttrue\t320\t200\t4\n"
            "wrong/grey.jpg\tJPG\tTGA\ttrue\t37\t23\t\n"
            "wrong/pages.gif\tGIF\tTIF\ttrue\t40\t30\t3\n"
            "wrong/pillow.tif\tTIF\tGIF\ttrue\t20\t10\t5\n"
            "wrong/plain.bmp\tBMP\tJPG\ttrue\t64\t48\t\n"
            "wrong/scan.pcx\tPCX\tBMP\ttrue\t37\t23\t\n"
            "wrong/scan.tga\tTGA\tPCX\ttrue\t30\t20\t\n"
            // The lists keep to the names: no file is listed, the log names what each is.
            "0\n"
            "\"ANIM\" is a FLC-file, not a valid BMP-file.\n"
            "\"ANIM\" is a FLI-file, not a valid GIF-file.\n"
            "\"PAGES\" is a TIF-file, not a valid GIF-file.\n"
            "\"PLAIN\" is a JPG-file, not a valid BMP-file.\n"
            // A member of an archive as well.
            "w.zip!/plain.bmp\tBMP\tJPG\ttrue\n");
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// A catalogue of the layout before these facts (its images table without their columns, its
// rows written by the readers of before) gains the columns, and every row is read again once.
TEST(RealFacts, AnOlderCatalogueGainsTheColumnsAndIsReadAgain) {
  TempDir dir;
  const QelResult result = RunScript(dir.Path(), R"sh(
mkdir tree
cp "$DATA/g89.gif" "$DATA/fli4.fli" "$DATA/exact/ganim.gif" tree/
touch -d 2020-01-01 tree/*
"$QEL" --sqlite=old.db tree 2>/dev/null
sqlite3 old.db "
  alter table images drop column complete; alter table images drop column orientation;
  alter table images drop column x_dpi; alter table images drop column y_dpi;
  alter table images drop column make; alter table images drop column model;
  alter table images drop column taken; alter table images drop column duration_ms;
  alter table images drop column loops; update images set reader_version = 1;
  drop index images_file; alter table images drop column archive;
  alter table images drop column sha256; alter table images drop column members;
  alter table images drop column ctime_ns; alter table images drop column inode;
  alter table images drop column device; alter table runs drop column given;
  alter table runs drop column archives; alter table runs drop column hash;
  alter table runs drop column jobs; alter table runs drop column moved;
  pragma user_version = 2"
"$QEL" --sqlite=old.db tree
sqlite3 old.db "select replace(path, '$(pwd -P)/', ''), complete, duration_ms, loops from images
  order by path"
"$QEL" --sqlite=old.db tree
)sh");
  EXPECT_EQ(result.out,
            "tree/fli4.fli|1|286|\n"
            "tree/g89.gif|1||\n"
            "tree/ganim.gif|1|300|\n");
  EXPECT_EQ(result.err,
            "qel: 3 files: 3 read, 0 unchanged; 0 vanished removed.\n"
            "qel: 3 files: 0 read, 3 unchanged; 0 vanished removed.\n");
}

}  // namespace
}  // namespace qel
