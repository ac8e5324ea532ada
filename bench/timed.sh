# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benchmark scripts, after they set top, bin and reps.
# built_roomwell: builds the program unless ROOMWELL names another build to time.
built_roomwell() {
  if [ -z "${ROOMWELL:-}" ]; then
    [ -x "$bin" ] || "$top/scripts/setup.sh"
    cmake --build "$top/build" --target roomwell >&2
  fi
}

# timed CMD... prints the median wall time in seconds of $reps runs of the command,
# its output thrown away.
timed() {
  local t=()
  for _ in $(seq 1 "$reps"); do
    local s e
    s=$(date +%s.%N)
    "$@" >/dev/null
    e=$(date +%s.%N)
    t+=("$(echo "$e - $s" | bc)")
  done
  printf '%s\n' "${t[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# scratch_folder DIR: makes DIR the benchmarks' own folder, which it must be already:
# new, empty or marked as theirs (bench/options.h); any other stops the script.
scratch_folder() {
  local mark="$1/.roomwell-bench-scratch"
  if [ -e "$1" ] && [ ! -f "$mark" ] && [ -n "$(ls -A "$1" 2>/dev/null)" ]; then
    echo "$0: $1 holds files and is no benchmark scratch folder; give a new or empty one" >&2
    exit 2
  fi
  mkdir -p "$1"
  echo "made by the Roomwell benchmarks; the folder may be removed" >"$mark"
}
