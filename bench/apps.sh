#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times `roomwell --apps` over scratch homes of 100 and 400 application bundles (each
# with an Info.plist, a few files and some leftovers), median of a few runs each, and
# prints the ratio; `du -s` of the same folders beside it. Homes are made once under
# /tmp/roomwell-bench-apps. Arguments: [--reps N]. ROOMWELL=path times another build.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="${ROOMWELL:-$top/build/roomwell}"
reps=5
[ "${1:-}" = "--reps" ] && reps="$2"
. "$top/bench/timed.sh"
built_roomwell
base=/tmp/roomwell-bench-apps

make_home() { # N
  local home="$base/home-$1"
  [ -e "$home/complete" ] && return
  rm -rf "$home"
  mkdir -p "$home/Library/Caches" "$home/Library/Preferences" "$home/.config"
  for i in $(seq 1 "$1"); do
    local app="$home/Applications/Vendor$((i % 10))/App$i.app"
    [ $((i % 3)) -eq 0 ] && app="$home/Applications/App$i.app"
    mkdir -p "$app/Contents/MacOS" "$app/Contents/Resources"
    cat >"$app/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.rwbench.App$i</string>
<key>CFBundlePackageType</key><string>APPL</string>
</dict></plist>
PLIST
    head -c $((1000 + i * 37 % 50000)) /dev/zero >"$app/Contents/MacOS/App$i"
    for r in 1 2 3 4; do echo "resource $r" >"$app/Contents/Resources/r$r.txt"; done
    [ $((i % 2)) -eq 0 ] && mkdir -p "$home/Library/Caches/org.rwbench.App$i"
    [ $((i % 5)) -eq 0 ] && touch "$home/Library/Preferences/org.rwbench.App$i.plist"
  done
  touch "$home/complete"
}

# timed CMD...: the median wall time of $reps runs.

apps() { # N
  local home="$base/home-$1"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" LANGUAGE=en "$bin" --apps
}

for n in 100 400; do make_home "$n"; done
[ "$(apps 100 | grep -c org.rwbench)" -eq 100 ] || { echo "bench/apps.sh: 100 apps expected" >&2; exit 1; }
echo "load average $(cut -d' ' -f1-3 /proc/loadavg); median of $reps runs"
t100=$(timed apps 100)
t400=$(timed apps 400)
d100=$(timed du -s "$base/home-100/Applications")
d400=$(timed du -s "$base/home-400/Applications")
awk -v a="$t100" -v b="$t400" -v c="$d100" -v d="$d400" 'BEGIN {
  printf "--apps 100 bundles %7.3f s   (%5.1fx du -s)\n", a, a / c
  printf "--apps 400 bundles %7.3f s   (%5.1fx du -s)\n", b, b / d
  printf "400/100 %.2f\n", b / a }'
