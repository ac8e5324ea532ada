#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The window on a given screen at each scale and in each language, as the window
# manager frames it: its frame (read from _NET_FRAME_EXTENTS) must lie inside the
# screen, and the overview's orb must show whole without scrolling. With SHOTS set
# to a folder, a picture of the whole screen is saved there for each set-up, and, on
# 1366x768, one of each section at scale 2. Run inside session.sh, whose screen size it is given:
#   SESSION_SCREEN=1366x768x24 tests/reader/session.sh /usr/bin/python3 \
#       tests/reader/screens.py 1366x768
import os
import re
import shutil
import subprocess
import struct
import sys
import tempfile
import time
import zlib

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reader_test as rt  # noqa: E402

SCALES = ("1", "1.5", "2")
SECTIONS = ("cloud", "junk", "large", "apps")


def png(xwd, path):
    # The screen as xwd dumps it (24 deep, in 3 or 4 bytes a pixel) to a PNG file.
    head = struct.unpack(">25I", xwd[:100])
    size, width, height, order, bpp, line, colours = (head[0], head[4], head[5], head[7],
                                                     head[11], head[12], head[19])
    n = bpp // 8
    if n not in (3, 4):
        raise ValueError("xwd gave %d bits a pixel" % bpp)
    data = xwd[size + 12 * colours:]
    b, g, r = (0, 1, 2) if order == 0 else (n - 1, n - 2, n - 3)
    rows = bytearray()
    for y in range(height):
        row = data[y * line:y * line + n * width]
        rgb = bytearray(3 * width)
        rgb[0::3], rgb[1::3], rgb[2::3] = row[r::n], row[g::n], row[b::n]
        rows += b"\0" + rgb

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height,
                                                                     8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


def window_id():
    # The program's largest window of its class: the main window.
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    best, area = None, 0
    for line in out.splitlines():
        m = re.search(r'\("roomwell" "Roomwell"\)\s+(\d+)x(\d+)', line)
        if m and int(m.group(1)) * int(m.group(2)) > area:
            best, area = line.split()[0], int(m.group(1)) * int(m.group(2))
    return best


def geometry(win):
    out = subprocess.run(["xwininfo", "-id", win], capture_output=True, text=True).stdout
    value = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", out)}
    extents = subprocess.run(["xprop", "-id", win, "_NET_FRAME_EXTENTS"],
                             capture_output=True, text=True).stdout
    found = re.findall(r"\d+", extents.split("=")[-1]) if "=" in extents else []
    if len(found) != 4 or len(value) != 4:
        return None
    return (value["Absolute upper-left X"], value["Absolute upper-left Y"], value["Width"],
            value["Height"], tuple(int(v) for v in found))


def settled(win):
    # The same frame and place three times in a row, 100 ms apart.
    last, same = None, 0
    end = time.monotonic() + 15
    while time.monotonic() < end:
        g = geometry(win)
        same = same + 1 if g and g == last else 0
        if same >= 2:
            return g
        last = g
        time.sleep(0.1)
    return last


def one(binary, screen, scale, lang, section=None, shots=None):
    home = tempfile.mkdtemp(prefix="rw-screens-")
    config = os.path.join(home, ".config")
    os.makedirs(config)
    with open(os.path.join(config, "app.roomwell.Roomwell.plist"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                "<key>welcomed</key><true/><key>auto</key><false/></dict></plist>\n")
    rt.fill(home, cache_files=0)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config,
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"), LANGUAGE=lang,
               QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LC_ALL="C.UTF-8",
               ROOMWELL_REDUCE_MOTION="1", QT_SCALE_FACTOR=scale)
    rt.GREEK = lang == "el"
    name = "%s s%s %s%s" % (screen, scale, lang, " " + section if section else "")
    args = ["--section", section] if section else []
    app, roomwell = rt.start(binary, env, *args)
    try:
        win = rt.wait_for(window_id, 20)
        g = win and settled(win)
        rt.check(g is not None, name + ": the window is framed")
        if not g:
            return
        x, y, w, h, (left, right, top, bottom) = g
        sw, sh = (int(v) for v in screen.split("x"))
        inside = x - left >= 0 and y - top >= 0 and x + w + right <= sw and y + h + bottom <= sh
        rt.check(inside, "%s: the frame %d,%d %dx%d (extents %d,%d,%d,%d) lies inside the screen"
                 % (name, x - left, y - top, w + left + right, h + top + bottom,
                    left, right, top, bottom))
        if section is None and roomwell:
            orb = rt.find(roomwell, "push button", rt.t("Scan", "Σάρωση"))
            if orb:
                # The bridge gives places in the program's own (scaled) units.
                e = orb.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                k = float(scale)
                e.x, e.y, e.width, e.height = (round(v * k) for v in (e.x, e.y, e.width, e.height))
                whole = e.x >= x and e.y >= y and e.x + e.width <= x + w and e.y + e.height <= y + h
                rt.check(whole, "%s: the orb shows whole (%d,%d %dx%d)"
                         % (name, e.x, e.y, e.width, e.height))
            else:
                rt.check(False, name + ": the orb is there")
        if shots:
            time.sleep(0.3)  # the last paint after the window settled
            base = "sec_%s_s%s_%s" % (section, scale, lang) if section else \
                "w%s_s%s_%s" % (screen, scale, lang)
            png(subprocess.run(["xwd", "-root", "-silent"], capture_output=True).stdout,
                os.path.join(shots, base + ".png"))
            with open(os.path.join(shots, "frames.txt"), "a") as f:
                f.write("%s: client %d,%d %dx%d, _NET_FRAME_EXTENTS %d,%d,%d,%d, inside %s\n"
                        % (name, x, y, w, h, left, right, top, bottom, inside))
    finally:
        rt.stop(app)
        shutil.rmtree(home, ignore_errors=True)


def main():
    binary = os.environ["ROOMWELL_BINARY"]
    screen = sys.argv[1]
    shots = os.environ.get("SHOTS")
    if shots:
        os.makedirs(shots, exist_ok=True)
    for lang in ("en", "el"):
        for scale in SCALES:
            one(binary, screen, scale, lang, shots=shots)
        if shots and screen == "1366x768":
            for section in SECTIONS:
                one(binary, screen, "2", lang, section, shots)
    if rt.failures:
        print("%d failed" % len(rt.failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
