#!/usr/bin/env python3
"""What a screen reader finds in the launcher's dialog, read over AT-SPI.

Usage: atspi_check.py LAUNCHER DEMO_DIR, on an X display, inside a D-Bus session with the
AT-SPI bus. Prints one line per finding and exits 1 when any check fails.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

failures = []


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
        time.sleep(0.2)
    return None


def states(node):
    return node.getState().getStates()


def by_name(dialog, name, role=None):
    return [n for n in walk(dialog)
            if n.name == name and (role is None or n.getRole() == role)]


def focused(dialog):
    return [f"{n.getRoleName()} '{n.name}'" for n in walk(dialog)
            if pyatspi.STATE_FOCUSED in states(n)]


def main():
    launcher, demo = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp()
    for name in ("config.xml", "splash.png"):
        shutil.copy(os.path.join(demo, name), work)
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    process = subprocess.Popen([launcher], cwd=work, env=env)
    try:
        dialog = find_dialog(process.pid)
        check(dialog is not None, "the dialog \"Configuration\" is in the tree")
        if dialog is None:
            return 1
        time.sleep(1.0)

        combos = {n.name for n in walk(dialog) if n.getRole() == pyatspi.ROLE_COMBO_BOX}
        check(combos == {"Resolution", "Colour depth"},
              f"the filled combo boxes are named Resolution and Colour depth: {sorted(combos)}")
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
            more[0].queryAction().doAction(0)
            time.sleep(1.5)
        radios = [n for n in walk(dialog) if n.getRole() == pyatspi.ROLE_RADIO_BUTTON]
        check(len(radios) == 6, f"unfolded, the six stereo choices are there ({len(radios)})")
        groups = {n.parent.name for n in radios}
        check(groups == {"Stereo mode"}, f"the stereo choices' group is named: {sorted(groups)}")
        check(len(focused(dialog)) == 1, f"unfolded, one object has the focus: {focused(dialog)}")
    finally:
        process.terminate()
        process.wait(10)
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "every check passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
