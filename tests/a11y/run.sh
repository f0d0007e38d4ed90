#!/usr/bin/env bash
# Runs atspi_check.py on the launcher given as $1 with the demo folder $2 (and the stand-in SDL
# folder $3, when given): on an Xvfb of its
# own with a window manager (the dialog must be active to hold the focus), inside a D-Bus
# session that starts the AT-SPI bus.
set -euo pipefail
launcher=$1 demo=$2 sdl=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb= wm=
cleanup() {
    [[ -n "$wm" ]] && kill "$wm" 2>/dev/null || true
    [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"
openbox >/dev/null 2>&1 &
wm=$!
sleep 0.5
unset WAYLAND_DISPLAY
# Debian's own Python: pyatspi is a Debian package.
timeout 120 dbus-run-session -- /usr/bin/python3 "$here/atspi_check.py" "$launcher" "$demo" ${sdl:+"$sdl"}
