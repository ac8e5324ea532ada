#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command in a desktop session of its own, as a screen reader's user has
# one: an X server (Xvfb) with a window manager (openbox), a private session bus
# on which the accessibility bus starts on demand. Everything it starts is ended
# by its process id when the command ends.
set -u
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "${bus_pid:-}" ] && kill "$bus_pid" 2>/dev/null
  [ -n "${work:-}" ] && rm -rf "$work"
}
trap cleanup EXIT
work=$(mktemp -d)
# The accessibility bus keeps its socket in the runtime folder: one per session.
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 "${SESSION_SCREEN:-1366x768x24}" -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "no X server"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || exit 1
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
bus_pid=$(sed -n 2p <<<"$bus")
openbox >"$work/wm.log" 2>&1 &
pids+=($!)
"$@"
