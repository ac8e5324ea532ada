#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The window as a screen reader finds and drives it, through the real accessibility
# bus: the program runs in a session of its own (session.sh) with Qt's bridge on,
# and this client reads its tree and calls its actions with pyatspi, as Orca does.
# Run once per language (LANGUAGE=en or el).
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

GREEK = os.environ.get("LANGUAGE", "en").startswith("el")
failures = []


def t(en, el):
    return el if GREEK else en


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def wait_for(condition, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            value = condition()
            if value:
                return value
        except Exception:  # the tree changes under the client while it reads
            pass
        time.sleep(0.1)
    return None


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(root, role, name=None, shown=True):
    for n in walk(root):
        if n.getRoleName() == role and (name is None or n.name == name):
            if not shown or showing(n):
                return n
    return None


def has(node, state):
    return node.getState().contains(state)


def act(node, action):
    a = node.queryAction()
    names = [a.getName(i) for i in range(a.nActions)]
    check(action in names, "%s “%s” offers %s (%s)" % (node.getRoleName(), node.name, action, names))
    if action in names:
        a.doAction(names.index(action))


def main():
    binary = os.environ["ROOMWELL_BINARY"]
    home = tempfile.mkdtemp(prefix="rw-reader-")
    config = os.path.join(home, ".config")
    os.makedirs(config)
    settings = os.path.join(config, "app.roomwell.Roomwell.plist")
    with open(settings, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                "<key>welcomed</key><true/><key>auto</key><false/></dict></plist>\n")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config,
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"),
               QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               LC_ALL="C.UTF-8", ROOMWELL_REDUCE_MOTION="1")
    # A tray that embeds icons (XEmbed), in the screen's top right corner.
    tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype",
                             "pixel", "--width", "64", "--height", "32"])
    wait_for(lambda: "panel" in subprocess.run(["xwininfo", "-root", "-tree"],
                                               capture_output=True, text=True).stdout, 10)
    app = subprocess.Popen([binary], env=env)
    try:
        run(app, settings, config)
        tray_menu()
    finally:
        for p in (app, tray):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)


def run(app, settings, config):
    desktop = pyatspi.Registry.getDesktop(0)
    roomwell = wait_for(lambda: next(a for a in desktop if a is not None and a.name == "Roomwell"
                                     and find(a, "page tab list")), 40)
    check(roomwell is not None, "the program is on the accessibility bus")
    if roomwell is None:
        return

    # The sidebar: a list of pages, its entry selected, never a check box.
    pages = find(roomwell, "page tab list", t("Sections", "Ενότητες"))
    check(pages is not None, "the sidebar is a list of pages")
    tabs = [c for c in (pages.getChildAtIndex(i) for i in range(pages.childCount))
            if c.getRoleName() == "page tab"]
    check(len(tabs) == 5, "five pages")
    check(not any(has(tab, pyatspi.STATE_CHECKABLE) or has(tab, pyatspi.STATE_CHECKED)
                  for tab in tabs), "no page is checkable")
    check([tab.name for tab in tabs if has(tab, pyatspi.STATE_SELECTED)] ==
          [t("Smart scan", "Έξυπνη σάρωση")], "the current page is selected")
    usage = find(roomwell, "progress bar", t("Disk used", "Χρήση δίσκου"))
    check(usage is not None, "“Disk used” is a progress bar")
    if usage:
        v = usage.queryValue()
        check(0 <= v.currentValue <= 100 and v.maximumValue == 100, "“Disk used” has a value")

    # Press on a page: the page changes and only its entry is selected.
    junk = next(tab for tab in tabs if tab.name == t("Temporary files", "Προσωρινά αρχεία"))
    act(junk, "Press")
    check(wait_for(lambda: has(junk, pyatspi.STATE_SELECTED) and
                   sum(has(tab, pyatspi.STATE_SELECTED) for tab in tabs) == 1),
          "Press on a page selects it alone")
    check(wait_for(lambda: find(roomwell, "list", t("Temporary files", "Προσωρινά αρχεία"))),
          "its list shows, named by the section")

    # Toggle on the automatic mode's switch: the setting and the login item follow.
    act(next(tab for tab in tabs if tab.name == "iCloud Drive"), "Press")
    switch = wait_for(lambda: find(roomwell, "check box",
                                   t("Keep this computer clear", "Να μη μένει τίποτα στον υπολογιστή")))
    check(switch is not None, "the automatic mode's switch is named by its title")
    if switch:
        act(switch, "Toggle")
        check(wait_for(lambda: has(switch, pyatspi.STATE_CHECKED)), "the switch shows on")
        check(wait_for(lambda: "<key>auto</key><true/>" in
                       open(settings).read().replace("\n", "").replace("\t", "")),
              "the setting is stored on")
        autostart = os.path.join(config, "autostart")
        check(wait_for(lambda: os.path.isdir(autostart) and os.listdir(autostart)),
              "the login item is written")
        act(switch, "Toggle")
        check(wait_for(lambda: not has(switch, pyatspi.STATE_CHECKED)), "and off again")
    picker = find(roomwell, "combo box")
    check(picker is not None and picker.name == t("Remove after", "Αφαίρεση μετά από"),
          "the grace picker is named by its label, not its value")

    # The overview: the orb, then after a scan each card's button names its card and
    # a card's checkbox toggles what it shows.
    act(next(tab for tab in tabs if tab.name == t("Smart scan", "Έξυπνη σάρωση")), "Press")
    orb = wait_for(lambda: find(roomwell, "push button", t("Scan", "Σάρωση")))
    check(orb is not None, "the orb reads “Scan”")
    if orb:
        act(orb, "Press")
    review = t("Review: ", "Δες τι είναι: ")
    cloud_review = wait_for(lambda: find(roomwell, "push button", review + "iCloud Drive"), 60)
    junk_review = find(roomwell, "push button", review + t("Temporary files", "Προσωρινά αρχεία"))
    check(cloud_review is not None and junk_review is not None, "each card's button names its card")
    box = find(roomwell, "check box", t("Temporary files", "Προσωρινά αρχεία"))
    if box:
        was = has(box, pyatspi.STATE_CHECKED)
        act(box, "Toggle")
        check(wait_for(lambda: has(box, pyatspi.STATE_CHECKED) != was), "the card's checkbox toggles")
        time.sleep(0.5)
        check(has(box, pyatspi.STATE_CHECKED) != was, "and stays as the model keeps it")

    # Return presses a focused button: "Find large files".
    large = next(tab for tab in tabs if tab.name == t("Large files", "Μεγάλα αρχεία"))
    act(large, "Press")
    find_button = wait_for(lambda: find(roomwell, "push button",
                                        t("Find large files", "Βρες μεγάλα αρχεία")))
    check(find_button is not None, "“Find large files” is there")
    if find_button:
        find_button.queryComponent().grabFocus()
        check(wait_for(lambda: has(find_button, pyatspi.STATE_FOCUSED)), "it takes the focus")
        pyatspi.Registry.generateKeyboardEvent(0xFF0D, None, pyatspi.KEY_SYM)
        check(wait_for(lambda: find(roomwell, "push button",
                                    t("Search again", "Νέα αναζήτηση"))),
              "Return pressed it: the search ran")


def tray_icon():
    # The program's icon window inside the tray's panel, as "+x+y" absolute.
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    lines = out.splitlines()
    for i, line in enumerate(lines):
        if '"panel"' in line:
            for inner in lines[i + 1:i + 6]:
                if '"roomwell"' in inner:
                    # "... 22x30+0+0  +1343+1": its size, then where it is on screen.
                    geometry, at = inner.split()[-2:]
                    w, h = (int(v) for v in geometry.split("+")[0].split("x"))
                    x, y = (int(v) for v in at.strip("+").split("+"))
                    return x + w // 2, y + h // 2
    return None


def tray_menu():
    # The tray menu, once open, with its items and their states.
    desktop = pyatspi.Registry.getDesktop(0)
    roomwell = next(a for a in desktop if a is not None and a.name == "Roomwell")
    at = wait_for(tray_icon, 10)
    check(at is not None, "the tray shows the program's icon")
    if at is None:
        return
    pyatspi.Registry.generateMouseEvent(at[0], at[1], pyatspi.MOUSE_B3C)
    menu = wait_for(lambda: find(roomwell, "popup menu"))
    check(menu is not None, "the open tray menu is in the program's tree")
    if menu is None:
        return
    items = {c.name: c for c in (menu.getChildAtIndex(i) for i in range(menu.childCount))
             if c.getRoleName() == "menu item"}
    keep = t("Keep this computer clear", "Να μη μένει τίποτα στον υπολογιστή")
    check(keep in items and not has(items[keep], pyatspi.STATE_CHECKED),
          "its automatic-mode item reads off")
    check(t("Remove now", "Αφαίρεση τώρα") in items and
          has(items[t("Remove now", "Αφαίρεση τώρα")], pyatspi.STATE_ENABLED), "“Remove now” works")
    free = [n for n in items if n.startswith(t("Free: ", "Ελεύθερα: "))]
    check(len(free) == 1 and not has(items[free[0]], pyatspi.STATE_ENABLED),
          "the free space reads as a disabled line")
    pyatspi.Registry.generateKeyboardEvent(0xFF1B, None, pyatspi.KEY_SYM)


if __name__ == "__main__":
    main()
