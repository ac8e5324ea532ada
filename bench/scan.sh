#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds bench_scan if needed, makes sure gdu is there, and times the storage walk
# against `du -s` and `gdu -n` on all processors, then on two (taskset -c 0,1).
# Arguments go to bench_scan (--dir DIR, --reps N).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="$top/build/bench/bench_scan"

[ -x "$bin" ] || "$top/scripts/setup.sh"
if ! command -v gdu >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq >&2
  $sudo apt-get install -y -qq --no-install-recommends gdu >&2
fi

echo "== all processors"
"$bin" "$@"
echo "== two processors (taskset -c 0,1)"
taskset -c 0,1 "$bin" "$@"
