#!/usr/bin/env bash
# Measures the catalogue inside archives, warm cache:
#   bench/archive_run.sh [FILES]   (default 10000 GIF, PCX and BMP files from the generator)
# 1. qel --json --archives over one archive of the files (deflated ZIP, stored ZIP, tar,
#    tar.gz, 7z, ISO 9660) and one disk image of them (FAT32, an ISO 9660/HFS+ hybrid whose
#    Mac side is read too, and that hybrid's HFS+ volume alone, cut out by its partition map) against qel --json --recursive over the same files unpacked in a
#    directory, with --jobs=1 and with the default workers, best of REPEAT runs each, taking
#    turns. The members of a ZIP, tar or ISO 9660 file are read by the workers, so the ratios
#    the archive path promises (stored ZIP, tar and ISO 9660 at most 1.5 times, deflated ZIP at
#    most 2.5 times) and the disk images' (at most 1.5 times) are checked against the unpacked
#    files read by the default workers; a solid archive (tar.gz, 7z) is one stream, read on one
#    thread, and only shown;
# 2. peak memory over a stored ZIP of 100 members and one of 100,000 members.
# Environment: BUILD (default build-bench), WORK (default $TMPDIR/qel-archive-bench),
# REPEAT (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${BUILD:-build-bench}")
work=$(realpath -m "${WORK:-${TMPDIR:-/tmp}/qel-archive-bench}")
repeat=${REPEAT:-5}
files=${1:-10000}
qel=$build/qel
gen=$build/bench/qel_gen
for program in "$qel" "$gen"; do
  [ -x "$program" ] || { echo "missing $program: cmake --preset bench && cmake --build --preset bench" >&2; exit 1; }
done
for tool in zip tar 7z genisoimage xorriso mkfs.fat mcopy mmls bc /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "needs $tool" >&2; exit 1; }
done
mkdir -p "$work"

# FILES generated GIF, PCX and BMP files in $work/files-N/pics, and the archives of them.
set_up() {
  local dir=$work/files-$files
  if [ ! -f "$dir.done" ]; then
    rm -rf "$dir"
    mkdir -p "$dir/pics"
    # The generator makes the eight types in turn: 3 of every 8 are GIF, BMP or PCX.
    "$gen" "$dir/all" $(((files * 8 + 2) / 3 + 8)) > /dev/null
    find "$dir/all" -maxdepth 1 -type f \( -name '*.GIF' -o -name '*.PCX' -o -name '*.BMP' \) |
      sort | head -n "$files" | xargs -I{} ln {} "$dir/pics/"
    rm -rf "$dir/all"
    (cd "$dir" &&
      zip -q -r deflated.zip pics &&
      zip -q -0 -r stored.zip pics &&
      tar cf stored.tar pics &&
      tar czf deflated.tar.gz pics &&
      7z a -bd -mx=5 lzma.7z pics > /dev/null &&
      genisoimage -quiet -R -J -o disc.iso pics)
    touch "$dir.done"
  fi
  if [ ! -f "$dir/fat.img" ]; then
    # Twice the files' size and 64 MiB more, in 4 KiB clusters.
    local kib=$(($(du -sk "$dir/pics" | cut -f1) * 2 + 65536))
    (cd "$dir" && mkfs.fat -C -F 32 -s 8 fat.tmp "$kib" > /dev/null && mcopy -s -i fat.tmp pics :: &&
      xorriso -as mkisofs -quiet -hfsplus -r -o hfsplus.iso pics 2> /dev/null && mv fat.tmp fat.img)
  fi
  if [ ! -f "$dir/hfsplus.hfs" ]; then
    local start length
    read -r start length < <(mmls "$dir/hfsplus.iso" | awk '/Apple_HFS/ {print $3 + 0, $5 + 0; exit}')
    dd if="$dir/hfsplus.iso" of="$dir/hfs.tmp" bs=512 skip="$start" count="$length" status=none
    mv "$dir/hfs.tmp" "$dir/hfsplus.hfs"
  fi
  echo "$dir"
}

# A stored ZIP of N members: the first 100 files again and again, under N names.
many() {
  local zip=$work/many-$1.zip
  if [ ! -f "$zip" ]; then
    local dir=$work/many-$1
    rm -rf "$dir"
    mkdir -p "$dir"
    local sources=("$data"/pics/*)
    for ((i = 0; i < $1; i++)); do
      [ $((i % 1000)) -eq 0 ] && mkdir -p "$dir/d$((i / 1000))"
      ln "${sources[$((i % 100))]}" "$dir/d$((i / 1000))/m$i.${sources[$((i % 100))]##*.}"
    done
    (cd "$dir" && zip -q -0 -r "$zip" .)
    rm -rf "$dir"
  fi
  echo "$zip"
}

data=$(set_up)
count=$(find "$data/pics" -type f | wc -l)
cat "$data"/pics/* "$data"/*.zip "$data"/*.tar "$data"/*.gz "$data"/*.7z "$data"/*.iso \
  "$data"/*.img "$data"/*.hfs > /dev/null

# Best wall time of REPEAT runs of each command, taking turns; $1 is the label of the
# reference, the others are compared with it.
declare -A best
run_once() {  # prints the elapsed seconds of one run of "$@"
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
labels=(unpacked unpacked-1 deflated.zip stored.zip stored.tar deflated.tar.gz lzma.7z disc.iso
  fat.img hfsplus.hfs hfsplus.iso)
command_of() {
  if [ "$1" = unpacked ]; then
    echo "$qel --json --recursive $data/pics"
  elif [ "$1" = unpacked-1 ]; then
    echo "$qel --jobs=1 --json --recursive $data/pics"
  else
    echo "$qel --json --archives $data/$1"
  fi
}
for label in "${labels[@]}"; do best[$label]=999999; done
for ((r = 0; r < repeat; r++)); do
  for label in "${labels[@]}"; do
    # shellcheck disable=SC2046
    t=$(run_once $(command_of "$label"))
    if (($(echo "$t < ${best[$label]}" | bc -l))); then best[$label]=$t; fi
  done
done

echo "catalogue of $count GIF, PCX and BMP files, best of $repeat runs, warm cache:"
echo "(unpacked-1: the unpacked files with --jobs=1; ratio: to unpacked-1, and to unpacked; $(nproc) CPUs)"
printf '%-18s %10s %12s %8s %8s\n' source seconds "files/s" ratio default
fail=0
for label in "${labels[@]}"; do
  ratio=$(echo "${best[$label]} / ${best[unpacked-1]}" | bc -l)
  printf '%-18s %10.3f %12.0f %8.2f %8.2f\n' "$label" "${best[$label]}" \
    "$(echo "$count / ${best[$label]}" | bc -l)" "$ratio" \
    "$(echo "${best[$label]} / ${best[unpacked]}" | bc -l)"
  limit=""
  case $label in
    deflated.zip) limit=2.5 ;;
    stored.zip | stored.tar | disc.iso) limit=1.5 ;;
  esac
  if [ -n "$limit" ] &&
    (($(echo "${best[$label]} / ${best[unpacked]} > $limit" | bc -l))); then
    echo "  $label costs more than $limit times the unpacked files read by the default workers" >&2
    fail=1
  fi
  case $label in
    fat.img | hfsplus.hfs | hfsplus.iso)
      if (($(echo "${best[$label]} / ${best[unpacked]} > 1.5" | bc -l))); then
        echo "  $label costs more than 1.5 times the unpacked files read by the default workers" >&2
        fail=1
      fi
      ;;
  esac
done
ls -l "$data"/*.zip "$data"/*.tar "$data"/*.gz "$data"/*.7z "$data"/*.iso "$data"/*.img "$data"/*.hfs | awk '{print "  " $NF ": " $5 " bytes"}'

echo "peak memory (maximum resident set, KiB) of qel --json --archives over a stored ZIP of:"
for n in 100 100000; do
  zip=$(many $n)
  rss=$(/usr/bin/time -f %M "$qel" --json --archives "$zip" 2>&1 > /dev/null | tail -1)
  lines=$("$qel" --json --archives "$zip" | wc -l)
  printf '  %7d members: %8d KiB (%d records)\n' "$n" "$rss" "$lines"
  eval "rss$n=$rss"
done
growth=$(echo "($rss100000 - $rss100) * 100 / $rss100" | bc -l)
printf '  growth: %.1f %%\n' "$growth"
if (($(echo "$growth > 10" | bc -l))); then
  echo "  peak memory grows by more than 10 %" >&2
  fail=1
fi
exit $fail
