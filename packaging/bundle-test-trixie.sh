#!/usr/bin/env bash
# By hand, not in CI (it downloads some 200 packages of Debian 13): the bundle on a system whose
# own Qt 6 is newer than the bundle's, with the player's environment naming that Qt's plugins
# (QT_PLUGIN_PATH, QT_QPA_PLATFORM_PLUGIN_PATH) and its GTK platform theme. Under an Xvfb of this
# machine the dialog must open, and the launcher must map no Qt library or plugin, and nothing
# of GTK, from outside the bundle. The root is kept in BUILD/bundle-test-trixie/ for the next run.
# As root (debootstrap, chroot). Usage: packaging/bundle-test-trixie.sh [BUILD_DIR]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}

fail() {
    echo "trixie bundle test FAILED: $*" >&2
    exit 1
}

[[ $(id -u) -eq 0 ]] || fail "run it as root: debootstrap and chroot need it"
"$source_dir/tools/install-deps.sh" debootstrap debian-archive-keyring xvfb xdotool
make -C "$source_dir" bundle BUILD="$build"
build_dir=$(cd "$source_dir" && cd "$build" && pwd)
archive=$(ls "$build_dir"/gamestarter-*-x86_64.tar.gz | head -n 1)
work="$build_dir/bundle-test-trixie"
root="$work/root"
mkdir -p "$work"

# Qt 6 with its X11 platform and GTK theme, Qt's Wayland plugins, and SDL 2: all of them
# Debian 13's, newer than the bundle's.
packages="qt6-qpa-plugins qt6-gtk-platformtheme qt6-wayland libsdl2-2.0-0 fonts-dejavu-core"
if [[ ! -f "$root/.packages" || "$(cat "$root/.packages")" != "$packages" ]]; then
    rm -rf "$root" "$root.new"
    echo "Making a minimal trixie root with its own Qt 6..."
    debootstrap --variant=minbase trixie "$root.new" http://deb.debian.org/debian \
        >"$work/debootstrap.log" 2>&1 || fail "debootstrap, see $work/debootstrap.log"
    cp /etc/resolv.conf "$root.new/etc/resolv.conf"
    chroot "$root.new" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive sh -c \
        "apt-get update -qq && apt-get install -y -qq --no-install-recommends $packages" \
        >"$work/apt.log" 2>&1 || fail "apt-get install in the root, see $work/apt.log"
    echo "$packages" >"$root.new/.packages"
    mv "$root.new" "$root"
fi
plugins=/usr/lib/x86_64-linux-gnu/qt6/plugins
[[ -f "$root$plugins/platforms/libqxcb.so" && -f "$root$plugins/platformthemes/libqgtk3.so" ]] ||
    fail "the root's Qt has no xcb platform or GTK theme"
echo "The root's Qt: $(chroot "$root" dpkg-query -W -f '${Version}' libqt6core6t64 2>/dev/null ||
    chroot "$root" dpkg-query -W -f '${Version}' libqt6core6)"

rm -rf "$root/game" && mkdir "$root/game"
tar -xzf "$archive" -C "$root/game" --strip-components=1
cp "$source_dir/demo/config.xml" "$source_dir/demo/splash.png" "$root/game/"
install -m 755 "$source_dir/demo/zandrelplayer-standin" "$root/game/zandrelplayer"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
runner=
trap 'kill $runner $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
display=":$(cat "$work/display")"

environment="DISPLAY=$display QT_QPA_PLATFORM=xcb QT_PLUGIN_PATH=$plugins"
environment+=" QT_QPA_PLATFORM_PLUGIN_PATH=$plugins/platforms QT_QPA_PLATFORMTHEME=gtk3"
unshare --mount --fork --kill-child -- sh -c 'mount -t proc proc "$1/proc" && exec chroot "$1" \
    sh -c "cd / && exec env -i $2 HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 /game/gamestarter"' \
    sh "$root" "$environment" </dev/null >"$work/stdout" 2>"$work/stderr" &
runner=$!
window=$(DISPLAY=$display timeout 20 xdotool search --sync --onlyvisible --name '^Configuration$' |
    head -n 1) || fail "no dialog: $(cat "$work/stderr")"
pid=$(DISPLAY=$display xdotool getwindowpid "$window")
sleep 0.5
awk '$6 ~ /\.so/ { print $6 }' "/proc/$pid/maps" | sort -u >"$work/launcher.maps"
foreign=$(grep -v "^$root/game/" "$work/launcher.maps" | grep -iE 'qt6|/plugins/|gtk|gdk' || true)
[[ -z "$foreign" ]] || fail "the launcher mapped from outside the bundle: $foreign"
DISPLAY=$display xdotool windowfocus --sync "$window" key Escape
wait "$runner" || true
runner=
echo "trixie bundle test passed: the dialog opened with the root's Qt plugins named, and" \
    "the launcher mapped $(grep -c "^$root/game/" "$work/launcher.maps") files of the bundle" \
    "and nothing of the root's Qt or GTK."
