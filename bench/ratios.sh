#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The walk's and the eviction pass's speed against their peers, side by side in one run,
# each measure repeated in turns with its peer (median and minimum of the ratios):
#
#   --plan over 101,101 items        against du -s of the same folder, on all processors
#                                    and both on two (taskset -c 0,1)      goals 1.00, 1.50
#   one folder of 200,000 files      against the floor walker               goal 1.15
#   a walk of 300,000 files          against the floor walker               goal 1.05
#
# The floor walker (bench/floor_walk.c, built here with cc) is the least a parallel walk
# can do: getdents64 and fstatat relative to each folder, one thread per processor.
# The trees are made once under DIR and reused. On a machine others are using, the
# minimum is the fairer figure; both are printed.
#
#   bench/ratios.sh [--reps N] [--pairs N] [--dir DIR] [--against BIN] [--cold]
#                                     (after ./test.sh or a build in build/)
#
# --against BIN times another build's roomwell (an older one, say) in the same rounds,
# in turn with this one, and prints its --plan ratios below this one's.
# Within a round each pair of commands runs in the opposite order to the round before,
# so that a load that rises or falls over a round weighs on both alike. The walks take
# a tenth of a second, and one pair of them swings by a third on a busy machine: each
# round times --pairs of each walk against the floor (5 unless told), all counted.
# --cold (as root) empties the page, inode and folder caches before every timed
# command and times --plan, du -s and the first walk against the floor's first walk
# from the disk instead; nothing else.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
reps=7
pairs=5
dir=/tmp/roomwell-bench-ratios
against=""
cold=""
while [ $# -gt 0 ]; do
  case "$1" in
    --reps) reps="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    --against) against="$2"; shift 2 ;;
    --pairs) pairs="$2"; shift 2 ;;
    --cold) cold=1; shift ;;
    *) echo "usage: $0 [--reps N] [--pairs N] [--dir DIR] [--against BIN] [--cold]" >&2; exit 2 ;;
  esac
done
for n in "$reps" "$pairs"; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "$0: --reps and --pairs take a number from 1" >&2; exit 2; }
done
drops=/proc/sys/vm/drop_caches
if [ -n "$cold" ] && ! { [ "$(id -u)" = 0 ] && [ -w "$drops" ]; }; then
  echo "$0: --cold empties the system's caches through $drops, which needs root" >&2
  exit 2
fi
bin="$top/build/roomwell"
scan="$top/build/bench/bench_scan"
for b in "$bin" "$scan" ${against:+"$against"}; do
  [ -x "$b" ] || { echo "$0: $b is missing: build first (./test.sh)" >&2; exit 1; }
done
. "$top/bench/timed.sh"
scratch_folder "$dir"
cc -O2 -pthread -o "$dir/floor_walk" "$top/bench/floor_walk.c"
floor="$dir/floor_walk"

home="$("$scan" --cloud "$dir/home" --make)"
cloud="$home/Library/Mobile Documents/com~apple~CloudDocs"
# A home whose iCloud Drive is empty: --plan there is the command's fixed cost (process
# start, set-up, output) without the walks and the decisions.
empty="$dir/empty-home"
mkdir -p "$empty/Library/Mobile Documents/com~apple~CloudDocs"
tree="$("$scan" --dir "$dir" --make)"
wide="$("$scan" --dir "$dir" --wide 200000 --make)"

# Milliseconds of one run of a command, its output thrown away.
elapsed() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))" | awk '{ printf "%.1f", $1 / 1000 }'
}
# Milliseconds of processor time (user and system) of one run, its output thrown away:
# less moved than the elapsed time by others' load on the same processors.
cputime() {
  local TIMEFORMAT='%3U %3S'
  { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.1f", ($1 + $2) * 1000 }'
}
# The second of two walks in one process (the first warms it), in milliseconds.
second() { "$@" | sed -n 2p; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
# Median and minimum of the numbers on standard input.
summary() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%6.2f %6.2f", m, v[1] }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A r t
names="plan plan2 cpu2 walks2 decide2 fixed2 wide walk oplan oplan2 ocpu2 ofixed2"
for n in $names; do r[$n]=""; done
for k in planT duT plan2T du2T wideT wideF walkT walkF; do t[$k]=""; done

# The timed commands, each printing its milliseconds.
plan() { HOME="$home" elapsed "$bin" --plan; }
plan2() { HOME="$home" elapsed taskset -c 0,1 "$bin" --plan; }
cpu2() { HOME="$home" cputime taskset -c 0,1 "$bin" --plan; }
oldPlan() { HOME="$home" elapsed "$against" --plan; }
oldPlan2() { HOME="$home" elapsed taskset -c 0,1 "$against" --plan; }
oldCpu2() { HOME="$home" cputime taskset -c 0,1 "$against" --plan; }
du1() { elapsed du -s "$cloud"; }
du2() { elapsed taskset -c 0,1 du -s "$cloud"; }
duCpu2() { cputime taskset -c 0,1 du -s "$cloud"; }
wideWalk() { second "$scan" --times 2 --path "$wide"; }
wideFloor() { second "$floor" "$wide" 2; }
treeWalk() { second "$scan" --times 2 --path "$tree"; }
treeFloor() { second "$floor" "$tree" 2; }
# Prints "a b", the outputs of a and b (each a command of the words given, no more),
# run in this round's order: a first in odd rounds, b first in even ones.
inTurn() {
  local a b
  if ((i % 2)); then
    a=$($1)
    b=$($2)
  else
    b=$($2)
    a=$($1)
  fi
  echo "$a $b"
}
med() { tr ' ' '\n' <<<"${t[$1]}" | grep . | median; }
line() { # label goal ratios detail
  printf "%-44s %5s %s   %s\n" "$1" "$2" "$(tr ' ' '\n' <<<"$3" | grep . | summary)" "$4"
}

if [ -n "$cold" ]; then
  # Every command starts from the disk: dirty pages written, then the page cache and the
  # inode and folder caches emptied.
  cool() { sync && echo 3 >"$drops"; }
  coldly() { cool && "$@"; }
  coldWalk() { cool && "$scan" --times 1 --path "$tree"; }
  coldFloor() { cool && "$floor" "$tree" 1; }
  echo "bench/ratios.sh --cold: $reps rounds, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  for ((i = 1; i <= reps; i++)); do
    read -r p d < <(inTurn "coldly plan" "coldly du1")
    read -r p2 d2 < <(inTurn "coldly plan2" "coldly du2")
    read -r ts tf < <(inTurn coldWalk coldFloor)
    r[plan]+="$(ratio "$p" "$d") "
    r[plan2]+="$(ratio "$p2" "$d2") "
    r[walk]+="$(ratio "$ts" "$tf") "
    t[planT]+="$p "; t[duT]+="$d "; t[plan2T]+="$p2 "; t[du2T]+="$d2 "
    t[walkT]+="$ts "; t[walkF]+="$tf "
    if [ -n "$against" ]; then
      read -r op od < <(inTurn "coldly oldPlan" "coldly du1")
      read -r op2 od2 < <(inTurn "coldly oldPlan2" "coldly du2")
      r[oplan]+="$(ratio "$op" "$od") "
      r[oplan2]+="$(ratio "$op2" "$od2") "
    fi
    echo "  round $i: plan $p / du $d ms, on 2: $p2 / $d2 ms; walk $ts / $tf ms" >&2
  done
  printf "%-44s %5s %6s %6s   %s\n" "measure, from the disk (ratio to its peer)" "goal" "median" "min" "median times"
  line "--plan over 101,101 items / du -s" 1.00 "${r[plan]}" \
    "plan $(med planT) ms, du -s $(med duT) ms"
  line "--plan on 2 processors / du -s on 2" 1.50 "${r[plan2]}" \
    "plan $(med plan2T) ms, du -s $(med du2T) ms"
  if [ -n "$against" ]; then
    echo "--against $against:"
    line "  its --plan / du -s" 1.00 "${r[oplan]}" ""
    line "  its --plan on 2 processors / du -s on 2" 1.50 "${r[oplan2]}" ""
  fi
  line "first walk of 300,000 files / floor walker's" "" "${r[walk]}" \
    "walk $(med walkT) ms, floor $(med walkF) ms"
  exit 0
fi

du -s "$cloud" "$tree" "$wide" >/dev/null # warm the cache
echo "bench/ratios.sh: $reps rounds, $pairs pairs of walks each, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for ((i = 1; i <= reps; i++)); do
  read -r p d < <(inTurn plan du1)
  read -r p2 d2 < <(inTurn plan2 du2)
  read -r u2 v2 < <(inTurn cpu2 duCpu2)
  w2=$(second taskset -c 0,1 "$scan" --times 2 --path "$cloud")
  c2=$(second taskset -c 0,1 "$scan" --times 2 --path "$cloud" --decide)
  e2=$(HOME="$empty" elapsed taskset -c 0,1 "$bin" --plan)
  if [ -n "$against" ]; then
    read -r op od < <(inTurn oldPlan du1)
    read -r op2 od2 < <(inTurn oldPlan2 du2)
    read -r ou2 ov2 < <(inTurn oldCpu2 duCpu2)
    r[oplan]+="$(ratio "$op" "$od") "
    r[oplan2]+="$(ratio "$op2" "$od2") "
    r[ocpu2]+="$(ratio "$ou2" "$ov2") "
    oe2=$(HOME="$empty" elapsed taskset -c 0,1 "$against" --plan)
    r[ofixed2]+="$(ratio "$oe2" "$od2") "
  fi
  for ((k = 1; k <= pairs; k++)); do
    read -r ws wf < <(inTurn wideWalk wideFloor)
    read -r ts tf < <(inTurn treeWalk treeFloor)
    r[wide]+="$(ratio "$ws" "$wf") "
    r[walk]+="$(ratio "$ts" "$tf") "
    t[wideT]+="$ws "; t[wideF]+="$wf "; t[walkT]+="$ts "; t[walkF]+="$tf "
  done
  r[plan]+="$(ratio "$p" "$d") "
  r[plan2]+="$(ratio "$p2" "$d2") "
  r[cpu2]+="$(ratio "$u2" "$v2") "
  r[walks2]+="$(ratio "$(awk -v w="$w2" 'BEGIN { print 2 * w }')" "$d2") "
  r[decide2]+="$(ratio "$c2" "$d2") "
  r[fixed2]+="$(ratio "$e2" "$d2") "
  t[planT]+="$p "; t[duT]+="$d "; t[plan2T]+="$p2 "; t[du2T]+="$d2 "
  echo "  round $i: plan $p / du $d ms, on 2: $p2 / $d2 ms; last pair: wide $ws / $wf ms; walk $ts / $tf ms" >&2
done
printf "%-44s %5s %6s %6s   %s\n" "measure (ratio to its peer)" "goal" "median" "min" "median times"
line "--plan over 101,101 items / du -s" 1.00 "${r[plan]}" \
  "plan $(med planT) ms, du -s $(med duT) ms"
line "--plan on 2 processors / du -s on 2" 1.50 "${r[plan2]}" \
  "plan $(med plan2T) ms, du -s $(med du2T) ms"
line "  (its processor time / du's, on 2)" "" "${r[cpu2]}" ""
line "  (its two walks alone, for reference)" "" "${r[walks2]}" ""
line "  (its decisions alone, for reference)" "" "${r[decide2]}" ""
line "  (its fixed cost: over an empty folder)" "" "${r[fixed2]}" ""
if [ -n "$against" ]; then
  echo "--against $against:"
  line "  its --plan / du -s" 1.00 "${r[oplan]}" ""
  line "  its --plan on 2 processors / du -s on 2" 1.50 "${r[oplan2]}" ""
  line "  (its processor time / du's, on 2)" "" "${r[ocpu2]}" ""
  line "  (its fixed cost: over an empty folder)" "" "${r[ofixed2]}" ""
fi
line "one folder of 200,000 files / floor walker" 1.15 "${r[wide]}" \
  "walk $(med wideT) ms, floor $(med wideF) ms"
line "walk of 300,000 files / floor walker" 1.05 "${r[walk]}" \
  "walk $(med walkT) ms, floor $(med walkF) ms"

# The walks' processor time and page faults per walk against the floor's, from perf
# stat over 11 walks less 1 (which takes out each program's start-up): less moved by
# others' load than the elapsed times above. Needs perf; skipped without it.
if command -v perf >/dev/null && perf stat -e task-clock true >/dev/null 2>&1; then
  # "task-clock-ms page-faults" of one run, from perf's CSV output.
  counted() {
    perf stat -x, -e task-clock,page-faults "$@" 2>&1 >/dev/null |
      awk -F, '$3 ~ /^task-clock/ { t = $1 } $3 ~ /^page-faults/ { f = $1 } END { print t, f }'
  }
  # Per walk of 10, as "task-clock-ms page-faults": counted(11 walks) - counted(1 walk).
  perWalk() { # command-with-1-walk... -- command-with-11-walks...
    local one=() many=()
    while [ "$1" != -- ]; do one+=("$1"); shift; done
    shift
    many=("$@")
    paste -d' ' <(counted "${one[@]}") <(counted "${many[@]}") |
      awk '{ printf "%.1f %.0f\n", ($3 - $1) / 10, ($4 - $2) / 10 }'
  }
  printf "\n%-44s %20s %20s   (load %s)\n" "per walk, perf stat over 10 walks" \
    "task-clock ms" "page faults" "$(cut -d' ' -f1-3 /proc/loadavg)"
  for m in "walk of 300,000 files:$tree" "one folder of 200,000 files:$wide"; do
    label="${m%%:*}" path="${m#*:}"
    read -r st sf < <(perWalk "$scan" --times 1 --path "$path" -- "$scan" --times 11 --path "$path")
    read -r ft ff < <(perWalk "$floor" "$path" 1 -- "$floor" "$path" 11)
    printf "%-44s %8s / %-9s %8s / %-9s  walk / floor\n" "$label" "$st" "$ft" "$sf" "$ff"
  done
fi
