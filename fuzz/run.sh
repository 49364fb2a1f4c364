#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target in fuzz/, several at once (one a
# CPU), each for FUZZ_SECONDS (60) or less so that the whole run keeps within FUZZ_BUDGET
# seconds of wall time (300) on few CPUs; every target runs at least FUZZ_MIN_SECONDS (10).
# The probe targets (classic and exact) start from the real images of tests/data and
# samples, copied into build-fuzz/corpus/ (which keeps what the fuzzer adds, for the next
# run). Prints the executions of each target; exits non-zero on any finding, whose input is
# left in build-fuzz/findings/.
#
#   fuzz/run.sh                 # build, then fuzz every target
#   fuzz/run.sh probe_gif_fuzzer wildcard_fuzzer
#   FUZZ_SECONDS=600 fuzz/run.sh probe_tif_fuzzer
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
budget=${FUZZ_BUDGET:-300}
least=${FUZZ_MIN_SECONDS:-10}
jobs=${FUZZ_JOBS:-$(nproc)}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

bin=build-fuzz/fuzz
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(cd "$bin" && ls -- *_fuzzer | sort)
fi
[ ${#targets[@]} -gt 0 ] || { echo "No fuzz targets in $bin" >&2; exit 1; }

# Per target: as long as the budget allows when the targets run jobs at a time.
rounds=$(( (${#targets[@]} + jobs - 1) / jobs ))
per=$(( budget / rounds ))
[ "$per" -le "$seconds" ] || per=$seconds
[ "$per" -ge "$least" ] || per=$least

# The image files a target starts from: its own extension for a probe target (classic or
# exact), none for the others (their inputs are short texts the fuzzer soon builds).
seeds() {
  local target=$1 ext
  case "$target" in
    probe_*_fuzzer | exact_*_fuzzer) ext=${target%_fuzzer}; ext=${ext##*_} ;;
    archive_fuzzer) archive_seeds; return 0 ;;
    formats_fuzzer) format_seeds; return 0 ;;
    diskimage_fuzzer) disk_seeds; return 0 ;;
    *) return 0 ;;
  esac
  case "$ext" in
    jpg) find tests/data samples -type f \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.jpe' \) ;;
    tif) find tests/data samples -type f \( -iname '*.tif' -o -iname '*.tiff' \) ;;
    *) find tests/data samples -type f -iname "*.$ext" ;;
  esac
}

# Small archives of a few real images, made by the real tools (those installed), one of them
# nested, for the archive target.
archive_seeds() {
  local dir=build-fuzz/archive-seeds
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir/t/P"
    cp tests/data/g89com.gif "$dir/t/P/A.GIF"
    cp tests/data/tsoft.tif "$dir/t/B.TIF"
    cp tests/data/x8.pcx "$dir/t/P/C.PCX"
    (cd "$dir/t" &&
      { zip -q -r ../a.zip . ; zip -q -0 -r ../s.zip . ; tar cf ../a.tar . ; tar czf ../a.tgz . ;
        7z a -bd ../a.7z . ; gcab -c -z ../a.cab B.TIF P/A.GIF ; zip -q ../n.zip ../a.zip B.TIF ;
        genisoimage -quiet -R -J -o ../a.iso . ; } >/dev/null 2>&1 || true)
    rm -rf "$dir/t"
  fi
  find "$dir" -maxdepth 1 -type f
}

# Small pictures of the table's other formats, made by the encoders installed, for the
# formats target (the classic images of the tests serve too).
format_seeds() {
  local dir=build-fuzz/format-seeds
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir"
    (cd "$dir" &&
      { printf 'P6\n9 7\n255\n' > s.ppm; head -c 189 /dev/zero >> s.ppm;
        pnmtopng s.ppm > s.png; cwebp -quiet s.png -o s.webp; cwebp -quiet -lossless s.png -o l.webp;
        heif-enc s.png -o s.heic; avifenc s.png s.avif; cjxl s.png s.jxl; pamtojpeg2k s.ppm > s.j2k;
        convert s.ppm s.jp2; convert s.ppm s.psd; convert s.png s.ico; pamtoqoi s.ppm > s.qoi;
        ppmtoilbm s.ppm > s.iff; ppmtopict s.ppm > s.pict; ppmtopgm s.ppm | pgmtopbm > s.pbm;
        pbmtomacp s.pbm > s.mac; pbmtogem s.pbm > s.img; convert s.ppm s.dcx; pnmtosgi s.ppm > s.sgi;
        pnmtorast s.ppm > s.ras; pbmtoxbm s.pbm > s.xbm; ppmtoxpm s.ppm > s.xpm; convert s.ppm s.pcd;
        printf '<svg width="9" height="7"/>' > s.svg; } >/dev/null 2>&1 || true)
    find "$dir" -size 0 -delete
  fi
  find "$dir" -maxdepth 1 -type f -size -64k
  find tests/data samples -type f -size -8k
}

# Small disk images of a real image or two, made by the real tools (those installed), each
# behind the byte that makes the disk image target read it as its kind (0 FAT, 1 HFS+, 2
# HFS, 3 a partition map, 4 raw CD sectors, more: by content); the HFS ones cut to their
# first 64 KiB, where the volume header, the catalog and the first files lie.
disk_seeds() {
  local dir=build-fuzz/disk-seeds
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir/t"
    (cd "$dir/t" && export HOME="$PWD" &&
      { mkfs.fat -C fat.img 64 && mcopy -i fat.img ../../../tests/data/g87.gif ::G.GIF &&
          { printf '\000'; cat fat.img; } > ../fat ;
        dd if=/dev/zero of=hfs.img bs=1k count=800 && hformat hfs.img &&
          hcopy -r ../../../tests/data/x8.pcx :X && humount &&
          { printf '\002'; head -c 65536 hfs.img; } > ../hfs ;
        mkdir p && cp ../../../tests/data/g87.gif p/ &&
          xorriso -as mkisofs -quiet -hfsplus -r -o hp.iso p &&
          { printf '\001'; head -c 98304 hp.iso; } > ../hfsplus ;
        truncate -s 96k mbr.img && printf 'label: dos\n64,,6\n' | sfdisk -q mbr.img &&
          dd if=fat.img of=mbr.img bs=512 seek=64 conv=notrunc &&
          { printf '\003'; cat mbr.img; } > ../mbr ; } >/dev/null 2>&1 || true)
    rm -rf "$dir/t"
  fi
  find "$dir" -maxdepth 1 -type f
}

# The largest single allocation that is no finding, in MB. Our code never allocates by a size
# read from the input; liblzma, under libarchive, allocates the dictionary an LZMA stream
# declares (64 MiB for xz -9 or 7z -mx=9, up to 1.5 GiB), and touches of it only as much as
# is decompressed, which our limits bound. So the archive target allows that, and the 1 GB
# limit on memory in use still holds for it.
malloc_limit() {
  case "$1" in
    archive_*) echo 2048 ;;
    *) echo 64 ;;
  esac
}

# The longest input: two header blocks for a probe, a few arguments for the switches, a
# name or two for the texts (every byte of a longer text only slows the run).
max_len() {
  case "$1" in
    probe_* | exact_* | formats_*) echo 8192 ;;
    switches_*) echo 1024 ;;
    archive_*) echo 65536 ;;
    diskimage_*) echo 131072 ;;
    *) echo 512 ;;
  esac
}

rm -rf build-fuzz/logs build-fuzz/findings
mkdir -p build-fuzz/logs build-fuzz/findings
echo "Fuzzing ${#targets[@]} targets for ${per} s each, ${jobs} at a time."

run_one() {
  local target=$1 corpus=build-fuzz/corpus/$1
  mkdir -p "$corpus"
  seeds "$target" | while read -r file; do cp -n -- "$file" "$corpus/${file//\//_}"; done
  # A single allocation above the target's limit, a run above 10 s or 1 GB of memory in use
  # is a finding too.
  local status=0
  "$bin/$target" -max_total_time="$per" -max_len="$(max_len "$target")" -timeout=10 \
    -rss_limit_mb=1024 -malloc_limit_mb="$(malloc_limit "$target")" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$target-" "$corpus" \
    >"build-fuzz/logs/$target.log" 2>&1 || status=$?
  echo "$status" >"build-fuzz/logs/$target.status"
}

running=0
for target in "${targets[@]}"; do
  [ -x "$bin/$target" ] || { echo "No fuzz target $target" >&2; exit 1; }
  ( run_one "$target" ) &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

# The outcome of each target from its log and exit status: its executions, and a finding
# when libFuzzer reported one, left an input behind, failed or did not finish.
failed=0
printf '%-24s %14s  %s\n' target executions result
for target in "${targets[@]}"; do
  log=build-fuzz/logs/$target.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  status=$(cat "build-fuzz/logs/$target.status" 2>/dev/null || echo missing)
  if [ "$status" != 0 ] || [ -z "$runs" ] ||
     grep -qE '^(==[0-9]+== ?ERROR|SUMMARY: )|^check failed|^MatchWildcard gives' "$log" ||
     ls build-fuzz/findings/"$target"-* >/dev/null 2>&1; then
    printf '%-24s %14s  %s\n' "$target" "${runs:-?}" "FINDING (see $log)"
    failed=1
  else
    printf '%-24s %14s  %s\n' "$target" "$runs" ok
  fi
done
if [ "$failed" -ne 0 ]; then
  for log in build-fuzz/logs/*.log; do
    grep -qE 'ERROR|check failed|MatchWildcard gives|SUMMARY' "$log" || continue
    echo "--- $log"
    grep -E -A12 'ERROR|check failed|MatchWildcard gives' "$log" | head -40
  done
  ls -l build-fuzz/findings/
  exit 1
fi
