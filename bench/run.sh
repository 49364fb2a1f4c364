#!/usr/bin/env bash
# Runs QEL's listing run of all eight types (with its default workers and with --jobs=1), the
# floors (one thread with eight passes and with one, and the parallel floor) and the installed
# peers over the same directories, warm and cold cache, and a directory of a million files;
# prints files per second, peak memory and ratios.
#   bench/run.sh [DIR | N]      (default: a generated directory of 100000 files)
# Environment: BUILD (default build-bench), WORK (where directories are generated, default
# $TMPDIR/qel-bench), SUBSET (files a slow peer reads, default 5000), REPEAT (best of how
# many runs for QEL and the floor, default 5), COLD_REPEAT (the same for cold runs, default 3),
# MILLION (files of the big directory, default 1000000; 0 leaves it out), PEERS (0 leaves the
# peers and the later sections out), PYTHON (an interpreter with Pillow).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${BUILD:-build-bench}")
work=$(realpath -m "${WORK:-${TMPDIR:-/tmp}/qel-bench}")
subset=${SUBSET:-5000}
repeat=${REPEAT:-5}
coldRepeat=${COLD_REPEAT:-3}
million=${MILLION:-1000000}
peers=${PEERS:-1}
# QEL's default number of workers: the CPUs this process may use, at least 8.
jobs=$(nproc)
if ((jobs < 8)); then jobs=8; fi
python=${PYTHON:-}
qel=$build/qel
gen=$build/bench/qel_gen
floor=$build/bench/qel_floor
for program in "$qel" "$gen" "$floor"; do
  [ -x "$program" ] || { echo "missing $program: cmake --preset bench && cmake --build --preset bench" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }
mkdir -p "$work"

# A generated directory, made once and reused: $1 files, optional --large MB.
generated() {
  local dir=$work/small-$1
  [ $# -gt 1 ] && dir=$work/large-$1-$3mb
  if [ ! -f "$dir.done" ]; then
    rm -rf "$dir"
    "$gen" "$dir" "$@" && touch "$dir.done"
  fi
  echo "$dir"
}

arg=${1:-100000}
if [ -d "$arg" ]; then
  main=$(realpath "$arg")
else
  main=$(generated "$arg")
fi
count=$(find "$main" -maxdepth 1 -type f | wc -l)
large=$(generated 2000 --large 5)
small2000=$(generated 2000)
small1000=$(generated 1000)
small10000=$(generated 10000)

# Warm cache: every byte of the main directory, the headers and tails of the large one.
echo "warming the cache ($count files in $main) ..."
find "$main" -maxdepth 1 -type f -print0 | xargs -0 cat > /dev/null
scratch=$(mktemp -d "$work/run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
for dir in "$large" "$small2000" "$small1000" "$small10000"; do
  (cd "$scratch" && "$floor" "$dir" > /dev/null)
done

lists=(-tT.LST -gG.LST -bB.LST -xX.LST -jJ.LST -iI.LST -cC.LST -fF.LST -lL.LOG)
seconds=0 rss=0

# Runs a command once in a fresh scratch directory (no list file exists, so QEL asks no
# question), stdin from /dev/null, stdout to /dev/null; sets seconds and rss (KiB).
run_once() {
  local here
  here=$(mktemp -d "$scratch/r.XXXXXX")
  local start end
  start=$(date +%s.%N)
  local status=0
  (cd "$here" && /usr/bin/time -f %M -o "$scratch/rss" "$@" < /dev/null > /dev/null 2> "$scratch/err") ||
    status=$?
  end=$(date +%s.%N)
  if ((status != 0)); then
    echo "  note: $1 ended with status $status; last message: $(grep -v '^Command exited' "$scratch/err" | tail -1)" >&2
  fi
  seconds=$(echo "$end - $start - $overhead" | bc -l)
  rss=$(tail -1 "$scratch/rss")
  rm -rf "$here"
}

# The best of $repeat runs; the peak memory of the best run.
run_best() {
  local best=999999 bestRss=0 i
  for ((i = 0; i < repeat; i++)); do
    run_once "$@"
    if (($(echo "$seconds < $best" | bc -l))); then best=$seconds bestRss=$rss; fi
  done
  seconds=$best rss=$bestRss
}

# The cost of starting a measured command (mktemp, time, fork, exec), taken off every time.
overhead=0
run_once true
best=$seconds
for i in 1 2 3 4 5 6 7 8 9; do
  run_once true
  if (($(echo "$seconds < $best" | bc -l))); then best=$seconds; fi
done
overhead=$best
rows=()
# A table row: tool, files, seconds, then the ratio text.
row() {
  local perFile
  perFile=$(echo "$3 * 1000000 / $2" | bc -l)
  rows+=("$(printf '%-26s %8d %9.3f %10.0f %9.2f %8.1f  %s' "$1" "$2" "$3" \
    "$(echo "$2 / $3" | bc -l)" "$perFile" "$(echo "$rss / 1024" | bc -l)" "$4")")
}
us() { echo "$1 * 1000000 / $2" | bc -l; }

# The programs of the main table, in the order they take turns; rows and targets below.
names=("qel (default, $jobs workers)" "qel --jobs=1" "qel_floor (8 passes)" "qel_floor --passes=1"
  "qel_floor --threads=$jobs")
commands=("$qel $main ${lists[*]}" "$qel --jobs=1 $main ${lists[*]}" "$floor $main"
  "$floor $main --passes=1" "$floor $main --threads=$jobs")

# Each program once a turn, so that a load that comes and goes meets all alike; the best of
# the turns, and the peak memory of that best run. $1: turns, $2: "cold" to evict first.
declare -a best bestRss
measure_turns() {
  local turns=$1 cold=${2:-} i turn
  for ((i = 0; i < ${#commands[@]}; i++)); do best[i]=999999 bestRss[i]=0; done
  for ((turn = 0; turn < turns; turn++)); do
    for ((i = 0; i < ${#commands[@]}; i++)); do
      [ -n "$cold" ] && evict "$main"
      # shellcheck disable=SC2086
      run_once ${commands[i]}
      if (($(echo "$seconds < ${best[i]}" | bc -l))); then best[i]=$seconds bestRss[i]=$rss; fi
    done
  done
}

# Cold cache: the page cache, dentries and inodes dropped where this process may, else the
# directory's and its files' cached pages evicted (posix_fadvise DONTNEED; names and inodes
# stay cached). cacheMode says which was used.
cacheMode=""
evict() {
  sync
  if [ -w /proc/sys/vm/drop_caches ] && echo 3 > /proc/sys/vm/drop_caches 2> /dev/null; then
    cacheMode="drop_caches (page cache, dentries and inodes)"
  else
    "$gen" --evict "$1" > /dev/null
    cacheMode="posix_fadvise DONTNEED of the directory and every file (dentries and inodes stay cached)"
  fi
}

ratio() { echo "$1 / $2" | bc -l; }

# The main table, warm and then cold; the targets as ratios of times over the same files.
print_table() {
  local label=$1 i
  echo
  echo "$label, $count files, $(nproc) CPUs, $jobs workers, load average $(cut -d' ' -f1-3 /proc/loadavg):"
  printf '  %-30s %9s %10s %9s %8s\n' program seconds files/s us/file "RSS MB"
  for ((i = 0; i < ${#commands[@]}; i++)); do
    printf '  %-30s %9.3f %10.0f %9.2f %8.1f\n' "${names[i]}" "${best[i]}" \
      "$(echo "$count / ${best[i]}" | bc -l)" "$(us "${best[i]}" "$count")" \
      "$(echo "${bestRss[i]} / 1024" | bc -l)"
  done
}

echo "QEL and the floors over $count files, warm cache (best of $repeat, taking turns) ..."
measure_turns "$repeat"
print_table "Warm cache"
warm=("${best[@]}") warmRss=("${bestRss[@]}")
qelSeconds=${best[0]} qelRss=${bestRss[0]}
qelUs=$(us "$qelSeconds" "$count")
printf '  eight-pass floor / qel: %.2f (target: at least 5 on 8 or more CPUs, 1.5 on 2)\n' \
  "$(ratio "${warm[2]}" "${warm[0]}")"
printf '  qel / parallel floor: %.2f (target: at most 1.5)\n' "$(ratio "${warm[0]}" "${warm[4]}")"
printf '  qel --jobs=1 / one-pass floor: %.2f (target: at most 1.1)\n' \
  "$(ratio "${warm[1]}" "${warm[3]}")"

echo
echo "The same, cold cache (best of $coldRepeat) ..."
measure_turns "$coldRepeat" cold
print_table "Cold cache"
echo "  cache emptied by $cacheMode"
printf '  qel --jobs=1 / qel: %.2f (target: at least 4)\n' "$(ratio "${best[1]}" "${best[0]}")"
printf '  qel / parallel floor: %.2f\n' "$(ratio "${best[0]}" "${best[4]}")"
"$gen" --evict "$main" > /dev/null  # the cache warm again for what follows
find "$main" -maxdepth 1 -type f -print0 | xargs -0 cat > /dev/null

if ((million > 0)); then
  big=$(generated "$million")
  echo
  echo "One directory of $million files, warm cache (best of 3) ..."
  find "$big" -maxdepth 1 -type f -print0 | xargs -0 cat > /dev/null
  saved=$repeat
  repeat=3
  run_best "$qel" "$big" "${lists[@]}"
  repeat=$saved
  bigUs=$(us "$seconds" "$million")
  printf '  qel: %.3f s, %.2f us/file (%.2f at %d files: ratio %.3f, target at most 1.3)\n' \
    "$seconds" "$bigUs" "$qelUs" "$count" "$(ratio "$bigUs" "$qelUs")"
  printf '  peak memory %.1f MB (%.1f MB at %d files: ratio %.3f, target at most 1.1, under 8 MB)\n' \
    "$(echo "$rss / 1024" | bc -l)" "$(echo "$qelRss / 1024" | bc -l)" "$count" \
    "$(ratio "$rss" "$qelRss")"
  run_best "$floor" "$big" --threads="$jobs"
  printf '  parallel floor: %.3f s, %.2f us/file\n' "$seconds" "$(us "$seconds" "$million")"
fi

if [ "$peers" = 0 ]; then exit 0; fi
rss=$qelRss
row "qel (8 types)" "$count" "$qelSeconds" ""
rss=${warmRss[2]}
row "qel_floor (8 passes)" "$count" "${warm[2]}" ""

# The subset the peers read: the first files by name, which cover all eight types evenly.
find "$main" -maxdepth 1 -type f | sort | sed -n "1,${subset}p" > "$scratch/subset.txt"
peerCount=$(wc -l < "$scratch/subset.txt")
peer() {  # name, then the command over the subset list
  local name=$1
  shift
  echo "peer: $name over $peerCount files ..."
  run_once "$@"
  local peerUs
  peerUs=$(us "$seconds" "$peerCount")
  row "$name" "$peerCount" "$seconds" "$(printf 'peer/QEL %.1f' "$(echo "$peerUs / $qelUs" | bc -l)")"
}
if command -v identify > /dev/null; then
  peer "identify -ping" xargs -a "$scratch/subset.txt" -d '\n' identify -ping
fi
if command -v exiftool > /dev/null; then
  peer "exiftool -fast2 -ImageSize" exiftool -fast2 -ImageSize -@ "$scratch/subset.txt"
fi
if command -v file > /dev/null; then
  peer "file" file -f "$scratch/subset.txt"
fi
if [ -z "$python" ]; then
  for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c "import PIL" 2> /dev/null; then python=$candidate; break; fi
  done
fi
if [ -n "$python" ]; then
  peer "Pillow (pillow_peer.py)" "$python" "$root/bench/pillow_peer.py" "$scratch/subset.txt"
fi
imagesizePython=""
for candidate in "$python" python3 /usr/bin/python3; do
  if [ -n "$candidate" ] && "$candidate" -c "import imagesize" 2> /dev/null; then
    imagesizePython=$candidate
    break
  fi
done
if [ -n "$imagesizePython" ]; then
  peer "python3-imagesize" "$imagesizePython" "$root/bench/pillow_peer.py" --imagesize \
    "$scratch/subset.txt"
fi

echo
echo "Listing of all eight types, warm cache, $(nproc) CPUs, $(date -u +%Y-%m-%d)," \
  "start-up cost of a measured command ($(printf '%.1f' "$(echo "$overhead * 1000" | bc -l)") ms) taken off"
printf '%-26s %8s %9s %10s %9s %8s  %s\n' tool files seconds files/s us/file "RSS MB" ratio
for line in "${rows[@]}"; do echo "$line"; done
if ((peerCount < count)); then
  echo "Peers read the first $peerCount files only; their files/s and us/file hold for any count,"
  echo "and peer/QEL compares time per file."
fi

echo
echo "Peak memory, QEL over 1000 and over $count files:"
run_best "$qel" "$small1000" "${lists[@]}"
printf '  1000 files: %.1f MB   %d files: %.1f MB   ratio %.3f\n' "$(echo "$rss / 1024" | bc -l)" \
  "$count" "$(echo "$qelRss / 1024" | bc -l)" "$(echo "$qelRss / $rss" | bc -l)"

echo
echo "Time per file, 2000 small files against 2000 files of 5 MB (sparse), best of 9:"
smallSeconds=999999 largeSeconds=999999
for ((turn = 0; turn < 9; turn++)); do  # taking turns, as above
  run_once "$qel" "$small2000" "${lists[@]}"
  if (($(echo "$seconds < $smallSeconds" | bc -l))); then smallSeconds=$seconds; fi
  run_once "$qel" "$large" "${lists[@]}"
  if (($(echo "$seconds < $largeSeconds" | bc -l))); then largeSeconds=$seconds; fi
done
smallUs=$(us "$smallSeconds" 2000)
largeUs=$(us "$largeSeconds" 2000)
saved=$repeat
repeat=9
run_best "$floor" "$large"
floorLargeUs=$(us "$seconds" 2000)
repeat=$saved
printf '  qel small: %.2f us/file   qel 5 MB: %.2f us/file   ratio %.3f   (floor 5 MB: %.2f us/file)\n' \
  "$smallUs" "$largeUs" "$(echo "$largeUs / $smallUs" | bc -l)" "$floorLargeUs"

echo
echo "QEL on a pseudo-terminal against a pipe, $count files, best of $repeat:"
command=$(printf '%q ' "$qel" "$main" "${lists[@]}")
if command -v script > /dev/null; then
  pipeSeconds=999999 ptySeconds=999999
  for ((turn = 0; turn < repeat; turn++)); do  # taking turns, as above
    run_once sh -c "$command | cat > /dev/null"
    if (($(echo "$seconds < $pipeSeconds" | bc -l))); then pipeSeconds=$seconds; fi
    run_once script -qfc "$command" /dev/null
    if (($(echo "$seconds < $ptySeconds" | bc -l))); then ptySeconds=$seconds; fi
  done
  seconds=$ptySeconds
  printf '  pipe: %.3f s   terminal: %.3f s   terminal/pipe %.3f\n' "$pipeSeconds" "$seconds" \
    "$(echo "$seconds / $pipeSeconds" | bc -l)"
else
  echo "  script (util-linux) is not installed"
fi

echo
# Instructions of one run under callgrind, 0 when it gave no count.
instructions() {
  local here
  here=$(mktemp -d "$scratch/r.XXXXXX")
  (cd "$here" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" \
    < /dev/null > /dev/null 2> "$scratch/callgrind") || true
  rm -rf "$here"
  local n
  n=$(grep -o 'Collected : [0-9]*' "$scratch/callgrind" | tail -1 | grep -o '[0-9]*$' || true)
  echo "${n:-0}"
}
if command -v valgrind > /dev/null; then
  echo "Instruction count (callgrind) of a listing of 10000 files (small-10000), all eight types:"
  qelCount=$(instructions "$qel" "$small10000" "${lists[@]}")
  floorCount=$(instructions "$floor" "$small10000")
  printf '  qel: %d (%d per file)   qel_floor: %d (%d per file)\n' "$qelCount" \
    "$((qelCount / 10000))" "$floorCount" "$((floorCount / 10000))"
else
  echo "valgrind is not installed: no instruction count"
fi
