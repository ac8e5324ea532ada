#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The departure watcher's benchmark: its start-up against floors built here, and a
# burst of deletions; prints its figures.
#
#   bench/watch.sh [--reps N] [--dir DIR] [--against BIN] [folders=20000] [burst=100000]
#                  [deleters=4] [files=15 per folder]
#
# Start-up over two trees of folders (100 folders of folders/100 folders each), one
# empty, one with files, each measured in rounds: the watcher's start in a process of
# its own (bench_watch --start), then the floors of bench/floor_watch.c, built here
# with cc, each a process of its own with one start too: list every folder with
# getdents64 relative to its parent's descriptor and put one watch on each, on one
# inotify descriptor,
#   floor          the least a start can do: in every round the faster of two runs,
#                  one on 8 threads and one on every usable processor, so that the
#                  floor is at its best thread count whichever that is here (the goal:
#                  1.3x)
#   serial floor   the same on one thread
#   floor+handles  and a file handle asked for every entry, as the watcher does for
#                  each entry's identifier, on as many threads as the watcher takes
#                  for these trees (every usable processor: the folders of both hold
#                  8 entries or more on average, counting the upper folders' 200
#                  subfolders each): what is left beyond it is the watcher's own work.
# Each ratio is taken within a round; their median and minimum are printed. On a
# machine others are using, the minimum is the fairer figure. With --against BIN,
# another build's bench_watch (main's, say) starts in the same rounds, after ours,
# and its figures are printed beside them (before_*).
#
# The system's inotify limits bound it: a watch per folder (fs.inotify.max_user_watches)
# and the events queued before the reader takes them (fs.inotify.max_queued_events).
# Run as root, it raises both for the run when they are too small, and puts them back.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
reps=7
dir=/tmp/roomwell-bench-watch
against=""
while [ $# -gt 0 ]; do
  case "$1" in
    --reps) reps="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    --against) against="$2"; shift 2 ;;
    *) break ;;
  esac
done
folders="${1:-20000}"
burst="${2:-100000}"
deleters="${3:-4}"
files="${4:-0}"

"$top/scripts/setup.sh"
cmake --build "$top/build" --target bench_watch >&2
bench="$top/build/bench/bench_watch"
if [ -n "$against" ] && [ ! -x "$against" ]; then
  echo "watch.sh: $against is not an executable" >&2
  exit 2
fi

restore=()
raise() { # name minimum
  local now
  now="$(sysctl -n "$1")"
  if [ "$now" -lt "$2" ] && [ "$(id -u)" -eq 0 ]; then
    if sysctl -q -w "$1=$2" 2>/dev/null; then
      restore+=("$1=$now")
      echo "watch.sh: $1 raised from $now to $2 for the run" >&2
    else
      echo "watch.sh: could not raise $1 (now $now)" >&2
    fi
  fi
}
raise fs.inotify.max_user_watches $((2 * folders + 20000))
raise fs.inotify.max_queued_events $((burst + 10000))
trap 'for r in "${restore[@]}"; do sysctl -q -w "$r"; done' EXIT
echo "limits max_user_watches=$(sysctl -n fs.inotify.max_user_watches) max_queued_events=$(sysctl -n fs.inotify.max_queued_events)"

# The trees are made once for these sizes and reused, in the benchmarks' own folder.
. "$top/bench/timed.sh"
scratch_folder "$dir"
stamp="$dir/trees-$folders-$files"
if [ ! -f "$stamp" ]; then
  "$bench" --make "$dir" "$folders" "$burst" "$deleters" "$files" >"$stamp.new"
  mv "$stamp.new" "$stamp"
fi
made="$(cat "$stamp")"
cc -O2 -pthread -o "$dir/floor_watch" "$top/bench/floor_watch.c"
floor="$dir/floor_watch"
echo "start trees: $made; $reps rounds; $(nproc) processors; load $(cut -d' ' -f1-3 /proc/loadavg)"

# Median and minimum of the numbers on standard input.
summary() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "median %.3f min %.3f", m, v[1] }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

all=$(nproc)
ms() { awk -v s="$1" 'BEGIN { printf "%.3f", s * 1000 }'; }
least() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a < b ? a : b }'; }
# Prints NAME and the median and minimum of the values after it.
line() {
  local name="$1"
  shift
  echo "$name $(printf '%s\n' "$@" | summary)"
}
for tree in folders files; do
  root="$dir/$tree"
  # The watcher's threads for these trees: see platform/watch_listing.cpp.
  own=$(((all < 8 ? all : 8) + 1))
  if [ "$all" -gt "$own" ]; then own="$all"; fi
  "$floor" "$root" 1 >/dev/null # warms the caches
  "$bench" --start "$root" >/dev/null
  starts=() mems=() floors=() f8s=() fns=() serials=() handles=() r=() rs=() rh=()
  befores=() rb=() rbh=() gain=()
  for ((i = 1; i <= reps; i++)); do
    read -r s m < <("$bench" --start "$root")
    s=$(ms "$s")
    f8=$("$floor" "$root" 1 8)
    fn=$("$floor" "$root" 1 "$all")
    f=$(least "$f8" "$fn")
    f1=$("$floor" "$root" 1 1)
    fh=$("$floor" "$root" 1 "$own" handles)
    starts+=("$s") mems+=("$m") floors+=("$f") f8s+=("$f8") fns+=("$fn") serials+=("$f1")
    handles+=("$fh")
    r+=("$(ratio "$s" "$f")") rs+=("$(ratio "$s" "$f1")") rh+=("$(ratio "$s" "$fh")")
    if [ -n "$against" ]; then
      read -r b _ < <("$against" --start "$root")
      b=$(ms "$b")
      befores+=("$b") rb+=("$(ratio "$b" "$f")") rbh+=("$(ratio "$b" "$fh")")
      gain+=("$(ratio "$s" "$b")")
    fi
  done
  n=$(echo "$made" | awk '{ print $1 }')
  line "${tree}_start_ms" "${starts[@]}"
  line "${tree}_floor_ms" "${floors[@]}"
  line "${tree}_floor_8_threads_ms" "${f8s[@]}"
  line "${tree}_floor_${all}_threads_ms" "${fns[@]}"
  line "${tree}_serial_floor_ms" "${serials[@]}"
  line "${tree}_floor_handles_${own}_threads_ms" "${handles[@]}"
  echo "${tree}_start_vs_floor $(printf '%s\n' "${r[@]}" | summary) (goal 1.3)"
  line "${tree}_start_vs_serial_floor" "${rs[@]}"
  line "${tree}_start_vs_floor_handles" "${rh[@]}"
  echo "${tree}_memory_per_folder_bytes $(printf '%s\n' "${mems[@]}" | awk -v n="$n" '{ print $1 / n }' | summary)"
  if [ -n "$against" ]; then
    line "before_${tree}_start_ms" "${befores[@]}"
    line "before_${tree}_start_vs_floor" "${rb[@]}"
    line "before_${tree}_start_vs_floor_handles" "${rbh[@]}"
    line "${tree}_start_vs_before" "${gain[@]}"
  fi
done
echo "load after the start-ups $(cut -d' ' -f1-3 /proc/loadavg)"
"$bench" "$folders" "$burst" "$deleters" "$files"
