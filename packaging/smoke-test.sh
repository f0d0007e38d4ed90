#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a temporary root, checks the desktop entry and
# the AppStream metadata it installs, and starts the packaged binary offscreen on the demo's
# config.xml: it must start, stay up and end on SIGTERM without touching config.xml.
# Usage: packaging/smoke-test.sh [BUILD_DIR]   (default: build)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
app_id=org.gamestarter.GameStarter

fail() {
    echo "smoke test FAILED: $*" >&2
    exit 1
}

"$source_dir/tools/install-deps.sh" dpkg-dev desktop-file-utils appstream file
make -C "$source_dir" package BUILD="$build"

build_dir=$(cd "$source_dir" && cd "$build" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
deb="$build_dir/gamestarter_${version}_$(dpkg --print-architecture).deb"
[[ -f "$deb" ]] || fail "no package $deb"

work=$(mktemp -d)
player=
cleanup() {
    if [[ -n "$player" ]] && kill -0 "$player" 2>/dev/null; then
        kill -KILL "$player" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

root="$work/root"
dpkg-deb -x "$deb" "$root"
echo "Unpacked $(basename "$deb") into a temporary root."

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6xml6 libsdl2-2.0-0; do
    [[ "$depends" =~ (^|, )$library( |,|$) ]] || fail "Depends lacks $library: $depends"
done

binary="$root/usr/bin/gamestarter"
desktop="$root/usr/share/applications/$app_id.desktop"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
icon="$root/usr/share/icons/hicolor/256x256/apps/$app_id.png"
for file in "$binary" "$desktop" "$metainfo" "$icon"; do
    [[ -e "$file" ]] || fail "the package lacks ${file#"$root"}"
done
[[ -x "$binary" ]] || fail "the binary is not executable"
[[ "$(file -b "$icon")" == "PNG image data, 256 x 256,"* ]] || fail "the icon is no 256x256 PNG"
grep -qx 'Exec=gamestarter' "$desktop" || fail "the desktop entry does not start gamestarter"
grep -q "<release version=\"$version\"" "$metainfo" ||
    fail "the metainfo has no release entry for version $version"

desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"

game="$work/game"
mkdir "$game"
cp "$source_dir/demo/config.xml" "$source_dir/demo/splash.png" "$game/"
cp "$game/config.xml" "$work/config.before"
(
    cd "$game"
    exec env QT_QPA_PLATFORM=offscreen SDL_VIDEODRIVER=dummy "$binary" \
        </dev/null >"$work/stdout" 2>"$work/stderr"
) &
player=$!

sleep 2
if ! kill -0 "$player" 2>/dev/null; then
    status=0
    wait "$player" || status=$?
    cat "$work/stderr" >&2
    fail "the packaged binary did not stay up (exit status $status)"
fi
kill -TERM "$player"
# SIGTERM ends the process at once; give it a bounded while before calling it hung.
for _ in $(seq 50); do
    kill -0 "$player" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$player" 2>/dev/null && fail "the packaged binary did not end on SIGTERM"
status=0
wait "$player" || status=$?
player=
[[ $status -eq 143 ]] || fail "expected the exit status of SIGTERM (143), got $status"
cmp -s "$work/config.before" "$game/config.xml" || fail "config.xml changed on SIGTERM"

echo "Package smoke test passed: $(basename "$deb")"
