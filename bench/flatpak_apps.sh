#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times `roomwell --apps` over a scratch Flatpak installation of 100 apps (each with a
# desktop entry, an icon and some data; a third of them with a data folder in
# ~/.var/app), median of a few runs, against `flatpak list --app
# --columns=application,size` on the same installation, and prints the ratio. The
# installation is made once, offline (a tiny runtime of a shell and the C library, a
# local repository), under /tmp/roomwell-bench-flatpak. Arguments: [--reps N].
# ROOMWELL=path times another build.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="${ROOMWELL:-$top/build/roomwell}"
reps=7
[ "${1:-}" = "--reps" ] && reps="$2"
. "$top/bench/timed.sh"
built_roomwell
command -v flatpak >/dev/null || { echo "bench/flatpak_apps.sh: the flatpak tool is needed" >&2; exit 1; }
base=/tmp/roomwell-bench-flatpak
home="$base/home"
n=100
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" FLATPAK_SYSTEM_DIR="$base/system" \
  FLATPAK_CONFIG_DIR="$base/system-config" LANGUAGE=en

# A 64x64 PNG of one colour.
icon=iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAYAAACqaXHeAAAAZUlEQVR42u3QQREAAAQAMLlUUVJDcjh7rMAiu+azECBAgAABAgQIECBAgAABAgQIECBAgAABAgQIECBAgAABAgQIECBAgAABAgQIECBAgAABAgQIECBAgAABAgQIECBAgAABAu5br0RCHXWo5GIAAAAASUVORK5CYII=

make_installation() {
  [ -e "$base/complete" ] && return
  rm -rf "$base"
  mkdir -p "$home" "$base/system"
  local rt="$base/runtime"
  mkdir -p "$rt/files" "$rt/usr/bin" "$rt/usr/lib/x86_64-linux-gnu" "$rt/usr/lib64"
  printf '[Runtime]\nname=org.rwbench.Tiny\nruntime=org.rwbench.Tiny/x86_64/1\nsdk=org.rwbench.Tiny/x86_64/1\n' \
    >"$rt/metadata"
  cp -L /bin/sh /bin/sleep "$rt/usr/bin/"
  cp -L /lib/x86_64-linux-gnu/libc.so.6 "$rt/usr/lib/x86_64-linux-gnu/"
  cp -L /lib64/ld-linux-x86-64.so.2 "$rt/usr/lib64/"
  flatpak build-export --runtime "$base/repo" "$rt" 1 >/dev/null
  flatpak --user remote-add --no-gpg-verify rwbench "$base/repo"
  flatpak --user install -y --noninteractive rwbench org.rwbench.Tiny >/dev/null
  local refs=()
  for i in $(seq 1 "$n"); do
    local id="org.rwbench.App$i" dir="$base/build/App$i"
    flatpak build-init "$dir" "$id" org.rwbench.Tiny org.rwbench.Tiny 1 >/dev/null
    mkdir -p "$dir/files/bin" "$dir/files/share/applications" \
      "$dir/files/share/icons/hicolor/64x64/apps"
    printf '#!/bin/sh\nexec sleep 600\n' >"$dir/files/bin/app$i"
    chmod 755 "$dir/files/bin/app$i"
    printf '[Desktop Entry]\nType=Application\nName=App %s\nName[el]=Εφαρμογή %s\nExec=app%s\nIcon=%s\n' \
      "$i" "$i" "$i" "$id" >"$dir/files/share/applications/$id.desktop"
    base64 -d <<<"$icon" >"$dir/files/share/icons/hicolor/64x64/apps/$id.png"
    head -c $((1000 + i * 37 % 50000)) /dev/urandom >"$dir/files/share/payload"
    flatpak build-finish "$dir" --command="app$i" >/dev/null
    flatpak build-export --no-update-summary "$base/repo" "$dir" stable >/dev/null
    refs+=("app/$id/x86_64/stable")
    [ $((i % 3)) -eq 0 ] && mkdir -p "$home/.var/app/$id/data" && echo data >"$home/.var/app/$id/data/d"
  done
  flatpak build-update-repo "$base/repo" >/dev/null
  flatpak --user install -y --noninteractive rwbench "${refs[@]}" >/dev/null
  touch "$base/complete"
}

# timed CMD...: the median wall time of $reps runs.

make_installation
got=$("$bin" --apps | grep -c ' org.rwbench.App')
[ "$got" -eq "$n" ] || { echo "bench/flatpak_apps.sh: $n apps expected, --apps printed $got" >&2; exit 1; }
echo "load average $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores; median of $reps runs"
ours=$(timed "$bin" --apps)
theirs=$(timed flatpak list --app --columns=application,size)
awk -v a="$ours" -v b="$theirs" -v n="$n" 'BEGIN {
  printf "--apps %d Flatpak apps                       %7.3f s (goal 0.5 s)\n", n, a
  printf "flatpak list --app --columns=application,size %7.3f s\n", b
  printf "ratio --apps / flatpak list %.2f\n", a / b }'
