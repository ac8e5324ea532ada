#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The window as a screen reader finds and drives it, through the real accessibility
# bus: the program runs in a session of its own (session.sh) with Qt's bridge on,
# and this client reads its tree and calls its actions with pyatspi, as Orca does.
# Run once per language (LANGUAGE=en or el).
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

GREEK = os.environ.get("LANGUAGE", "en").startswith("el")
failures = []


def t(en, el):
    return el if GREEK else en


STARTED = time.monotonic()


def check(ok, what):
    # Each line with the seconds since the start, to tell where a slow run waited.
    print("%6.2f %s%s" % (time.monotonic() - STARTED, "ok   " if ok else "FAIL ", what), flush=True)
    if not ok:
        failures.append(what)


def pump():
    # Events reach the client's listeners from its main loop: run what is pending.
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(condition, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pump()
        try:
            value = condition()
            if value:
                return value
        except Exception:  # the tree changes under the client while it reads
            pass
        time.sleep(0.05)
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


# Keys as the keyboard sends them (X key symbols).
BACKSPACE, TAB, RETURN, LEFT, UP, RIGHT, DOWN, SPACE = (
    0xFF08, 0xFF09, 0xFF0D, 0xFF51, 0xFF52, 0xFF53, 0xFF54, 0x20)
SHIFT, ALT = 1, 8  # modifier masks


def key(sym, mods=0):
    if mods:
        pyatspi.Registry.generateKeyboardEvent(mods, None, pyatspi.KEY_LOCKMODIFIERS)
    pyatspi.Registry.generateKeyboardEvent(sym, None, pyatspi.KEY_SYM)
    if mods:
        pyatspi.Registry.generateKeyboardEvent(mods, None, pyatspi.KEY_UNLOCKMODIFIERS)


def focused(root):
    # The innermost object that has the keyboard (a list, then its row, then a button).
    found = None
    for n in walk(root):
        if has(n, pyatspi.STATE_FOCUSED) and showing(n):
            found = n
    return found


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


def described(node):
    node.clear_cache()  # a row's note changes without an event of its own
    return node.description


def alert(root):
    for n in walk(root):
        if n.getRoleName() in ("alert", "dialog") and showing(n):
            return n
    return None


def confirm(root, button):
    # The alert the action opened, answered with its button as a reader presses it.
    box = wait_for(lambda: alert(root))
    check(box is not None, "an alert asks first")
    if box:
        yes = find(box, "push button", button)
        check(yes is not None, "the alert offers “%s”" % button)
        if yes:
            act(yes, "Press")
        check(wait_for(lambda: alert(root) is None), "and closes")


# What a screen reader is told: every name change on the bus (the result lines are
# named by their text) and every control turned off or on.
heard = []


def hear(event):
    try:
        if event.type.startswith("object:state-changed"):
            heard.append((event.source.name, event.type.split(":")[-1], event.detail1))
        else:
            heard.append((event.source.getRoleName(), event.source.name))
    except Exception:
        pass


def write(path, data=b""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def allocate(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        os.posix_fallocate(fd, 0, size)
    finally:
        os.close(fd)


BUNDLE_PLIST = ('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                "<key>CFBundleIdentifier</key><string>%s</string>"
                "<key>CFBundlePackageType</key><string>APPL</string></dict></plist>\n")
CACHE_FILES = 120000


def fill(home, cache_files=CACHE_FILES):
    # Three large files, two apps, an iCloud Drive folder with a subfolder of a
    # subfolder, and an npm cache of many small files (mostly empty: the count is
    # what makes the emptying long). The large files are just over the 100 MB a
    # finding needs, since each takes its size on disk and several runs share it.
    for name, size in (("a.iso", 103), ("b.iso", 102), ("c.iso", 101)):
        allocate(os.path.join(home, "Downloads", name), size * 1000 * 1000)
    # An app counts as running while any process of the user has a file open in a
    # bundle of its identifier, wherever that bundle is: the identifiers are this run's
    # own, so the other tests' bundles (made and read beside it) cannot hold them.
    for name, ident in (("Mail Merge", "com.example.Merge"), ("Notes", "com.example.Notes")):
        ident += ".run%d" % os.getpid()
        bundle = os.path.join(home, "Applications", name + ".app", "Contents")
        write(os.path.join(bundle, "Info.plist"), (BUNDLE_PLIST % ident).encode())
        write(os.path.join(bundle, "MacOS", "payload"), b"x" * 9000)
    cloud = os.path.join(home, "Library/Mobile Documents/com~apple~CloudDocs")
    write(os.path.join(cloud, "Photos/beach.jpg"), b"x" * 40000)
    write(os.path.join(cloud, "Photos/2024/snow.jpg"), b"x" * 10000)
    write(os.path.join(cloud, "notes.txt"), b"x" * 2000)
    cache = os.path.join(home, ".npm/_cacache/content-v2")
    write(os.path.join(cache, "index"), b"x" * 4096)
    per = 100
    for d in range(cache_files // per):
        folder = os.path.join(cache, "%02x" % (d % 256), "%04d" % d)
        os.makedirs(folder)
        for i in range(per):
            fd = os.open(os.path.join(folder, str(i)), os.O_WRONLY | os.O_CREAT, 0o644)
            if i == 0:
                os.write(fd, b"x" * 4096)
            os.close(fd)


def start(binary, env, *args):
    app = subprocess.Popen([binary, *args], env=env)
    desktop = pyatspi.Registry.getDesktop(0)
    roomwell = wait_for(lambda: next(a for a in desktop if a is not None and a.name == "Roomwell"
                                     and find(a, "page tab list")), 40)
    check(roomwell is not None, "the program is on the accessibility bus")
    return app, roomwell


def stop(*processes):
    for p in processes:
        p.terminate()
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def main():
    binary = os.environ["ROOMWELL_BINARY"]
    home = tempfile.mkdtemp(prefix="rw-reader-")
    try:
        with_home(binary, home)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)


def with_home(binary, home):
    config = os.path.join(home, ".config")
    os.makedirs(config)
    settings = os.path.join(config, "app.roomwell.Roomwell.plist")
    with open(settings, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                "<key>welcomed</key><true/><key>auto</key><false/></dict></plist>\n")
    fill(home)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config,
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"),
               QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               LC_ALL="C.UTF-8", ROOMWELL_REDUCE_MOTION="1")
    pyatspi.Registry.registerEventListener(hear, "object:property-change:accessible-name",
                                           "object:state-changed:sensitive")

    # Opened on a section: the keyboard starts on its entry, and the sidebar is one stop.
    app, roomwell = start(binary, env, "--section", "large")
    try:
        if roomwell:
            section_start(roomwell)
    finally:
        stop(app)

    # A tray that embeds icons (XEmbed), in the screen's top right corner.
    tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype",
                             "pixel", "--width", "64", "--height", "32"])
    wait_for(lambda: "panel" in subprocess.run(["xwininfo", "-root", "-tree"],
                                               capture_output=True, text=True).stdout, 10)
    app, roomwell = start(binary, env)
    try:
        if roomwell:
            run(roomwell, settings, config)
            large_and_apps(roomwell)
            measure_again(roomwell)
            emptying(roomwell, home)
            back_keys(roomwell)
            tray_menu(roomwell)
    finally:
        stop(app, tray)


def run(roomwell, settings, config):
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


def page(roomwell, name):
    tabs = find(roomwell, "page tab list")
    tab = next(c for c in children(tabs) if c.name == name)
    act(tab, "Press")
    return tab


def named(node):
    return "%s “%s”" % (node.getRoleName(), node.name) if node else "nothing"


def section_start(roomwell):
    large = t("Large files", "Μεγάλα αρχεία")
    first = wait_for(lambda: focused(roomwell))
    check(first is not None and first.getRoleName() == "page tab" and first.name == large,
          "opened on Large files, the keyboard is on its entry (%s)" % named(first))
    if first is None:
        return
    # Tab from there round to it again: one stop in the sidebar, the rest in the page.
    stops = []
    for _ in range(30):
        before = focused(roomwell)
        key(TAB)
        now = wait_for(lambda: (lambda f: f if f and f != before else None)(focused(roomwell)), 5)
        stops.append(now)
        if now is None or (now.getRoleName() == "page tab" and now.name == large):
            break
    check(stops and stops[-1] is not None and stops[-1].name == large, "Tab comes round to it")
    check(len(stops) > 1 and not any(s.getRoleName() == "page tab" for s in stops[:-1] if s),
          "the sidebar is one stop (%s)" % ", ".join(named(s) for s in stops))


def rows(lst):
    return [c.name for c in children(lst)]


def wait_focus(roomwell, role, name, what):
    f = wait_for(lambda: (lambda f: f if f and f.getRoleName() == role and f.name == name
                          else None)(focused(roomwell)), 10)
    check(f is not None, "%s (%s)" % (what, named(focused(roomwell))))
    return f


def large_and_apps(roomwell):
    # A large file to the Trash by the keyboard, from the middle row: the keyboard is
    # then on the next file's row, not on another file's button.
    lst = wait_for(lambda: find(roomwell, "list", t("Large files", "Μεγάλα αρχεία")))
    check(lst is not None and rows(lst) == ["a.iso", "b.iso", "c.iso"],
          "the three large files are listed (%s)" % (rows(lst) if lst else None))
    if lst is None or rows(lst) != ["a.iso", "b.iso", "c.iso"]:
        return
    lst.queryComponent().grabFocus()
    wait_focus(roomwell, "list item", "a.iso", "the list opens on its first row")
    key(DOWN)
    wait_focus(roomwell, "list item", "b.iso", "Down goes to the next row")
    key(RIGHT)
    key(RIGHT)
    trash = wait_focus(roomwell, "push button", t("Trash", "Κάδος"), "Right, Right: its Trash")
    if trash is None:
        return
    key(SPACE)
    confirm(roomwell, t("Move to Trash", "Στον Κάδο"))
    check(wait_for(lambda: rows(lst) == ["a.iso", "c.iso"]), "the file left the list")
    wait_focus(roomwell, "list item", "c.iso", "the keyboard is on the next file's row")
    told = t("In the Trash: b.iso", "Στον Κάδο: b.iso")
    check(wait_for(lambda: ("status bar", told) in heard, 5),
          "a reader is told “%s” as it changes" % told)

    # An app uninstalled from the first row: the keyboard on the row now first.
    page(roomwell, t("Apps", "Εφαρμογές"))
    show = wait_for(lambda: find(roomwell, "push button", t("Show apps", "Δείξε εφαρμογές")))
    check(show is not None, "“Show apps” is there")
    if show is None:
        return
    act(show, "Press")
    apps = wait_for(lambda: (lambda l: l if l and l.childCount == 2 else None)(
        find(roomwell, "list", t("Apps", "Εφαρμογές"))), 30)
    check(apps is not None, "the two apps are listed")
    if apps is None:
        return
    first, second = rows(apps)
    apps.queryComponent().grabFocus()
    wait_focus(roomwell, "list item", first, "the list opens on its first row")
    key(RIGHT)
    if wait_focus(roomwell, "push button", t("Uninstall", "Απεγκατάσταση"), "Right: Uninstall"):
        key(SPACE)
        confirm(roomwell, t("Move to Trash", "Στον Κάδο"))
        left = wait_for(lambda: rows(apps) == [second], 30)
        # When it stays, the status line says why (a refusal, a failed move).
        said = [h[1] for h in heard if len(h) == 2 and h[0] == "status bar"][-1:] if not left else []
        check(left, "the app left the list%s" % (" (told: %s)" % said[0] if said else ""))
        wait_focus(roomwell, "list item", second, "the keyboard is on the row now first")


def measure_again(roomwell):
    # "Measure again" keeps the keyboard through its measurement.
    page(roomwell, "iCloud Drive")
    again = wait_for(lambda: find(roomwell, "push button", t("Measure again", "Νέα μέτρηση")))
    check(again is not None, "“Measure again” is there")
    if again is None:
        return
    again.queryComponent().grabFocus()
    wait_focus(roomwell, "push button", again.name, "it takes the focus")
    del heard[:]
    key(SPACE)
    # The button is off while it measures, then on again.
    check(wait_for(lambda: (again.name, "sensitive", 0) in heard), "the measurement ran")
    check(wait_for(lambda: (again.name, "sensitive", 1) in heard), "and ended")
    wait_focus(roomwell, "push button", again.name, "the keyboard stayed on “Measure again”")


def emptying(roomwell, home):
    # npm's 120,000 files emptied: the row tells its progress at least once a second,
    # and its Empty cannot start a second emptying meanwhile.
    page(roomwell, t("Temporary files", "Προσωρινά αρχεία"))
    lst = wait_for(lambda: find(roomwell, "list", t("Temporary files", "Προσωρινά αρχεία")))
    npm = lst and wait_for(lambda: next(
        c for c in children(lst) if c.name == "npm" and c.childCount and
        has(c.getChildAtIndex(0), pyatspi.STATE_ENABLED)), 60)
    check(bool(npm), "npm's row is there with its Empty")
    if not npm:
        return
    lst.queryComponent().grabFocus()
    for _ in range(lst.childCount):
        if has(npm, pyatspi.STATE_FOCUSED):
            break
        key(DOWN)
        wait_for(lambda: focused(roomwell) and focused(roomwell).getRoleName() == "list item", 5)
    key(RIGHT)
    empty = wait_focus(roomwell, "push button", t("Empty", "Άδειασμα"), "Right: npm's Empty")
    if empty is None:
        return
    del heard[:]
    key(SPACE)
    confirm(roomwell, t("Empty", "Άδειασμα"))
    working = t("Emptying… ", "Αδειάζει… ")
    seen = []  # (when, what the row says) each time it changes
    pressed_again = second_alert = False
    end = time.monotonic() + 120
    while time.monotonic() < end:
        pump()
        text = described(npm)
        if not seen or seen[-1][1] != text:
            seen.append((time.monotonic(), text))
        if working not in text and len(seen) > 1:
            break
        if working in text and not pressed_again:
            # While it runs: its Empty is off and pressing it asks nothing.
            check(not has(empty, pyatspi.STATE_ENABLED), "Empty is off while it runs")
            empty.queryAction().doAction(0)
            pressed_again = True
        second_alert = second_alert or (pressed_again and alert(roomwell) is not None)
        time.sleep(0.05)
    check(pressed_again and not second_alert, "its second Empty asked nothing")
    counts = [(w, s) for w, s in seen if working in s]
    check(len(counts) >= 2, "the row counts what went (%s)" % [s for _, s in seen])
    gaps = [b[0] - a[0] for a, b in zip(seen, seen[1:])]
    check(gaps and max(gaps) <= 1.0, "told at least once a second (longest %.2f s, %d changes)"
          % (max(gaps) if gaps else -1, len(gaps)))
    check(working not in seen[-1][1], "and ended")
    told = t("npm is empty.", "Άδειασε: npm.")
    check(wait_for(lambda: ("status bar", told) in heard, 10), "a reader is told “%s”" % told)
    check(not os.listdir(os.path.join(home, ".npm/_cacache")),
          "nothing is left")
    wait_focus(roomwell, "list item", "npm", "the keyboard is on npm's row")


def back_keys(roomwell):
    # In an iCloud Drive subfolder, each of the keys file managers use goes one folder up.
    page(roomwell, "iCloud Drive")
    lst = wait_for(lambda: find(roomwell, "list", "iCloud Drive"))
    check(lst is not None, "the iCloud Drive list")
    if lst is None:
        return
    for sym, mods, what in ((BACKSPACE, 0, "Backspace"), (LEFT, ALT, "Alt+Left"),
                            (UP, ALT, "Alt+Up")):
        for folder, inside in (("Photos", "2024"), ("2024", "snow.jpg")):
            row = wait_for(lambda: next(c for c in children(lst) if c.name == folder))
            chevron = row and find(row, "push button", t("Open ", "Άνοιγμα: ") + folder)
            if chevron:
                act(chevron, "Press")
            check(wait_for(lambda: inside in rows(lst)), "%s: into %s" % (what, folder))
        lst.queryComponent().grabFocus()
        wait_for(lambda: focused(roomwell) and focused(roomwell).getRoleName() == "list item", 5)
        key(sym, mods)
        check(wait_for(lambda: "beach.jpg" in rows(lst), 5), "%s: up to Photos" % what)
        key(sym, mods)
        check(wait_for(lambda: "notes.txt" in rows(lst), 5), "%s: up to the top" % what)
        wait_focus(roomwell, "list item", "Photos", "%s: on the folder just left" % what)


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


def tray_menu(roomwell):
    # The tray menu, once open, with its items and their states.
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
