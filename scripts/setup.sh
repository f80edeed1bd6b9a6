#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when some are missing:
# nothing happens when all are there.  Root installs with apt-get; another user
# goes through sudo.  On a machine without apt-get the missing packages are listed
# and the script fails, so that make stops before a build that cannot succeed.
# Extra packages may be named as arguments (CI adds what its own steps need).
# Usage: scripts/setup.sh [package ...]
set -euo pipefail

# What the build, the tests and the optional parts (benchmarks, the manual pages)
# need.  A new dependency of the build or the tests goes here.
packages=(
    cmake ninja-build g++ libncurses-dev libgtest-dev libgmock-dev tmux
    libbenchmark-dev man-db groff-base ser2net
)
packages+=("$@")

[ "${TAVRO_SKIP_SETUP:-}" = 1 ] && exit 0

installed() {
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "setup: this is no Debian system, so the packages cannot be checked; the build needs:" >&2
    echo "  ${packages[*]}" >&2
    echo "setup: install their equivalents, then run make with TAVRO_SKIP_SETUP=1" >&2
    exit 1
fi

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
if ! command -v apt-get >/dev/null 2>&1; then
    echo "setup: apt-get is not here; install these packages, then run make again:" >&2
    echo "  ${missing[*]}" >&2
    exit 1
fi
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "setup: not root and no sudo; as root, run:" >&2
        echo "  apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq "${missing[@]}"
