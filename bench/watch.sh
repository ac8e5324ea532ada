#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs the departure watcher's benchmark; prints its figures.
#   bench/watch.sh [folders=20000] [burst=100000] [deleters=4] [files=15 per folder]
# The system's inotify limits bound it: a watch per folder (fs.inotify.max_user_watches)
# and the events queued before the reader takes them (fs.inotify.max_queued_events).
# Run as root, it raises both for the run when they are too small, and puts them back.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh"
cmake --build "$top/build" --target bench_watch >&2

folders="${1:-20000}"
burst="${2:-100000}"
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
raise fs.inotify.max_user_watches $((folders + 10000))
raise fs.inotify.max_queued_events $((burst + 10000))
trap 'for r in "${restore[@]}"; do sysctl -q -w "$r"; done' EXIT
echo "limits max_user_watches=$(sysctl -n fs.inotify.max_user_watches) max_queued_events=$(sysctl -n fs.inotify.max_queued_events)"
"$top/build/bench/bench_watch" "$@"
