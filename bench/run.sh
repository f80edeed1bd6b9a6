#!/usr/bin/env bash
# `make bench`: the micro benchmarks, then tavro against tavro-hostsim over a
# pseudo-terminal at several line rates, and how busy it keeps a slow line
# (beside the client binary TAVRO_BEFORE names, when set); prints one table of each.
# Usage: bench/run.sh <builddir> [e2e options, see bench/bench_e2e.py --help]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build}" && pwd)"
shift || true

cmake --build "$build" --target tavro tavro-hostsim tavro_pty_round_trip
work="$(mktemp -d "${TMPDIR:-/tmp}/tavro-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "== end to end: tavro against tavro-hostsim over a pseudo-terminal"
python3 "$here/bench_e2e.py" --build "$build" --work "$work" --stream-out "$work/download.stream" "$@"

echo
echo "== a slow line kept busy: 20 KB at 38400 and 9600 baud${TAVRO_BEFORE:+, beside $TAVRO_BEFORE}"
python3 "$here/line_use.py" --build "$build" --work "$work" --repeat 3 ${TAVRO_BEFORE:+--before "$TAVRO_BEFORE"}

echo
python3 "$here/batch_waits.py" --build "$build" --work "$work"

echo
python3 "$here/lines.py" --build "$build" --work "$work"

echo
echo "== micro benchmarks"
if cmake --build "$build" --target tavro_bench; then
  if [ -s "$work/download.stream" ]; then export TAVRO_BENCH_STREAM="$work/download.stream"; fi
  "$build/bench/tavro_bench" --benchmark_min_time=0.2 --benchmark_counters_tabular=true
else
  echo "tavro_bench: not built (see the compiler output above)"
fi
