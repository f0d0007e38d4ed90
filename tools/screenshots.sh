#!/usr/bin/env bash
# Makes the README's pictures of the folded and the unfolded dialog, headless under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
out=$(mkdir -p "${2:-docs}" && cd "${2:-docs}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/demo/config.xml" "$root/demo/splash.png" "$work/"
cd "$work"
shots=("$root/tools/capture.sh" "$build/gamestarter" "$out/dialog-folded.png" "$out/dialog-unfolded.png")
# SCREENSHOT_DISPLAY=:N uses an X server already running there; otherwise a private Xvfb.
if [[ -n "${SCREENSHOT_DISPLAY:-}" ]]; then
    DISPLAY=$SCREENSHOT_DISPLAY "${shots[@]}"
else
    xvfb-run -a -s "-screen 0 1280x1024x24" "${shots[@]}"
fi
echo "Wrote $out/dialog-folded.png and $out/dialog-unfolded.png"
