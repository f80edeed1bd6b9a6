#!/usr/bin/env python3
"""A batch of small uploads: 100 files of 1 KB in one run of tavro against
tavro-hostsim, unthrottled and on a line of 3840 characters a second, with and
without ADAPTIVE=Y.  Shows the seconds a job costs and the time from one job's
FINAL ACK to the next job's command, taken from the trace's times (hundredths).
Columns: bench/README.md.
"""
import concurrent.futures
import os
import re
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from bench_e2e import print_table  # noqa: E402

SEND = re.compile(r"\n  (FINAL ACK|CHUNK|WHERE\?\?) +[0-9A-F]*\n  (\d\d):(\d\d):(\d\d)\.(\d\d)")
GAP_GOAL = 0.15      # seconds from FINAL ACK to the next command with ADAPTIVE=Y, unthrottled


def gaps_between_jobs(trace):
    gaps, final_ack = [], None
    for m in SEND.finditer(trace):
        t = int(m[2]) * 3600 + int(m[3]) * 60 + int(m[4]) + int(m[5]) / 100
        if m[1] == "FINAL ACK":
            final_ack = t
        elif final_ack is not None:
            gaps.append(t - final_ack)
            final_ack = None
    return gaps


def run_batch(opts, cps, adaptive):
    case = tempfile.mkdtemp(prefix=f"batch-{cps}-{adaptive}-", dir=opts.work)
    host_dir, pc_dir = os.path.join(case, "host"), os.path.join(case, "pc")
    os.mkdir(host_dir)
    os.mkdir(pc_dir)
    lines = []
    for i in range(opts.jobs_per_batch):
        harness.make_file(os.path.join(pc_dir, f"f{i}.bin"), 1024, "binary", 100 + i)
        lines.append(f"PUT f{i}.bin F{i}")
    with open(os.path.join(pc_dir, "jobs.bat"), "w") as out:
        out.write("\n".join(lines) + "\n")
    sim = harness.start_simulator(opts.hostsim, host_dir, None, cps=cps, extra=["--idle", "120"])
    trace = os.path.join(case, "trace.txt")
    try:
        prm = os.path.join(pc_dir, "batch.prm")
        harness.write_parameter_file(prm, sim.device, "crc",
                                     [f"TRACEFILE={trace}", *(["ADAPTIVE=Y"] if adaptive else [])])
        result = harness.run_client(opts.tavro, ["batch.prm", "@jobs.bat"], pc_dir, timeout=opts.bound)
    finally:
        sim.stop()
    identical = all(harness.same_file(os.path.join(pc_dir, f"f{i}.bin"), os.path.join(host_dir, f"F{i}"))
                    for i in range(opts.jobs_per_batch))
    with open(trace, errors="replace") as f:
        gaps = gaps_between_jobs(f.read())
    shutil.rmtree(case, ignore_errors=True)
    return {
        "line": "unthrottled" if cps == 0 else f"{cps:g} cps", "adaptive": "Y" if adaptive else "N",
        "result": "ok" if result.exit_code == 0 and identical else f"FAIL({result.exit_code})",
        "jobs": opts.jobs_per_batch, "wall": result.wall, "per_job": result.wall / opts.jobs_per_batch,
        "gap_med": statistics.median(gaps) if gaps else None, "gap_max": max(gaps) if gaps else None,
        "rss": result.max_rss_kb, "cps": cps,
    }


COLUMNS = [
    ("line", "line", "{}"), ("adaptive", "ADAPTIVE=", "{}"), ("result", "result", "{}"), ("jobs", "jobs", "{}"),
    ("wall", "wall s", "{:.1f}"), ("per_job", "s a job", "{:.2f}"), ("gap_med", "gap med s", "{:.2f}"),
    ("gap_max", "gap max s", "{:.2f}"), ("rss", "peak RSS KB", "{}"),
]


def main():
    parser = harness.bench_arguments(__doc__)
    parser.add_argument("--jobs-per-batch", type=int, default=100, help="uploads in the batch (default 100)")
    parser.add_argument("--cps", default="0,3840", help="line rates, characters a second, 0 unthrottled")
    parser.add_argument("--bound", type=float, default=900, help="wall seconds a batch may take")
    opts = parser.parse_args()
    return harness.run_in_scratch(opts, "tavro-batch-", measure)


def measure(opts):
    specs = [(float(cps), adaptive) for cps in opts.cps.split(",") for adaptive in (False, True)]
    print(f"== a batch of {opts.jobs_per_batch} uploads of 1 KB, CRC, with and without ADAPTIVE=Y")
    with concurrent.futures.ThreadPoolExecutor(len(specs)) as pool:
        rows = list(pool.map(lambda spec: run_batch(opts, *spec), specs))
    print_table(rows, COLUMNS)
    print()
    met = True
    for row in rows:
        if row["adaptive"] == "Y" and row["cps"] == 0 and row["gap_med"] is not None:
            ok = row["gap_max"] <= GAP_GOAL
            met = met and ok
            print(f"gap from FINAL ACK to the next command with ADAPTIVE=Y, unthrottled, at most {GAP_GOAL} s: "
                  f"{'met' if ok else 'MISSED'} (median {row['gap_med']:.2f} s, max {row['gap_max']:.2f} s)")
    for cps in sorted({r["cps"] for r in rows if r["cps"] > 0}):
        fixed = next(r for r in rows if r["cps"] == cps and r["adaptive"] == "N")
        adaptive = next(r for r in rows if r["cps"] == cps and r["adaptive"] == "Y")
        print(f"a job at {cps:g} cps: {fixed['per_job']:.2f} s without, {adaptive['per_job']:.2f} s with "
              f"ADAPTIVE=Y ({adaptive['per_job'] / fixed['per_job']:.2f} of it)")
    return 0 if all(r["result"] == "ok" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
