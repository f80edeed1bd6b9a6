#!/usr/bin/env bash
# `make soak`: transfers over a noisy line, one run of each fault, uploads with
# fixed and adaptive frame sizes at several damage rates, and the waits of 200 KB
# both ways on a line damaged up, down and both ways, tavro against tavro-hostsim;
# prints the tables and exits non-zero on a failure.
# Usage: bench/soak.sh <builddir> [options, see bench/soak.py --help]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build}" && pwd)"
shift || true

cmake --build "$build" --target tavro tavro-hostsim
work="$(mktemp -d "${TMPDIR:-/tmp}/tavro-soak.XXXXXX")"
python3 "$here/soak.py" --build "$build" --work "$work" "$@" && status=0 || status=$?
echo
python3 "$here/frame_sizes.py" --build "$build" --work "$work" || status=1
echo
# SOAK_BEFORE=<another build> runs the same waits through it as well, side by side.
python3 "$here/noisy_waits.py" --build "$build" --work "$work" ${SOAK_BEFORE:+--before "$SOAK_BEFORE"} || status=1
# The disk-full case mounts a small tmpfs in there; an interrupted run may leave it.
awk -v w="$work/" 'index($2, w) == 1 {print $2}' /proc/mounts | xargs -r -n1 umount 2>/dev/null || true
if [ -d "$work/failed" ]; then
  echo "logs of the transfers that did not end identical: $work/failed"
  find "$work" -mindepth 1 -maxdepth 1 ! -name failed -exec rm -rf {} +
else
  rm -rf "$work"
fi
exit "$status"
