#!/usr/bin/env python3
"""A batch over several lines at once: 16 uploads of 20 KB on 1, 2, 4 and 8 lines,
each line throttled to 3840 characters a second (tavro-hostsim --lines N --cps),
over one host directory.  Shows the wall time, the speed-up over one line, the
client's CPU seconds per line and its peak RSS.  Targets: N lines at least 0.9 x N
times as fast as one (wall of N lines <= 1.1 x one line's / N), CPU per line flat,
RSS growing by no more than 1 MB a line.  Columns: bench/README.md.
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from bench_e2e import print_table  # noqa: E402

SPEED_UP_SHARE = 0.9      # of N, the least speed-up on N lines
RSS_PER_LINE_KB = 1024    # the most the peak RSS may grow by for each line


def run_lines(opts, lines):
    case = tempfile.mkdtemp(prefix=f"lines-{lines}-", dir=opts.work)
    host_dir, pc_dir = os.path.join(case, "host"), os.path.join(case, "pc")
    os.mkdir(host_dir)
    os.mkdir(pc_dir)
    batch = []
    for i in range(opts.jobs):
        harness.make_file(os.path.join(pc_dir, f"f{i}.bin"), opts.size, "binary", 300 + i)
        batch.append(f"PUT f{i}.bin F{i}")
    with open(os.path.join(pc_dir, "jobs.bat"), "w") as out:
        out.write("\n".join(batch) + "\n")
    extra = ["--idle", "120", "--lines", str(lines)] if lines > 1 else ["--idle", "120"]
    sim = harness.start_simulator(opts.hostsim, host_dir, None, cps=opts.cps, extra=extra)
    try:
        prm = os.path.join(pc_dir, "lines.prm")
        harness.write_parameter_file(prm, sim.device, "crc", [f"LINES={lines}"])
        result = harness.run_client(opts.tavro, ["lines.prm", "@jobs.bat"], pc_dir, timeout=opts.bound)
    finally:
        sim.stop()
    identical = all(harness.same_file(os.path.join(pc_dir, f"f{i}.bin"), os.path.join(host_dir, f"F{i}"))
                    for i in range(opts.jobs))
    shutil.rmtree(case, ignore_errors=True)
    return {
        "lines": lines, "result": "ok" if result.exit_code == 0 and identical else f"FAIL({result.exit_code})",
        "wall": result.wall, "cpu": result.cpu, "cpu_line": result.cpu / lines, "rss": result.max_rss_kb,
    }


COLUMNS = [
    ("lines", "lines", "{}"), ("result", "result", "{}"), ("wall", "wall s", "{:.1f}"),
    ("speed_up", "speed-up", "{:.2f}"), ("goal", "goal", "{:.2f}"), ("cpu", "CPU s", "{:.2f}"),
    ("cpu_line", "CPU s a line", "{:.2f}"), ("rss", "peak RSS KB", "{}"),
]


def main():
    parser = harness.bench_arguments(__doc__)
    parser.add_argument("--lines", default="1,2,4,8", help="the numbers of lines to run on")
    parser.add_argument("--jobs", type=int, default=16, help="uploads in the batch (default 16)")
    parser.add_argument("--size", type=int, default=20 * 1024, help="bytes an upload (default 20 KB)")
    parser.add_argument("--cps", type=float, default=3840, help="each line's rate, characters a second")
    parser.add_argument("--bound", type=float, default=900, help="wall seconds a batch may take")
    opts = parser.parse_args()
    return harness.run_in_scratch(opts, "tavro-lines-", measure)


def measure(opts):
    counts = [int(n) for n in opts.lines.split(",")]
    print(f"== a batch over several lines: {opts.jobs} uploads of {opts.size // 1024} KB, "
          f"each line at {opts.cps:g} cps")
    # One after another: the lines of one run share the machine, and so would two runs.
    rows = [run_lines(opts, n) for n in counts]
    one = next((r for r in rows if r["lines"] == 1), None)
    for row in rows:
        row["speed_up"] = one["wall"] / row["wall"] if one else None
        row["goal"] = SPEED_UP_SHARE * row["lines"]
    print_table(rows, COLUMNS)
    print()
    met = all(r["result"] == "ok" for r in rows)
    if one:
        for row in rows:
            if row["lines"] == 1:
                continue
            fast = row["speed_up"] >= row["goal"]
            lean = row["rss"] - one["rss"] <= RSS_PER_LINE_KB * (row["lines"] - 1)
            met = met and fast and lean
            print(f"{row['lines']} lines: {row['speed_up']:.2f} x one line (goal {row['goal']:.2f}): "
                  f"{'met' if fast else 'MISSED'}; RSS {row['rss'] - one['rss']:+d} KB "
                  f"(at most {RSS_PER_LINE_KB * (row['lines'] - 1)}): {'met' if lean else 'MISSED'}")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
