#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds bench_open and bench_model if needed and times the host's open check: per
# file with today's processes and with 500 more holding files (bench_open), then the
# model's real removal pass over 300,000 uploaded files of the simulated provider with
# the host's open check against the same pass without one (bench_model, twice).
# Arguments go to bench_open (--files N, --extra N, --reps N).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
[ -x "$top/build/bench/bench_open" ] || "$top/scripts/setup.sh"
cmake --build "$top/build" --target bench_open bench_model >&2

echo "== open check per file"
"$top/build/bench/bench_open" "$@"

echo "== removal pass over 300,000 files"
pass() {
  "$top/build/bench/bench_model" --measures 2 "$@" | awk '/^removal pass/ { print $(NF-1) }'
}
without="$(pass)"
with="$(pass --open-check host)"
awk -v a="$without" -v b="$with" 'BEGIN {
  printf "pass without open check %7.2f s\npass with host check    %7.2f s   with/without %.2f\n", a, b, b / a }'
