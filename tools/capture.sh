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
    eval "$(xdotool getwindowgeometry --shell "$window")"
    # The middle of "more options >>", at 375 of 550 across: the dialog widens to fit its font.
    xdotool mousemove "$((X + WIDTH * 375 / 550))" "$((Y + 220))" click 1
    grab "$unfolded"
fi
