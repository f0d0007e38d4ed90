#!/usr/bin/env bash
# Under an X server: starts the launcher given as $1 in the working directory, waits for its
# dialog, saves a screenshot of it to $2 (and, when $3 is given, of the unfolded dialog to
# $3), then ends the launcher.
set -euo pipefail
launcher=$1 folded=$2 unfolded=${3:-}
"$launcher" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Configuration$' | head -n 1)
grab() {
    sleep 0.5 # let the first paint land
    import -window "$window" "$1"
}
grab "$folded"
if [[ -n "$unfolded" ]]; then
    # "more options >>" by the keys, wherever the font has put it: the focus starts on the
    # resolution box, and Tab passes the depth box (enabled: the demo is set to full screen)
    # and the full-screen box.
    xdotool windowfocus --sync "$window" key --delay 100 Tab Tab Tab space
    grab "$unfolded"
fi
