#!/usr/bin/env bash
# Starts the launcher in build/demo, a working folder laid from demo/. "Go !!" reaches a
# stand-in player unless a real zandrelplayer is installed. Without a display the demo
# runs under Xvfb, saves a screenshot of the open dialog and ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
demo="$build/demo"
mkdir -p "$demo" "$build/demo-bin"
for file in config.xml splash.png; do
    [[ -e "$demo/$file" ]] || cp "$root/demo/$file" "$demo/$file"
done
install -m 755 "$root/demo/zandrelplayer-standin" "$build/demo-bin/zandrelplayer"
if ! command -v zandrelplayer >/dev/null 2>&1; then
    export PATH="$build/demo-bin:$PATH"
    echo "Using the demo's stand-in zandrelplayer (it prints the arguments it gets)."
fi
cd "$demo"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    exec "$build/gamestarter"
fi
echo "No display found: running the demo under Xvfb and saving a screenshot instead."
shot="$demo/screenshot.png"
xvfb-run -a -s "-screen 0 1024x768x24" "$root/tools/capture.sh" "$build/gamestarter" "$shot"
echo "Screenshot of the open dialog: $shot"
