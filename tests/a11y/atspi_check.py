#!/usr/bin/env python3
"""What a screen reader finds in the launcher's dialog, read over AT-SPI.

Usage: atspi_check.py LAUNCHER DEMO_DIR [SDL_DIR], on an X display, inside a D-Bus session with
the AT-SPI bus. SDL_DIR holds a stand-in SDL that reports no display mode, so that the stored
resolutions stay in the box. Keys go in with xdotool, as a player types them; what a screen
reader is told is read from the events it would listen to. Prints one line per finding and exits
1 when any check fails.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

failures = []
events = []
# What a screen reader listens to: Qt sends only the events someone listens to.
LISTENED = ("focus:", "object:state-changed:focused", "object:property-change:accessible-name",
            "object:value-changed", "object:selection-changed")


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def walk(node, depth=0):
    yield node
    if depth > 40:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def on_event(event):
    try:
        events.append((event.type, event.source.getRoleName(), event.source.name))
    except Exception:
        pass


def pump(seconds):
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def keys(*names):
    """Types the keys, one after another, and returns the events they gave."""
    events.clear()
    for name in names:
        subprocess.run(["xdotool", "key", name], check=True)
        pump(0.5)
    return list(events)


def focus_events(seen):
    return [(role, name) for kind, role, name in seen if kind.startswith("focus")]


def find_dialog(pid, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None:
                continue
            try:
                if app.get_process_id() != pid:
                    continue
            except Exception:
                continue
            for window in app:
                if window is not None and window.name == "Configuration":
                    return window
        pump(0.2)
    return None


def states(node):
    return node.getState().getStates()


def by_name(dialog, name, role=None):
    return [n for n in walk(dialog)
            if n.name == name and (role is None or n.getRole() == role)]


def focused(dialog):
    return [f"{n.getRoleName()} '{n.name}'" for n in walk(dialog)
            if pyatspi.STATE_FOCUSED in states(n)]


def one_focus(dialog):
    """Whether one object has the focus. A focused list reports itself and its current row, as
    the one place the focus is in."""
    nodes = [n for n in walk(dialog) if pyatspi.STATE_FOCUSED in states(n)]
    if len(nodes) == 2 and nodes[1].getRole() == pyatspi.ROLE_LIST_ITEM:
        return nodes[1].parent == nodes[0] or nodes[1].parent.parent == nodes[0]
    return len(nodes) == 1


def keyboard_checks(dialog):
    seen = keys("Tab", "shift+Tab")
    check(focus_events(seen)[-1:] == [("combo box", "Resolution: 800x600")],
          f"focused, the resolution box is said with its value: {focus_events(seen)[-1:]}")
    seen = keys("Down")
    said = [name for kind, role, name in seen
            if kind == "object:property-change:accessible-name" and role == "combo box"]
    check(said == ["Resolution: 1024x768"],
          f"Down on the resolution box says what it is for and the new value: {said}")

    keys("Tab", "alt+Down", "Up", "Escape")
    check(focused(dialog) == ["combo box 'Colour depth: 32 bits'"],
          f"the depth list opened and closed with Escape leaves the focus on its box alone: "
          f"{focused(dialog)}")
    keys("alt+Down", "Up", "Return")
    check(focused(dialog) == ["combo box 'Colour depth: 16 bits'"],
          f"a depth chosen from the list is said with its box: {focused(dialog)}")

    more = by_name(dialog, "more options >>", pyatspi.ROLE_PUSH_BUTTON)[0]
    check(pyatspi.STATE_EXPANDABLE in states(more) and pyatspi.STATE_EXPANDED in states(more),
          "unfolded, \"more options >>\" reports expandable and expanded")

    seen = keys("Tab", "Tab", "Tab", "Tab")
    check(focus_events(seen)[-2:] == [("page tab list", "Option pages"),
                                      ("page tab", "Stereo mode")],
          f"entering the tab bar says its name, then the page shown: {focus_events(seen)[-2:]}")
    check(focused(dialog) == ["page tab 'Stereo mode'"],
          f"on the tab bar, only the current tab has the focus: {focused(dialog)}")
    check(not [n for n in walk(dialog) if n.getRole() == pyatspi.ROLE_LAYERED_PANE],
          "no page is inside a layered pane")

    # Every page: its tab, into the page and through it, and back to the tabs.
    for page in ("Stereo mode", "Performance options", "Debug options", "info system", "Credits"):
        if page != "Stereo mode":
            keys("Right")
        check(focused(dialog) == [f"page tab '{page}'"],
              f"Right reaches the tab {page!r} alone: {focused(dialog)}")
        for key in ("Tab", "Down", "Tab", "shift+Tab", "shift+Tab"):
            keys(key)
            check(one_focus(dialog), f"on {page!r}, after {key}, one object has the focus: "
                                     f"{focused(dialog)}")
        for _ in range(12):
            if [f for f in focused(dialog) if f.startswith("page tab ")]:
                break
            keys("shift+Tab")
    keys("Tab", "Tab", "Tab")
    check(one_focus(dialog), f"after it all, one object has the focus: {focused(dialog)}")


def main():
    launcher, demo = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp()
    shutil.copy(os.path.join(demo, "splash.png"), work)
    # The first of the demo's two resolutions chosen, so that Down has a next one.
    with open(os.path.join(demo, "config.xml")) as source:
        settings = source.read().replace('<resolution value="1">', '<resolution value="0">')
    with open(os.path.join(work, "config.xml"), "w") as target:
        target.write(settings)
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    if len(sys.argv) > 3:
        env["LD_LIBRARY_PATH"] = sys.argv[3]
    env.pop("WAYLAND_DISPLAY", None)
    for kind in LISTENED:
        pyatspi.Registry.registerEventListener(on_event, kind)
    process = subprocess.Popen([launcher], cwd=work, env=env)
    try:
        dialog = find_dialog(process.pid)
        check(dialog is not None, "the dialog \"Configuration\" is in the tree")
        if dialog is None:
            return 1
        pump(1.0)

        combos = {n.name for n in walk(dialog) if n.getRole() == pyatspi.ROLE_COMBO_BOX}
        check(combos == {"Resolution: 800x600", "Colour depth: 32 bits"},
              f"the combo boxes are named for what they are and hold: {sorted(combos)}")
        banner = by_name(dialog, "Banner")
        check(len(banner) == 1 and banner[0].getRole() in (pyatspi.ROLE_IMAGE, pyatspi.ROLE_LABEL),
              "the banner is named Banner")

        radios = [n for n in walk(dialog) if n.getRole() == pyatspi.ROLE_RADIO_BUTTON]
        check(not radios, f"folded, the pages are not in the tree ({len(radios)} radio buttons)")
        shown = [n.name for n in walk(dialog)
                 if pyatspi.STATE_SHOWING in states(n) and n.name in (
                     "Stereo mode", "no stereo mode", "Disable mipmaps", "info system")]
        check(not shown, f"folded, nothing of the pages reports showing: {shown}")
        check(len(focused(dialog)) == 1, f"folded, one object has the focus: {focused(dialog)}")

        go = by_name(dialog, "Go !!", pyatspi.ROLE_PUSH_BUTTON)
        check(len(go) == 1, "there is one \"Go !!\" button")
        if go:
            description = go[0].description
            check(0 < len(description) <= 80 and "zandrelplayer" not in description
                  and description.endswith("."),
                  f"the \"Go !!\" button's description is a short sentence: {description!r}")

        more = by_name(dialog, "more options >>", pyatspi.ROLE_PUSH_BUTTON)
        check(len(more) == 1, "there is one \"more options >>\" button")
        if more:
            check(pyatspi.STATE_EXPANDABLE in states(more[0])
                  and pyatspi.STATE_EXPANDED not in states(more[0]),
                  "folded, \"more options >>\" reports expandable, not expanded")
            more[0].queryAction().doAction(0)
            time.sleep(1.5)
        radios = [n for n in walk(dialog) if n.getRole() == pyatspi.ROLE_RADIO_BUTTON]
        check(len(radios) == 6, f"unfolded, the six stereo choices are there ({len(radios)})")
        groups = {n.parent.name for n in radios}
        check(groups == {"Stereo mode"}, f"the stereo choices' group is named: {sorted(groups)}")
        check(len(focused(dialog)) == 1, f"unfolded, one object has the focus: {focused(dialog)}")
        keyboard_checks(dialog)
    finally:
        process.terminate()
        process.wait(10)
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "every check passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
