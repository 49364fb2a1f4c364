#!/usr/bin/env bash
# Measures the catalogue over a tree of mixed formats against a tree of the eight types alone,
# warm cache:
#   bench/formats_run.sh [DIRECTORIES [FILES_EACH]]   (default 100 directories of 100 files)
# The tree of the eight is made by qel_gen; the mixed tree holds as many files, half of them
# made by qel_gen and half pictures of the table's other formats, made once by the encoders
# installed (netpbm, ImageMagick, cwebp, heif-enc, avifenc, cjxl). Prints the catalogue's
# time per file over each, with --jobs=1 and with the default workers, best of REPEAT runs
# taken in turns, and their ratio (target: at most 1.10).
# Environment: BUILD (default build-bench), WORK (default $TMPDIR/qel-formats-bench), REPEAT
# (default 9).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${BUILD:-build-bench}")
work=$(realpath -m "${WORK:-${TMPDIR:-/tmp}/qel-formats-bench}")
repeat=${REPEAT:-9}
directories=${1:-100}
each=${2:-100}
qel=$build/qel
gen=$build/bench/qel_gen
for program in "$qel" "$gen"; do
  [ -x "$program" ] || { echo "missing $program: cmake --preset bench && cmake --build --preset bench" >&2; exit 1; }
done
mkdir -p "$work"

# Pictures of the other formats, 61 by 37 pixels, made once by the encoders installed.
pictures=$work/pictures
if [ ! -f "$pictures.done" ]; then
  rm -rf "$pictures"
  mkdir -p "$pictures"
  (cd "$pictures" &&
    { printf 'P6\n61 37\n255\n' > src.ppm; head -c $((61 * 37 * 3)) /dev/urandom >> src.ppm;
      pnmtopng src.ppm > a.png; pnmtopng -interlace src.ppm > b.png; cwebp -quiet a.png -o a.webp;
      cwebp -quiet -lossless a.png -o b.webp; heif-enc a.png -o a.heic; avifenc a.png a.avif;
      cjxl a.png a.jxl; pamtojpeg2k src.ppm > a.j2k; convert src.ppm a.jp2; convert src.ppm a.psd;
      convert a.png a.ico; ppmtopgm src.ppm > a.pgm; ppmtoilbm src.ppm > a.iff;
      pnmquant 256 src.ppm | ppmtopict > a.pict; ppmtopgm src.ppm | pgmtopbm > a.pbm;
      pbmtomacp a.pbm > a.mac; pbmtogem a.pbm > a.img; convert src.ppm a.dcx;
      pnmtosgi src.ppm > a.sgi; pnmtorast src.ppm > a.ras; pbmtoxbm a.pbm > a.xbm;
      ppmtoxpm src.ppm > a.xpm; pamtoqoi src.ppm > a.qoi;
      printf '<svg xmlns="http://www.w3.org/2000/svg" width="61" height="37"/>\n' > a.svg; } \
      >/dev/null 2>&1 || true)
  find "$pictures" -size 0 -delete
  touch "$pictures.done"
fi
mapfile -t made < <(find "$pictures" -maxdepth 1 -type f | sort)
[ ${#made[@]} -gt 0 ] || { echo "no encoder made a picture" >&2; exit 1; }

eight=$work/eight-$directories-$each
mixed=$work/mixed-$directories-$each
if [ ! -f "$mixed.done" ]; then
  rm -rf "$eight" "$mixed"
  mkdir -p "$eight" "$mixed"
  half=$((each / 2))
  for ((i = 0; i < directories; i++)); do
    "$gen" "$eight/d$i" "$each" > /dev/null
    "$gen" "$mixed/d$i" "$half" > /dev/null
    for ((k = 0; k < each - half; k++)); do
      picture=${made[$(( (i * each + k) % ${#made[@]} ))]}
      cp "$picture" "$mixed/d$i/N$k-${picture##*/}"
    done
  done
  touch "$mixed.done"
fi
files=$((directories * each))

# The best wall time of the command in seconds, the runs taken in turns by the caller.
declare -A best
measure() {
  local key=$1
  shift
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null
  end=$(date +%s%N)
  local t=$(( end - start ))
  if [ -z "${best[$key]:-}" ] || [ "$t" -lt "${best[$key]}" ]; then best[$key]=$t; fi
}
cat "$eight"/*/* "$mixed"/*/* > /dev/null  # a warm cache
for ((r = 0; r < repeat; r++)); do
  for jobs in 1 0; do
    for tree in eight mixed; do
      dir=$eight
      [ "$tree" = mixed ] && dir=$mixed
      measure "$tree-$jobs" "$qel" --json --recursive --jobs=$(( jobs == 0 ? $(nproc) : 1 )) "$dir"
    done
  done
done
printf '%-22s %12s %12s %8s\n' "catalogue, $files files" "eight µs" "mixed µs" ratio
for jobs in 1 0; do
  e=${best[eight-$jobs]}
  m=${best[mixed-$jobs]}
  label="--jobs=1"
  [ "$jobs" = 0 ] && label="--jobs=$(nproc)"
  awk -v l="$label" -v e="$e" -v m="$m" -v n="$files" \
    'BEGIN { printf "%-22s %12.2f %12.2f %8.3f\n", l, e / n / 1000, m / n / 1000, m / e }'
done
