#!/usr/bin/env bash
# Measures the catalogue of a whole tree, warm cache:
#   bench/catalog_run.sh [DIRECTORIES [FILES_EACH]]   (default 1000 directories of 100 files)
# 1. JSON Lines of the tree (qel --json --recursive) against the one-thread tree floor and
#    the parallel tree floor with as many threads as QEL's default workers
#    (bench/tree_floor.cpp), best of REPEAT runs each, taking turns; then the same cold, the
#    caches dropped before every run (best of COLD_REPEAT), where /proc/sys/vm/drop_caches
#    may be written;
# 2. peak memory of the JSON Lines run over 1,000 and over 1,000,000 files (the big tree is
#    1,000 directories of hard links to one generated directory of 1,000 files, so it costs
#    directory entries, not disk);
# 3. a first --sqlite run into a fresh database against a second one over the unchanged tree,
#    best of REPEAT each, and the second against the stat-only parallel floor.
# Targets: --json at most 1.3 times the parallel floor, warm and cold; the second --sqlite run
# at most 1.5 times the stat-only floor.
# Environment: BUILD (default build-bench), WORK (default $TMPDIR/qel-catalog-bench),
# REPEAT (default 5), COLD_REPEAT (default 3), BIG (files of the memory run's big tree,
# default 1000000; 0 leaves the memory run out).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${BUILD:-build-bench}")
work=$(realpath -m "${WORK:-${TMPDIR:-/tmp}/qel-catalog-bench}")
repeat=${REPEAT:-5}
coldRepeat=${COLD_REPEAT:-3}
big=${BIG:-1000000}
# QEL's default number of workers: the CPUs this process may use, at least 8.
jobs=$(nproc)
if ((jobs < 8)); then jobs=8; fi
directories=${1:-1000}
each=${2:-100}
qel=$build/qel
gen=$build/bench/qel_gen
floor=$build/bench/qel_tree_floor
for program in "$qel" "$gen" "$floor"; do
  [ -x "$program" ] || { echo "missing $program: cmake --preset bench && cmake --build --preset bench" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }
mkdir -p "$work"

# A tree of $2 directories of $3 generated files each, made once and reused.
tree() {
  local dir=$work/$1
  if [ ! -f "$dir.done" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    for ((i = 0; i < $2; i++)); do "$gen" "$dir/d$i" "$3" > /dev/null; done
    touch "$dir.done"
  fi
  echo "$dir"
}

# A tree of $2 directories, each hard links to one generated directory of 1,000 files.
linked() {
  local dir=$work/$1
  if [ ! -f "$dir.done" ]; then
    rm -rf "$dir" "$dir.source"
    "$gen" "$dir.source" 1000 > /dev/null
    mkdir -p "$dir"
    for ((i = 0; i < $2; i++)); do cp -al "$dir.source" "$dir/d$i"; done
    touch "$dir.done"
  fi
  echo "$dir"
}

# Runs a command with stdout and stderr to /dev/null; sets seconds (wall clock) and kb (peak
# resident set).
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time.txt" "$@" > /dev/null 2> /dev/null
  end=$(date +%s%N)
  seconds=$(awk -v d=$((end - start)) 'BEGIN { printf "%.4f", d / 1e9 }')
  kb=$(cat "$work/time.txt")
}

best() {  # the smaller of two decimal numbers
  awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'
}

main=$(tree "tree-$directories-$each" "$directories" "$each")
files=$(find "$main" -type f | wc -l)
echo "warming the cache ($files files in $main) ..."
find "$main" -type f -print0 | xargs -0 cat > /dev/null
"$floor" "$main" > /dev/null

floorBest="" parallelBest="" statBest="" jsonBest=""
for ((r = 0; r < repeat; r++)); do
  measure "$floor" "$main"
  floorBest=$(best "$seconds" "$floorBest")
  measure "$floor" --threads="$jobs" "$main"
  parallelBest=$(best "$seconds" "$parallelBest")
  measure "$floor" --threads="$jobs" --stat "$main"
  statBest=$(best "$seconds" "$statBest")
  measure "$qel" --json --recursive "$main"
  jsonBest=$(best "$seconds" "$jsonBest")
done
json_kb=$kb

# Cold: the page cache, dentries and inodes dropped before every run.
coldParallel="" coldJson=""
if [ -w /proc/sys/vm/drop_caches ]; then
  for ((r = 0; r < coldRepeat; r++)); do
    sync
    echo 3 > /proc/sys/vm/drop_caches
    measure "$floor" --threads="$jobs" "$main"
    coldParallel=$(best "$seconds" "$coldParallel")
    echo 3 > /proc/sys/vm/drop_caches
    measure "$qel" --json --recursive "$main"
    coldJson=$(best "$seconds" "$coldJson")
  done
  find "$main" -type f -print0 | xargs -0 cat > /dev/null
fi

small=$(tree tree-10-100 10 100)
measure "$qel" --json --recursive "$small"
small_kb=$kb
big_kb=0 big_seconds=0
if ((big > 0)); then
  bigtree=$(linked "linked-$((big / 1000))" $((big / 1000)))
  "$floor" "$bigtree" > /dev/null
  measure "$qel" --json --recursive "$bigtree"
  big_kb=$kb
  big_seconds=$seconds
fi

db=$work/catalog.db
sleep 2  # every file older than the database's racy margin
first="" second=""
for ((r = 0; r < repeat; r++)); do
  rm -f "$db" "$db-wal" "$db-shm"
  measure "$qel" --sqlite="$db" --recursive "$main"
  first=$(best "$seconds" "$first")
  first_kb=$kb
  measure "$qel" --sqlite="$db" --recursive "$main"
  second=$(best "$seconds" "$second")
done

awk -v files="$files" -v floor="$floorBest" -v json="$jsonBest" -v jkb="$json_kb" \
    -v par="$parallelBest" -v stat="$statBest" -v jobs="$jobs" \
    -v cpar="$coldParallel" -v cjson="$coldJson" \
    -v skb="$small_kb" -v bkb="$big_kb" -v big="$big" -v bs="$big_seconds" \
    -v first="$first" -v fkb="$first_kb" -v second="$second" 'BEGIN {
  printf "%d files in %s directories, warm cache, best of %d, %d CPUs\n", files, "'"$directories"'", '"$repeat"', '"$(nproc)"'
  printf "  floor (tree_floor)                %7.3f s  %6.2f us/file\n", floor, floor / files * 1e6
  printf "  parallel floor (--threads=%-2d)     %7.3f s  %6.2f us/file\n", jobs, par, par / files * 1e6
  printf "  stat-only floor (--threads=%-2d)    %7.3f s  %6.2f us/file\n", jobs, stat, stat / files * 1e6
  printf "  qel --json --recursive            %7.3f s  %6.2f us/file  %.2f x the floor, %.2f x the parallel floor (at most 1.3)  %.1f MB\n", json, json / files * 1e6, json / floor, json / par, jkb / 1024
  if (cjson != "")
    printf "cold: parallel floor %.3f s, qel --json %.3f s: %.2f x (at most 1.3)\n", cpar, cjson, cjson / cpar
  else
    print "cold: not measured (/proc/sys/vm/drop_caches cannot be written)"
  if (big > 0)
    printf "peak memory of --json: 1,000 files %.1f MB, %d files %.1f MB (%+.1f %%, %.1f s)\n", skb / 1024, big, bkb / 1024, (bkb - skb) / skb * 100, bs
  printf "--sqlite: first run %.3f s (%.1f MB), second run over the unchanged tree %.3f s: %.1f x faster; %.2f x the stat-only floor (at most 1.5)\n", first, fkb / 1024, second, first / second, second / stat
}'
