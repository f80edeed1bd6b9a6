#!/usr/bin/env bash
# Runs fuzz/run.sh and prints one table from its output: per target the kept
# inputs replayed, executions, corpus size, and crashes found.
# Usage: bench/fuzz_summary.sh [seconds per target]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mktemp "${TMPDIR:-/tmp}/tavro-fuzz.XXXXXX")"
"$here/../fuzz/run.sh" "${1:-10}" >"$out" 2>&1
status=$?
python3 - "$out" <<'PY'
import re, sys
rows, cur = [], None
for line in open(sys.argv[1], errors="replace"):
    m = re.match(r"== (\S+): (replaying|fuzzing)", line)
    if m:
        if cur is None or cur["target"] != m.group(1):
            cur = {"target": m.group(1), "replayed": "-", "execs": "-", "corpus": "-", "crashes": 0}
            rows.append(cur)
        if m.group(2) == "replaying":
            cur["replayed"] = "yes"
        continue
    if cur is None:
        continue
    m = re.match(r"stat::number_of_executed_units: (\d+)", line)
    if m:
        cur["execs"] = m.group(1)
    m = re.search(r"#\d+\s+DONE\s+cov: \d+ ft: \d+ corp: (\d+)", line)
    if m:
        cur["corpus"] = m.group(1)
    if "Test unit written to" in line:
        cur["crashes"] += 1
head = ["target", "kept inputs replayed", "executions", "corpus", "crashes"]
table = [head] + [[r["target"], r["replayed"], r["execs"], r["corpus"], str(r["crashes"])] for r in rows]
w = [max(len(r[i]) for r in table) for i in range(len(head))]
for n, r in enumerate(table):
    print("  ".join(c.ljust(w[i]) if i == 0 else c.rjust(w[i]) for i, c in enumerate(r)))
    if n == 0:
        print("  ".join("-" * x for x in w))
if not rows:
    print("fuzz/run.sh ran no target; its output follows")
    print(open(sys.argv[1], errors="replace").read()[-3000:])
PY
grep -h "SUMMARY: \|Test unit written" "$out" | sed 's/^/  /'
rm -f "$out"
exit $status
