#!/usr/bin/env bash
# Installs the Debian packages given as arguments that are not installed yet.
# As root with apt-get, telling how far it has come; otherwise prints the command to run as root
# and stops.
set -euo pipefail
missing=()
for package in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
if [[ $(id -u) -ne 0 ]]; then
    echo "Missing Debian packages. Install them as root:" >&2
    echo "  su -c 'apt-get update && apt-get install -y ${missing[*]}'" >&2
    echo "(or with sudo, where it is set up: sudo apt-get install -y ${missing[*]})" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# One refresh of the package lists serves every call of this script in a run.
if [[ -z $(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -mmin -60 2>/dev/null) ]]; then
    echo "Reading Debian's package lists..."
    apt-get update -qq
fi
echo "Installing: ${missing[*]} (and what they need)"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# apt tells its progress on a descriptor of its own: one line at each tenth of the download and
# of the installation, while its own output goes to the log, shown only when it fails.
if ! apt-get install -y -q --no-install-recommends -o APT::Status-Fd=3 "${missing[@]}" \
    3>&1 >"$log" 2>&1 | awk -F: '
        $1 == "dlstatus" || $1 == "pmstatus" {
            step = $1 == "dlstatus" ? "downloaded" : "installed"
            tenth = int($3 / 10)
            if (step != shown_step || tenth > shown) {
                printf "  %s %d%%\n", step, tenth * 10
                fflush()
                shown_step = step
                shown = tenth
            }
        }'; then
    tail -n 20 "$log" >&2
    echo "apt-get install failed" >&2
    exit 1
fi
