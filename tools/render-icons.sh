#!/usr/bin/env bash
# Renders the launcher's icon from packaging/icons/gamestarter.svg into the PNG sizes that
# the package installs. The PNGs are committed, so a build needs no SVG renderer; run this
# after changing the SVG.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh" librsvg2-bin
icons=$root/packaging/icons
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" "$icons/gamestarter.svg" \
        --output "$icons/gamestarter-$size.png"
done
echo "Rendered $(ls "$icons"/gamestarter-*.png | wc -l) PNGs in ${icons#"$root"/}"
