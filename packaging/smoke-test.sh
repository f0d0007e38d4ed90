#!/usr/bin/env bash
# Builds the Debian package, runs lintian on it, unpacks it into a temporary root, checks the
# binary's hardening, the desktop entries, the AppStream metadata, the icons, the manual page
# and the changelog it installs, and starts the packaged binary offscreen on the installed
# demo's config.xml: it must start, stay up and end on SIGTERM without touching config.xml.
# Usage: packaging/smoke-test.sh   (builds the default preset, in build/)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

fail() {
    echo "smoke test FAILED: $*" >&2
    exit 1
}

"$source_dir/tools/install-deps.sh" dpkg-dev desktop-file-utils appstream file lintian \
    devscripts binutils man-db
make -C "$source_dir" package

build_dir=$source_dir/build
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
app_id=$(sed -n 's/^GAMESTARTER_APP_ID:INTERNAL=//p' "$build_dir/CMakeCache.txt")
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

# No error and no warning; info tags are allowed only where the README explains them.
lintian_out=$(lintian -I --pedantic "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[[ -z "$lintian_out" ]] || echo "$lintian_out"
grep -qE '^[EW]: ' <<<"$lintian_out" && fail "lintian reports errors or warnings"
echo "lintian -I --pedantic: $(grep -c '^I: ' <<<"$lintian_out" || true) info tags, no error or warning."

root="$work/root"
dpkg-deb -x "$deb" "$root"
echo "Unpacked $(basename "$deb") into a temporary root."

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6xml6 libsdl2-2.0-0; do
    [[ "$depends" =~ (^|, )$library( |,|$) ]] || fail "Depends lacks $library: $depends"
done
[[ "$(dpkg-deb -f "$deb" Recommends)" =~ (^|, )qt6-wayland( |,|$) ]] ||
    fail "Recommends lacks qt6-wayland"

binary="$root/usr/bin/gamestarter"
probe="$root/usr/libexec/gamestarter/gamestarter-probe"
desktop="$root/usr/share/applications/$app_id.desktop"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
doc="$root/usr/share/doc/gamestarter"
template="$doc/examples/mygame.desktop"
manpage="$root/usr/share/man/man1/gamestarter.1.gz"
icons="$root/usr/share/icons/hicolor"
for file in "$binary" "$probe" "$desktop" "$metainfo" "$template" "$manpage" "$doc/changelog.gz" \
    "$doc/copyright" "$doc/examples/demo/config.xml" "$doc/examples/demo/splash.png" \
    "$icons/scalable/apps/$app_id.svg"; do
    [[ -e "$file" ]] || fail "the package lacks ${file#"$root"}"
done
[[ -x "$binary" ]] || fail "the binary is not executable"
[[ -x "$probe" ]] || fail "the probe helper is not executable"
# The helper is started beside the dialog: the C library (and its loader) must be all it links.
probe_needs=$(readelf -d "$probe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
    grep -vxE 'libc\.so\.6|ld-linux[^/]*\.so\.[0-9]+' || true)
[[ -z "$probe_needs" ]] || fail "the probe helper links more than libc: $probe_needs"
# Started by hand rather than by the launcher, it runs and refuses at once.
status=0
"$probe" </dev/null >/dev/null 2>&1 || status=$?
[[ $status -eq 1 ]] || fail "the probe helper run by hand ended with status $status, not 1"
# Hardening. Debian 12's crt1.o and crti.o carry no CET property, so no binary linked on it is
# marked for control-flow protection: look for the endbr64 landing pads instead. The
# launcher's own code calls no libc function that _FORTIFY_SOURCE could check (only memcpy
# and memmove with sizes known at run time), so the flags are checked in the compile commands.
for program in "$binary" "$probe"; do
    hardening-check --nocfprotection --nofortify "$program" || fail "hardening-check"
    # (grep -c reads to the end: with -q the writer would die of SIGPIPE and fail the pipeline.)
    landing_pads=$(objdump -d "$program" | grep -c endbr64 || true)
    [[ $landing_pads -gt 0 ]] || fail "no control-flow protection (endbr64) in $program"
    dynamic=$(readelf -d "$program")
    if grep -E '\((RUNPATH|RPATH)\)' <<<"$dynamic"; then
        fail "the installed $program has a RUNPATH"
    fi
done
compiles=$(grep -E '"command": .*/gamestarter(_[a-z]+|-probe)?\.dir/' "$build_dir/compile_commands.json" || true)
[[ -n "$compiles" ]] || fail "no compile commands of the launcher in $build_dir"
for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection \
    -fcf-protection -Werror=format-security; do
    missing=$(grep -vc -- " $flag " <<<"$compiles" || true)
    [[ $missing -eq 0 ]] || fail "$missing compile commands of the launcher lack $flag"
done
echo "Hardening: PIE, stack protector, RELRO, BIND_NOW, endbr64, no RUNPATH; flags in every compile."

# The package's own entry is there for the taskbar only; the template is what a game copies.
grep -qx 'Exec=gamestarter' "$desktop" || fail "the desktop entry does not start gamestarter"
grep -qx 'NoDisplay=true' "$desktop" || fail "the desktop entry shows in the menu"
grep -qx 'StartupWMClass=gamestarter' "$desktop" || fail "the desktop entry has no StartupWMClass"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry does not name the icon $app_id"
grep -qE '^Path=/' "$template" || fail "the template entry has no Path="
# A game's entry names the window after itself, in the file's name, -name and StartupWMClass,
# so that it, not the launcher's hidden entry, owns the window on X11 and on Wayland.
template_name=$(basename "$template" .desktop)
grep -qx "Exec=gamestarter -name $template_name" "$template" ||
    fail "the template entry does not start gamestarter -name $template_name"
grep -qx "StartupWMClass=$template_name" "$template" ||
    fail "the template entry's StartupWMClass is not $template_name"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
desktop-file-validate "$template" || fail "desktop-file-validate on the template"
appstreamcli validate --pedantic --no-net "$metainfo" || fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"

for size in 16 22 24 32 48 64 128 256; do
    icon="$icons/${size}x${size}/apps/$app_id.png"
    [[ "$(file -b "$icon")" == "PNG image data, $size x $size,"* ]] ||
        fail "no ${size}x${size} PNG icon: $(file -b "$icon")"
done

warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$manpage" 2>&1 >/dev/null)
[[ -z "$warnings" ]] || fail "man -l warns: $warnings"
rendered=$(MANWIDTH=200 man -l "$manpage" 2>/dev/null)
grep -q 'no display to open the dialog on' <<<"$rendered" || fail "the manual page does not render"

# Every changelog entry has a release in the metainfo, with its date, and the newest is this
# version.
zcat "$doc/changelog.gz" >"$work/changelog"
changelog_releases=$(dpkg-parsechangelog -l "$work/changelog" --all --format rfc822 |
    sed -n 's/^Version: //p; s/^Date: //p' | paste -d '|' - - | while IFS='|' read -r v when; do
        echo "$v $(date -u -d "$when" +%F)"
    done)
metainfo_releases=$(sed -n 's/.*<release version="\([^"]*\)" date="\([^"]*\)".*/\1 \2/p' "$metainfo")
[[ -n "$changelog_releases" && "$changelog_releases" == "$metainfo_releases" ]] ||
    fail "changelog and metainfo releases differ: [$changelog_releases] [$metainfo_releases]"
[[ "$(head -n 1 <<<"$changelog_releases")" == "$version "* ]] ||
    fail "the newest changelog entry is not version $version"
head -n 1 "$doc/copyright" | grep -qx \
    'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not machine-readable"

game="$work/game"
cp -r "$doc/examples/demo" "$game"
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
