#!/bin/sh
# For a bare Debian (a minimal install has no make): installs make, after which `make run` and
# `make test` install the rest. Needs only the shell. Run it as root; otherwise it says how.
set -eu
if command -v make >/dev/null 2>&1; then
    echo "make is installed: run make run, or make test."
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "make is missing. Install it as root, then run make run:" >&2
    echo "  su -c 'apt-get update && apt-get install -y make'" >&2
    echo "(or with sudo, where it is set up: sudo apt-get install -y make)" >&2
    exit 1
fi
echo "Installing make..."
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends make >/dev/null
echo "make is installed: run make run, or make test."
