#!/usr/bin/env bash
# Proof that the bundle (make bundle) runs on a machine without Qt or SDL. It checks the symbol
# versions the bundle needs against the baseline it promises, and that its libraries are
# Debian's files, unchanged. It makes a minimal
# Debian 12 root with debootstrap, adds only the desktop baseline that the bundle leaves out,
# unpacks the bundle beside the demo game in that root, and runs the launcher there against an
# Xvfb of this machine, once started in the game's folder and once as a double-click starts it
# (working folder /, the launcher by its full path); then once more on this machine itself,
# which has Qt and SDL installed and where QT_PLUGIN_PATH and QT_QPA_PLATFORM_PLUGIN_PATH name
# its Qt's plugins. Each time: the dialog paints, the probe lists the X server's modes, Enter
# starts the stand-in player with the expected arguments, config.xml is saved, and every
# library that the launcher and its probe helper map is the bundle's or the baseline's. The
# double-click leaves another program's config.xml in the working folder alone, and the start
# in the game's folder follows a 13 pt font from GTK's settings.ini.
# Last, a double-click in the root in a Wayland session without X (a headless Weston): the
# dialog paints through the bundle's Wayland platform.
# As root (debootstrap, chroot). Usage: packaging/bundle-test.sh [BUILD_DIR]   (default: build)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}

fail() {
    echo "bundle test FAILED: $*" >&2
    exit 1
}

[[ $(id -u) -eq 0 ]] || fail "run it as root: debootstrap and chroot need it"
"$source_dir/tools/install-deps.sh" debootstrap debian-archive-keyring xvfb xdotool imagemagick \
    weston devscripts binutils
make -C "$source_dir" bundle BUILD="$build"

build_dir=$(cd "$source_dir" && cd "$build" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
name="gamestarter-$version-x86_64"
archive="$build_dir/$name.tar.gz"
[[ -f "$archive" ]] || fail "no bundle $archive"
work="$build_dir/bundle-test"
mkdir -p "$work"

# The bundle itself: one folder, the launcher with its RPATH and its hardening, and no
# library that is the player's system's to bring.
listing=$(tar -tzf "$archive")
[[ -z "$(grep -v "^$name/" <<<"$listing" || true)" ]] || fail "the archive holds more than $name/"
unpacked="$work/unpacked"
rm -rf "$unpacked" && mkdir -p "$unpacked" && tar -xzf "$archive" -C "$unpacked"
bundle="$unpacked/$name"
for file in gamestarter gamestarter-probe qt.conf README; do
    [[ -f "$bundle/$file" ]] || fail "the bundle lacks $file"
done
# An RPATH, not a RUNPATH: the loader then uses it for every library the programs load.
search_path() { readelf -d "$1" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\1 \2/p'; }
for program in gamestarter gamestarter-probe; do
    [[ "$(search_path "$bundle/$program")" == 'RPATH $ORIGIN/gamestarter-runtime/lib' ]] ||
        fail "the search path of $program is [$(search_path "$bundle/$program")]"
    hardening-check --nocfprotection --nofortify "$bundle/$program" || fail "hardening-check"
    landing_pads=$(objdump -d "$bundle/$program" | grep -c endbr64 || true)
    [[ $landing_pads -gt 0 ]] || fail "no control-flow protection (endbr64) in the bundled $program"
done
libraries=$(cd "$bundle/gamestarter-runtime/lib" && ls)
plugins=$(cd "$bundle/gamestarter-runtime/plugins" && find . -name '*.so' | sed 's#^\./##' | sort)
# Each library and plugin is Debian's file as this machine has it installed, byte for byte.
system_lib=/usr/lib/$(gcc -print-multiarch)
for library in $libraries; do
    original=$(readlink -f "$system_lib/$library")
    dpkg -S "$original" >/dev/null 2>&1 && cmp -s "$original" "$bundle/gamestarter-runtime/lib/$library" ||
        fail "$library is not Debian's $original, unchanged"
done
for plugin in $plugins; do
    cmp -s "$system_lib/qt6/plugins/$plugin" "$bundle/gamestarter-runtime/plugins/$plugin" ||
        fail "the plugin $plugin is not Debian's, unchanged"
done
left_out='^(ld-linux|lib(c|m|dl|pthread|rt|stdc\+\+|gcc_s|GL|EGL|GLX|GLdispatch|X11|xcb|wayland-client|fontconfig|freetype|dbus-1|xkbcommon|pulse)\.so)'
shipped_wrongly=$(grep -E "$left_out" <<<"$libraries" || true)
[[ -z "$shipped_wrongly" ]] || fail "the bundle ships what the system must bring: $shipped_wrongly"
for expected in libQt6Core.so.6 libQt6Gui.so.6 libQt6Widgets.so.6 libQt6Xml.so.6 libQt6DBus.so.6 \
    libSDL2-2.0.so.0 libicuuc.so.72 libpcre2-16.so.0 libzstd.so.1 libOpenGL.so.0; do
    grep -qx "$expected" <<<"$libraries" || fail "the bundle lacks $expected"
done
for expected in platforms/libqxcb.so platforms/libqwayland-generic.so \
    wayland-shell-integration/libxdg-shell.so xcbglintegrations/libqxcb-glx-integration.so; do
    grep -qx "$expected" <<<"$plugins" || fail "the bundle lacks the plugin $expected"
done
# What the README promises of the player's system: glibc 2.35 and GCC 12's run-times. The check
# must see a file past it, here a program that needs glibc 2.36's arc4random.
past="$work/past-baseline"
rm -rf "$past" && mkdir -p "$past"
printf '#include <stdlib.h>\nint main(void) { return (int)(arc4random() & 1); }\n' >"$past/new.c"
gcc -o "$past/new" "$past/new.c"
past_found=$("$source_dir/packaging/bundle-baseline.sh" "$past") &&
    fail "the baseline check passed a program that needs GLIBC_2.36"
[[ "$past_found" == *"new needs GLIBC_2.36"* ]] || fail "the baseline check said: $past_found"
baseline_found=$("$source_dir/packaging/bundle-baseline.sh" "$bundle") ||
    fail "the bundle needs more than the baseline: $baseline_found"
# What the Qt libraries that every start loads link and the bundle ships.
qt_needs=$(cd "$bundle/gamestarter-runtime/lib" && for qt in Core Gui Widgets Xml DBus; do
    readelf -d "libQt6$qt.so.6" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
done | sort -u | while read -r needed; do [[ -f "$needed" ]] && echo "$needed"; done || true)
echo "Bundle: $(du -h "$archive" | cut -f1) packed, $(du -sh "$bundle" | cut -f1) unpacked;" \
    "$(wc -w <<<"$libraries") libraries, $(wc -w <<<"$plugins") plugins."

# The baseline: what the bundle leaves to the desktop. Through GL it brings Mesa, and with
# Mesa's LLVM an ICU of the same version as the bundle's; HarfBuzz brings GLib. So the maps
# are checked below for the bundle's copies of what Qt links, not only for strangers.
baseline=(
    libx11-6 libx11-xcb1 libxext6 libxcursor1 libxi6 libxfixes3 libxrandr2 libxrender1 libxss1
    libice6 libsm6
    libxcb1 libxcb-glx0 libxcb-randr0 libxcb-render0 libxcb-shape0 libxcb-shm0 libxcb-sync1
    libxcb-xfixes0 libxcb-xkb1
    libgl1 libegl1 libglx0 libgbm1 libdrm2
    libwayland-client0 libwayland-cursor0 libwayland-egl1
    libfontconfig1 libfreetype6 libharfbuzz0b fonts-dejavu-core
    libdbus-1-3 libxkbcommon0 libxkbcommon-x11-0 libasound2 libpulse0
)
suite=bookworm
root="$work/root"
stamp="$suite ${baseline[*]}"
if [[ ! -f "$root/.baseline" || "$(cat "$root/.baseline")" != "$stamp" ]]; then
    # The machine's own Debian mirror, as apt knows it.
    mirror=$(apt-get indextargets --format '$(SITE) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
        awk -v suite="$suite" '$2 == suite && $3 == "main" { print $1; exit }')
    [[ -n "$mirror" ]] || fail "apt knows no mirror of $suite main (apt-get update first)"
    rm -rf "$root" "$root.new"
    echo "Making a minimal $suite root with the desktop baseline (${#baseline[@]} packages)..."
    debootstrap --variant=minbase --include="$(
        IFS=,
        echo "${baseline[*]}"
    )" "$suite" "$root.new" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        fail "debootstrap, see $work/debootstrap.log"
    echo "$stamp" >"$root.new/.baseline"
    mv "$root.new" "$root"
fi
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
qt_or_sdl=$(in_root dpkg-query -W -f '${Package}\n' | grep -iE '^lib(qt|sdl)' || true)
[[ -z "$qt_or_sdl" ]] || fail "the root has Qt or SDL: $qt_or_sdl"
# Every file of the root's packages, under its path after /usr was merged, as maps shows it.
in_root sh -c "dpkg-query -W -f '\${Package}\n' | xargs dpkg-query -L" |
    sed -E 's#^/(lib|lib64|bin|sbin)/#/usr/\1/#' | sort -u >"$work/baseline-files"

# In the root, every library and plugin of the bundle finds what it links; the Wayland plugins
# too, which the run under X below does not load. Loaded by the programs, they search the
# programs' RPATH, which ldd of a library alone does not know: LD_LIBRARY_PATH stands in for it.
rm -rf "$root/game" && mkdir "$root/game" && cp -a "$bundle/." "$root/game/"
unshare --mount --fork -- sh -c 'mount -t proc proc "$1/proc" && exec chroot "$1" sh -c "
    cd /game && for file in gamestarter gamestarter-probe; do
        ldd \"\$file\" | sed \"s#^#\$file: #\"
    done && for file in \$(find gamestarter-runtime -name \"*.so*\"); do
        LD_LIBRARY_PATH=/game/gamestarter-runtime/lib ldd \"\$file\" | sed \"s#^#\$file: #\"
    done"' sh "$root" >"$work/ldd.txt"
missing=$(grep 'not found' "$work/ldd.txt" || true)
[[ -z "$missing" ]] || fail "in the root, libraries are not found: $missing"
echo "In the root, every library that the bundle's $(cut -d: -f1 "$work/ldd.txt" | sort -u | wc -l)" \
    "binaries link is found."

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -br -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
launcher_runner= weston=
# Each one whatever became of the others: a launcher that has died already must not keep the
# servers alive.
cleanup() {
    set +e
    [[ -n "$launcher_runner" ]] && kill "$launcher_runner" 2>/dev/null
    [[ -n "$weston" ]] && kill "$weston" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    true
}
trap cleanup EXIT
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
display=":$(cat "$work/display")"
[[ "$display" != ":" ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=$display

# The player's command line for the demo's config.xml under this Xvfb: its only mode, full
# screen, 32 bits, no stereo, the console closed, every switch off.
expected_arguments=(-f 1280 1024 32)
for switch in fixedtime nomipmap show_framerate show_properties show_profile vertexarrays \
    zandrel_material; do
    expected_arguments+=(-g "$switch" = 0)
done
expected_arguments+=(demo.dat)

# Every mapped library must be the bundle's or, in the root, a file of the root's packages; no
# Qt library, Qt plugin or SDL may come from anywhere but the bundle, and what Qt links comes
# from the bundle where the bundle has it. $2: the root, or "" for this machine; $3: the game's
# folder as this machine sees it.
check_maps() {
    local maps=$1 prefix=$2 game=$3 what=$4 path from_bundle=0 from_system=() foreign=()
    while read -r path; do
        if [[ "$path" == "$game/gamestarter" || "$path" == "$game/gamestarter-probe" ||
            "$path" == "$game/gamestarter-runtime/"* ]]; then
            from_bundle=$((from_bundle + 1))
            continue
        fi
        # (By name and by the path inside the root: this checkout's own path may hold anything.)
        local name=${path##*/} inner=${path#"$prefix"}
        if [[ "$name" == libQt6* || "$name" == libSDL2* || "$inner" == */plugins/* ]]; then
            foreign+=("$path")
        elif [[ -n "$prefix" ]] && { [[ "$path" != "$prefix/"* ]] ||
            ! grep -qxF -- "${path#"$prefix"}" "$work/baseline-files"; }; then
            foreign+=("$path")
        fi
        from_system+=("$(basename "$path")")
    done < <(awk '$6 ~ /\.so(\.[0-9]+)*$/ { print $6 }' "$maps" | sort -u)
    # The launcher links Qt, which must be the bundle's; the probe's helper links no Qt at all.
    local needed
    if [[ "$what" == launcher ]]; then
        for needed in $qt_needs; do
            grep -qF " $game/gamestarter-runtime/lib/$needed" "$maps" ||
                foreign+=("$needed (not the bundle's)")
        done
    fi
    [[ ${#foreign[@]} -eq 0 ]] || fail "$what mapped from outside the bundle and baseline: ${foreign[*]}"
    echo "  $what: $from_bundle files of the bundle, ${#from_system[@]} of the system:" \
        "${from_system[*]}"
}

# Lays the demo game with the bundle unpacked in it, in the root $2 ("" for this machine
# itself), and starts the launcher by its full path from the folder $3 (in the root) for the
# scenario $1, in the X session, or the Wayland one when $4 is "wayland". Then waits for the
# probe's helper. Sets game (the game's folder as this machine sees it), out and pid.
start_launcher() {
    local scenario=$1 prefix=$2 cwd=$3 session=${4:-x11} inner session_dir=
    out="$work/$scenario"
    if [[ -n "$prefix" ]]; then
        game="$prefix/game" inner=/game
    else
        game="$work/host-game" inner="$work/host-game"
    fi
    # The player's output goes to its log there, the launcher's standard error being no
    # terminal.
    player_log_dir="$game-state/gamestarter"
    rm -rf "$game" "$game-state" "$out" && mkdir -p "$game" "$out"
    tar -xzf "$archive" -C "$game" --strip-components=1
    cp "$source_dir/demo/config.xml" "$source_dir/demo/splash.png" "$game/"
    install -m 755 "$source_dir/demo/zandrelplayer-standin" "$game/zandrelplayer"
    # Nothing of this shell's environment: no LD_LIBRARY_PATH or QT_PLUGIN_PATH to help, only
    # what the scenario adds. In the Wayland session nothing names the platform either: the
    # launcher and Qt choose it.
    local environment="DISPLAY=$display QT_QPA_PLATFORM=xcb $scenario_environment"
    if [[ "$session" == wayland ]]; then
        session_dir=$wayland_dir
        environment="WAYLAND_DISPLAY=$wayland_socket XDG_RUNTIME_DIR=/run/session"
        [[ -n "$prefix" ]] || environment="WAYLAND_DISPLAY=$wayland_socket XDG_RUNTIME_DIR=$wayland_dir"
    fi
    local start="cd '$cwd' && exec env -i $environment HOME=/root PATH=/usr/bin:/bin \
        XDG_STATE_HOME='$inner-state' LANG=C.UTF-8 '$inner/gamestarter'"
    if [[ -n "$prefix" ]]; then
        # The compositor's socket is a file: its folder is mounted into the root.
        unshare --mount --fork --kill-child -- sh -c 'mount -t proc proc "$1/proc" &&
            { [ -z "$3" ] || { mkdir -p "$1/run/session" && mount --bind "$3" "$1/run/session"; }; } &&
            exec chroot "$1" sh -c "$2"' \
            sh "$prefix" "$start" "$session_dir" </dev/null >"$out/stdout" 2>"$out/stderr" &
    else
        sh -c "$start" </dev/null >"$out/stdout" 2>"$out/stderr" &
    fi
    launcher_runner=$!
    # Everything from here to the launcher execs in place, but for unshare, whose one child
    # it is. The probe is over some 100 ms after the start: the looks below use bash's
    # builtins only, never sleep, and count in arithmetic loops (a word list of their length
    # would take longer to make than the probe).
    pid=$launcher_runner
    local i
    if [[ -n "$prefix" ]]; then
        pid=
        for ((i = 0; i < 100000; i++)); do
            read -r pid _ 2>/dev/null <"/proc/$launcher_runner/task/$launcher_runner/children" || true
            [[ -n "$pid" ]] && break
        done
        [[ -n "$pid" ]] || fail "$scenario: the launcher did not start"
    fi

    # The probe's helper loads SDL for its query and then stays, as the controller bridge: one
    # look at its maps with SDL in them is enough here; the fuller one, after its report, is
    # taken once the dialog is open (check_open_launcher).
    local child lines seen=0
    helper=
    for ((i = 0; i < 200000; i++)); do
        child=
        read -r child _ 2>/dev/null <"/proc/$pid/task/$pid/children" || true
        if [[ -n "$child" ]] && mapfile -t lines 2>/dev/null <"/proc/$child/maps" &&
            [[ "${lines[*]}" == *libSDL2-2.0.so.0* ]]; then
            printf '%s\n' "${lines[@]}" >"$out/probe.maps"
            helper=$child seen=1
            break
        elif ! kill -0 "$pid" 2>/dev/null; then
            break
        fi
    done
    kill -0 "$pid" 2>/dev/null || fail "$scenario: the launcher ended early: $(cat "$out/stderr")"
    [[ $seen -gt 0 ]] || fail "$scenario: the probe's helper was never seen with SDL loaded"
}

# The launcher's dialog open: its maps, and the folder it works in.
check_open_launcher() {
    local scenario=$1
    cp "/proc/$pid/maps" "$out/launcher.maps"
    # The dialog waited for the probe's report: the bridge has all of SDL mapped by now.
    cp "/proc/$helper/maps" "$out/probe.maps" 2>/dev/null || true
    local folder
    folder=$(readlink "/proc/$pid/cwd")
    [[ "$folder" == "$game" ]] || fail "$scenario: the launcher works in $folder, not in $game"
}

# Under X: the dialog paints, Enter starts the player with the expected arguments, and
# config.xml is saved with the X server's modes.
run_x11_scenario() {
    local scenario=$1 prefix=$2
    start_launcher "$@"
    local window
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Configuration$' | head -n 1) ||
        fail "$scenario: no dialog; $(cat "$out/stderr")"
    [[ "$(xdotool getwindowpid "$window")" == "$pid" ]] ||
        fail "$scenario: the dialog is not the launcher's"
    dialog_width[$scenario]=$(xdotool getwindowgeometry "$window" |
        sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
    sleep 0.5 # let the first paint land
    import -window root "$out/screen.png"
    local colours
    colours=$(identify -format '%k' "$out/screen.png")
    [[ $colours -gt 100 ]] ||
        fail "$scenario: the screen shows $colours colours: the dialog did not paint"
    check_open_launcher "$scenario"

    xdotool windowfocus --sync "$window" key Return
    local status=0
    wait "$launcher_runner" || status=$?
    launcher_runner=
    [[ $status -eq 0 ]] || fail "$scenario: the launcher ended with status $status: $(cat "$out/stderr")"
    # The player runs detached: give it a bounded while to print its last argument.
    for _ in $(seq 100); do
        cat "$player_log_dir"/*.log 2>/dev/null | grep -qF '[demo.dat]' && break
        sleep 0.05
    done
    local got
    got=$(cat "$player_log_dir"/*.log 2>/dev/null | sed -n 's/^  \[\(.*\)\]$/\1/p')
    [[ "$got" == "$(printf '%s\n' "${expected_arguments[@]}")" ]] ||
        fail "$scenario: the player got [$(tr '\n' ' ' <<<"$got")], not [${expected_arguments[*]}]"
    # Saved, with the list the probe rebuilt from the X server's one mode.
    cmp -s "$source_dir/demo/config.xml" "$game/config.xml" && fail "$scenario: config.xml was not saved"
    local modes
    modes=$(sed -n '/<resolution/,/<\/resolution>/p' "$game/config.xml" | tr -d ' \n')
    [[ "$modes" == '<resolutionvalue="0"><itemx="1280"y="1024"/></resolution>' ]] ||
        fail "$scenario: the saved modes are not Xvfb's: $modes"

    echo "$scenario: the dialog painted ($colours colours), the probe listed 1280x1024," \
        "the player got its ${#expected_arguments[@]} arguments, config.xml was saved."
    check_maps "$out/launcher.maps" "$prefix" "$game" "launcher"
    check_maps "$out/probe.maps" "$prefix" "$game" "probe helper"
}

# A screenshot of the compositor's output into $1.
wayland_screenshot() {
    local shots="$work/shots"
    rm -rf "$shots" && mkdir "$shots"
    (cd "$shots" && XDG_RUNTIME_DIR="$wayland_dir" WAYLAND_DISPLAY="$wayland_socket" \
        timeout 10 weston-screenshooter) || fail "weston-screenshooter: $(tail -n 3 "$work/weston.log")"
    mv "$shots"/wayland-screenshot-*.png "$1"
}

# In a Wayland session without X (no DISPLAY): the launcher opens its dialog through the
# bundle's Wayland plugins, and ends on SIGTERM without touching config.xml.
run_wayland_scenario() {
    local scenario=$1 prefix=$2
    start_launcher "$@" wayland
    local plugin="$game/gamestarter-runtime/plugins/wayland-shell-integration/libxdg-shell.so"
    for _ in $(seq 100); do
        grep -qF "$plugin" "/proc/$pid/maps" 2>/dev/null && break
        sleep 0.1
    done
    grep -qF "$plugin" "/proc/$pid/maps" 2>/dev/null ||
        fail "$scenario: the launcher did not open a window: $(cat "$out/stderr")"
    sleep 0.5 # let the first paint land
    wayland_screenshot "$out/screen.png"
    local changed
    changed=$(compare -metric AE "$wayland_before" "$out/screen.png" null: 2>&1 || true)
    changed=$(printf '%.0f' "$changed" 2>/dev/null || echo 0)
    # The dialog is some 700 x 240 pixels.
    [[ $changed -gt 50000 && $changed -lt 1000000 ]] ||
        fail "$scenario: $changed pixels changed on the screen: the dialog did not paint"
    check_open_launcher "$scenario"
    grep -qF "$game/gamestarter-runtime/plugins/platforms/libqwayland-" "$out/launcher.maps" ||
        fail "$scenario: the launcher did not load the bundle's Wayland platform"

    kill -TERM "$pid"
    local status=0
    wait "$launcher_runner" || status=$?
    launcher_runner=
    [[ $status -eq 143 ]] || fail "$scenario: the launcher ended with status $status, not SIGTERM's 143"
    cmp -s "$source_dir/demo/config.xml" "$game/config.xml" ||
        fail "$scenario: config.xml changed on SIGTERM"
    # The probe opens no window: SDL leaves libdecor, which would look for its plugins, unloaded.
    ! grep -qi 'plugin directory\|libdecor' "$out/stderr" ||
        fail "$scenario: libdecor spoke: $(cat "$out/stderr")"

    echo "$scenario: the dialog painted through the bundle's Wayland platform ($changed pixels)," \
        "SIGTERM ended it, config.xml untouched."
    check_maps "$out/launcher.maps" "$prefix" "$game" "launcher"
    check_maps "$out/probe.maps" "$prefix" "$game" "probe helper"
}

# A Wayland compositor without X, for the Wayland session: Weston, headless, with screenshots.
wayland_dir="$work/session" wayland_socket=gamestarter-test
rm -rf "$wayland_dir" && mkdir -m 700 "$wayland_dir"
XDG_RUNTIME_DIR="$wayland_dir" weston --backend=headless-backend.so --use-pixman --debug \
    --socket="$wayland_socket" --width=1280 --height=1024 --idle-time=0 >"$work/weston.log" 2>&1 &
weston=$!
for _ in $(seq 100); do
    [[ -S "$wayland_dir/$wayland_socket" ]] && break
    sleep 0.1
done
[[ -S "$wayland_dir/$wayland_socket" ]] || fail "Weston did not start: $(tail -n 5 "$work/weston.log")"
# The desktop as it shows before any window: two screenshots alike, of more than one colour.
wayland_before="$work/wayland-before.png"
wayland_screenshot "$wayland_before"
for _ in $(seq 50); do
    sleep 0.2
    wayland_screenshot "$work/wayland-again.png"
    [[ $(identify -format '%k' "$wayland_before") -gt 1 ]] &&
        compare -metric AE "$wayland_before" "$work/wayland-again.png" null: 2>/dev/null && break
    mv "$work/wayland-again.png" "$wayland_before"
done

scenario_environment=
declare -A dialog_width
# The desktop's font at 13 pt, as GTK's settings.ini states it.
mkdir -p "$root/root/.config/gtk-3.0"
printf '[Settings]\ngtk-font-name=DejaVu Sans 13\n' >"$root/root/.config/gtk-3.0/settings.ini"
run_x11_scenario in-game-folder "$root" /game
rm -r "$root/root/.config/gtk-3.0"
# A double-click from a folder with another program's config.xml, which stays as it was.
other_config=$'<?xml version=\'1.0\'?>\n<other>\n\t<fullscreen value="true"> </fullscreen>\n</other>\n'
printf '%s' "$other_config" >"$root/config.xml"
run_x11_scenario double-click "$root" /
[[ "$(cat "$root/config.xml"; echo .)" == "$other_config." ]] ||
    fail "double-click: the working folder's config.xml of another program changed"
rm "$root/config.xml"
# At 13 pt the dialog grows with its texts (which tests/tst_fit.cpp checks whole).
[[ ${dialog_width[in-game-folder]} -gt $((dialog_width[double-click] * 5 / 4)) ]] ||
    fail "the 13 pt font of settings.ini did not reach the dialog:" \
        "${dialog_width[in-game-folder]} pixels wide, ${dialog_width[double-click]} at 9 pt"
echo "The dialog is ${dialog_width[in-game-folder]} pixels wide at 13 pt from settings.ini," \
    "${dialog_width[double-click]} at 9 pt."
# This machine has Qt and SDL installed: the bundle must still use its own, even where the
# player's environment names the machine's Qt plugins.
host_plugins=$system_lib/qt6/plugins
scenario_environment="QT_PLUGIN_PATH=$host_plugins QT_QPA_PLATFORM_PLUGIN_PATH=$host_plugins/platforms"
run_x11_scenario host-double-click "" /
scenario_environment=
run_wayland_scenario wayland-double-click "$root" /
rm -rf "$root/game" "$work/host-game"
echo "Bundle test passed: $name.tar.gz"
