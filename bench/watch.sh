#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The departure watcher's benchmark: its start-up against floors built here, and a
# burst of deletions; prints its figures.
#
#   bench/watch.sh [--reps N] [--dir DIR] [folders=20000] [burst=100000] [deleters=4]
#                  [files=15 per folder]
#
# Start-up over two trees of folders (100 folders of folders/100 folders each), one
# empty, one with files, each measured in rounds: the watcher's start in a process of
# its own (bench_watch --start), then the floors of bench/floor_watch.c, built here
# with cc: list every folder with getdents64 relative to its parent's descriptor and
# put one watch on each, on one inotify descriptor,
#   floor          in parallel, one thread per usable processor up to 8, as the
#                  watcher (the goal: 1.3x)
#   serial floor   the same on one thread
#   floor+handles  in parallel, and a file handle asked for every entry, as the
#                  watcher does for each entry's identifier: what is left beyond the
#                  floor is the watcher's own work.
# Each ratio is taken within a round; their median and minimum are printed. On a
# machine others are using, the minimum is the fairer figure.
#
# The system's inotify limits bound it: a watch per folder (fs.inotify.max_user_watches)
# and the events queued before the reader takes them (fs.inotify.max_queued_events).
# Run as root, it raises both for the run when they are too small, and puts them back.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
reps=7
dir=/tmp/roomwell-bench-watch
while [ $# -gt 0 ]; do
  case "$1" in
    --reps) reps="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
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

# The trees are made once for these sizes and reused.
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

for tree in folders files; do
  root="$dir/$tree"
  "$floor" "$root" 1 >/dev/null # warms the caches
  "$bench" --start "$root" >/dev/null
  starts=() mems=() floors=() serials=() handles=() r=() rs=() rh=()
  for ((i = 1; i <= reps; i++)); do
    read -r s m < <("$bench" --start "$root")
    s=$(awk -v s="$s" 'BEGIN { printf "%.3f", s * 1000 }')
    f=$("$floor" "$root" 1)
    f1=$("$floor" "$root" 1 1)
    fh=$("$floor" "$root" 1 0 handles)
    starts+=("$s") mems+=("$m") floors+=("$f") serials+=("$f1") handles+=("$fh")
    r+=("$(ratio "$s" "$f")") rs+=("$(ratio "$s" "$f1")") rh+=("$(ratio "$s" "$fh")")
  done
  n=$(echo "$made" | awk '{ print $1 }')
  echo "${tree}_start_ms $(printf '%s\n' "${starts[@]}" | summary)"
  echo "${tree}_floor_ms $(printf '%s\n' "${floors[@]}" | summary)"
  echo "${tree}_serial_floor_ms $(printf '%s\n' "${serials[@]}" | summary)"
  echo "${tree}_floor_handles_ms $(printf '%s\n' "${handles[@]}" | summary)"
  echo "${tree}_start_vs_floor $(printf '%s\n' "${r[@]}" | summary) (goal 1.3)"
  echo "${tree}_start_vs_serial_floor $(printf '%s\n' "${rs[@]}" | summary)"
  echo "${tree}_start_vs_floor_handles $(printf '%s\n' "${rh[@]}" | summary)"
  echo "${tree}_memory_per_folder_bytes $(printf '%s\n' "${mems[@]}" | awk -v n="$n" '{ print $1 / n }' | summary)"
done
"$bench" "$folders" "$burst" "$deleters" "$files"
