#!/usr/bin/env python3
"""How busy the client keeps a slow line: tavro against tavro-hostsim at 3840 and
960 characters a second, 20 KB text and binary, up and down, and the peak RSS of
1 MB and 8 MB transfers.

Each throttled case gives the line's idle time between its busy spans, the share
of the line-busy bound (the simulator hands characters over only 1 ms ahead of the
line, --lead, so that the client's gaps show), the client's think time per frame,
its system calls per KB of file and per line character, and its CPU share of the
wall time.  With --before
the same cases run with a second client binary too (the program as it was), and the
table holds both, side by side.  Columns: bench/README.md.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import analyse  # noqa: E402
import harness  # noqa: E402
from bench_e2e import print_table  # noqa: E402

RATES = [("38400", 3840), ("9600", 960)]
SIZE = 20 * 1024
RSS_SIZES = [1024 * 1024, 8 * 1024 * 1024]
MF_NAME = "LINEUSE"
PERF = "/usr/bin/perf"
SYSCALL_EVENTS = ["raw_syscalls:sys_enter", "syscalls:sys_enter_read", "syscalls:sys_enter_write",
                  "syscalls:sys_enter_poll", "syscalls:sys_enter_ppoll", "syscalls:sys_enter_clock_nanosleep"]

TARGETS = {
    "bound_pct": 98.0,        # share of the line-busy bound, every throttled case
    "think_median_ms": 0.3,   # per frame, every throttled case
    "cpu_pct": 1.0,           # CPU of wall, every throttled case
    "chars_per_call": 8.0,    # typed characters per system call, uploads at 3840 cps
    "rss_growth_kb": 256,     # 8 MB against 1 MB
}


# What `perf stat` counts in a run.  Counting system calls costs the client a few
# microseconds a call, a quarter of its CPU time or more, so the runs that give
# the CPU share and the timings count only the CPU time and the context switches
# (which the scheduler counts anyway), and one more run of each case counts the
# system calls.
TIMED_EVENTS = ["task-clock", "context-switches"]
CALL_KEYS = ["calls_kb", "chars_call", "naps"]


def counted(tavro, args, case, events):
    """The client's command line under `perf stat`, when perf is there; the counts
    land in a file of the case."""
    if not os.access(PERF, os.X_OK):
        return tavro, args, None
    out = os.path.join(case, "perf.csv")
    return PERF, ["stat", "-x,", "-o", out, "-e", ",".join(events), "--", tavro, *args], out


def read_counts(path):
    """perf's CSV: event name -> value (task-clock in milliseconds)."""
    counts = {}
    if not path or not os.path.exists(path):
        return counts
    with open(path) as report:
        for line in report:
            parts = line.strip().split(",")
            if len(parts) >= 3 and parts[0] and parts[0][0].isdigit():
                counts[parts[2]] = float(parts[0])
    return counts


def run_case(opts, tavro, build_label, direction, kind, rate_label, cps, size, seed, events=TIMED_EVENTS):
    case = tempfile.mkdtemp(prefix=f"{build_label}-{direction}-{kind}-{rate_label}-", dir=opts.work)
    host_dir = os.path.join(case, "host")
    pc_dir = os.path.join(case, "pc")
    os.mkdir(host_dir)
    os.mkdir(pc_dir)
    log = os.path.join(case, "line.jsonl") if cps else None
    source = os.path.join(pc_dir if direction == "upload" else host_dir,
                          "send.bin" if direction == "upload" else analyse.host_file_name(MF_NAME))
    harness.make_file(source, size, kind, seed)
    lead = ["--lead", str(opts.lead)] if cps else []
    sim = harness.start_simulator(opts.hostsim, host_dir, log, cps=cps, seed=seed, extra=lead)
    perf_out = None
    try:
        prm = os.path.join(pc_dir, "bench.prm")
        harness.write_parameter_file(prm, sim.device)
        verb, local = ("PUT", "send.bin") if direction == "upload" else ("GET", "received.bin")
        program, args = tavro, ["bench.prm", verb, local, MF_NAME]
        if events:
            program, args, perf_out = counted(tavro, args, case, events)
        limit = 60 + (size / cps * 4 if cps else size / 20000)
        result = harness.run_client(program, args, pc_dir, timeout=limit)
    finally:
        sim.stop()
    target = (analyse.host_file_path(host_dir, MF_NAME) if direction == "upload"
              else os.path.join(pc_dir, "received.bin"))
    intact = result.exit_code == 0 and harness.same_file(source, target)
    counts = read_counts(perf_out)
    row = {"build": build_label, "case": f"{'up' if direction == 'upload' else 'down'} {kind}",
           "line": rate_label, "bytes": size, "ok": "ok" if intact else f"FAIL({result.exit_code})",
           "wall": result.wall, "rss": result.max_rss_kb}
    if log:
        events = analyse.read_events(log)
        line = analyse.summarise(log)
        gaps = analyse.idle_gaps(events, cps)
        chars = line.bytes_up if direction == "upload" else line.bytes_down
        calls = counts.get("raw_syscalls:sys_enter")
        row.update({
            "idle": line.span - line.busy if line.span else None,
            "gaps": len(gaps),
            "short_gaps": sum(1 for g in gaps if g < 0.001),
            "bound": line.busy / line.span * 100 if line.span else None,
            "think_med": statistics.median(line.think_ms) if line.think_ms else None,
            "think_p95": analyse.percentile(line.think_ms, 95) if line.think_ms else None,
            "calls_kb": calls / (size / 1024) if calls else None,
            "chars_call": chars / calls if calls else None,
            "naps": counts.get("syscalls:sys_enter_clock_nanosleep"),
            "switches_kb": counts["context-switches"] / (size / 1024) if "context-switches" in counts else None,
            "cpu_pct": counts["task-clock"] / 1000 / result.wall * 100 if "task-clock" in counts else
                       result.cpu / result.wall * 100,
        })
    shutil.rmtree(case, ignore_errors=True)
    if not intact:
        row["why"] = result.stderr.strip().splitlines()[-1:] or ["(no message)"]
    return row


COLUMNS = [
    ("build", "client", "{}"), ("case", "case", "{}"), ("line", "baud", "{}"), ("ok", "result", "{}"),
    ("wall", "wall s", "{:.2f}"), ("idle", "idle s", "{:.3f}"), ("gaps", "gaps", "{}"),
    ("short_gaps", "<1ms", "{}"), ("bound", "bound %", "{:.2f}"), ("think_med", "think med ms", "{:.3f}"),
    ("think_p95", "think p95 ms", "{:.3f}"), ("calls_kb", "calls/KB", "{:.0f}"),
    ("chars_call", "chars/call", "{:.1f}"), ("naps", "naps", "{:.0f}"), ("switches_kb", "switches/KB", "{:.0f}"),
    ("cpu_pct", "CPU %", "{:.2f}"),
]

RSS_COLUMNS = [
    ("build", "client", "{}"), ("case", "case", "{}"), ("bytes", "bytes", "{}"), ("ok", "result", "{}"),
    ("wall", "wall s", "{:.2f}"), ("rss", "peak RSS KB", "{}"),
]


MEDIAN_KEYS = ["wall", "idle", "gaps", "short_gaps", "bound", "think_med", "think_p95", "calls_kb", "chars_call",
               "naps", "switches_kb", "cpu_pct"]


def median_row(runs):
    """One row for the runs of a case: the median of each figure, ok when every run was."""
    row = dict(runs[0])
    for key in MEDIAN_KEYS:
        values = [r[key] for r in runs if r.get(key) is not None]
        row[key] = statistics.median(values) if values else None
    failed = [r for r in runs if r["ok"] != "ok"]
    if failed:
        row["ok"], row["why"] = failed[0]["ok"], failed[0].get("why")
    if len(runs) > 1:
        row["runs"] = len(runs)
    return row


def with_calls(row, counting):
    """A case's row with the system calls of the run that counted them; that run
    failing fails the row."""
    for key in CALL_KEYS:
        row[key] = counting.get(key)
    if counting["ok"] != "ok" and row["ok"] == "ok":
        row["ok"], row["why"] = counting["ok"], counting.get("why")
    return row


def pty_round_trip(build):
    """The median of a bare pseudo-terminal round trip on this machine now, in ms,
    from the medians of three runs of tavro_pty_round_trip; None without it."""
    program = os.path.join(build, "bench", "tavro_pty_round_trip")
    if not os.access(program, os.X_OK):
        return None
    medians = []
    for _ in range(3):
        done = subprocess.run([program], capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            return None
        medians.append(float(done.stdout.split()[0]))
    return statistics.median(medians)


def verdicts(rows, rss_rows, build_label, floor_ms=None):
    """Each target, met or missed, for the client under test."""
    mine = [r for r in rows if r["build"] == build_label]
    lines = []

    def judge(what, values, good, worst, fmt):
        values = [v for v in values if v is not None]
        if values:
            w = worst(values)
            lines.append(f"{what}: {'met' if good(w) else 'MISSED'} (worst {fmt.format(w)})")

    judge(f"share of the line-busy bound at least {TARGETS['bound_pct']} %", [r.get("bound") for r in mine],
          lambda w: w >= TARGETS["bound_pct"], min, "{:.2f} %")
    floor = (f"; a bare pseudo-terminal round trip between two idle processes: {floor_ms:.3f} ms median"
             if floor_ms is not None else "")
    judge(f"think time median under {TARGETS['think_median_ms']} ms", [r.get("think_med") for r in mine],
          lambda w: w < TARGETS["think_median_ms"], max, "{:.3f} ms" + floor)
    judge(f"CPU under {TARGETS['cpu_pct']} % of wall", [r.get("cpu_pct") for r in mine],
          lambda w: w < TARGETS["cpu_pct"], max, "{:.2f} %")
    judge(f"uploads at 38400 baud at least {TARGETS['chars_per_call']:.0f} typed characters per system call",
          [r.get("chars_call") for r in mine if r["line"] == "38400" and r["case"].startswith("up")],
          lambda w: w >= TARGETS["chars_per_call"], min, "{:.1f}")
    for case in ("up binary", "down binary"):
        sizes = {r["bytes"]: r["rss"] for r in rss_rows if r["build"] == build_label and r["case"] == case}
        if len(sizes) == len(RSS_SIZES):
            small, big = sizes[RSS_SIZES[0]], sizes[RSS_SIZES[-1]]
            grow = big - small
            lines.append(f"peak RSS {case}, 1 MB vs 8 MB: {small} KB vs {big} KB: "
                         f"{'flat' if grow <= TARGETS['rss_growth_kb'] else f'GROWS by {grow} KB'}")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the CMake build directory")
    parser.add_argument("--before", default=None,
                        help="a second tavro binary (the program before a change), run on the same cases")
    parser.add_argument("--work", default=None, help="scratch directory (default: a fresh temp dir)")
    parser.add_argument("--rates", default=",".join(r[0] for r in RATES),
                        help="comma-separated subset of: " + ", ".join(r[0] for r in RATES))
    parser.add_argument("--no-rss", action="store_true", help="skip the 1 MB and 8 MB rows")
    parser.add_argument("--repeat", type=int, default=1,
                        help="runs of each throttled case and client; the table holds the medians (default 1: "
                             "CPU and think times move from run to run on a shared machine)")
    parser.add_argument("--lead", type=float, default=1.0,
                        help="the simulator's --lead in ms (default 1: gaps of a millisecond show; "
                             "its own default of 10 hides the shorter ones)")
    opts = parser.parse_args()
    opts.build = os.path.abspath(opts.build)
    opts.hostsim = os.path.join(opts.build, "sim", "tavro-hostsim")
    opts.work = os.path.abspath(opts.work or tempfile.mkdtemp(prefix="tavro-line-use-"))
    clients = [("after", os.path.join(opts.build, "tavro"))]
    if opts.before:
        clients.insert(0, ("before", os.path.abspath(opts.before)))
    wanted = opts.rates.split(",")
    rows, rss_rows = [], []
    try:
        harness.require_binary(opts.hostsim, "tavro-hostsim")
        for _, path in clients:
            harness.require_binary(path, "tavro")
        seed = 200
        for label, cps in RATES:
            if label not in wanted:
                continue
            for direction in ("upload", "download"):
                for kind in ("text", "binary"):
                    seed += 1
                    for build_label, path in clients:
                        runs = [run_case(opts, path, build_label, direction, kind, label, cps, SIZE, seed)
                                for _ in range(max(1, opts.repeat))]
                        counting = run_case(opts, path, build_label, direction, kind, label, cps, SIZE, seed,
                                            events=TIMED_EVENTS + SYSCALL_EVENTS)
                        rows.append(with_calls(median_row(runs), counting))
        if not opts.no_rss:
            for direction in ("upload", "download"):
                for size in RSS_SIZES:
                    for build_label, path in clients:
                        rss_rows.append(run_case(opts, path, build_label, direction, "binary", "unthrottled", 0,
                                                 size, 300 + size // RSS_SIZES[0], events=None))
    except harness.Missing as missing:
        print_table(rows, COLUMNS, left=4)
        print(f"\nNOT MEASURED: {missing}")
        return 2
    if not os.access(PERF, os.X_OK):
        print(f"({PERF} not found: no system call counts; CPU from the client's rusage)")
    runs = f"the medians of {opts.repeat} runs" if opts.repeat > 1 else "one run"
    print(f"(each throttled row: {runs}; its calls/KB, chars/call and naps from one more run that counts them)")
    print_table(rows, COLUMNS, left=4)
    if rss_rows:
        print()
        print_table(rss_rows, RSS_COLUMNS, left=4)
    print()
    for line in verdicts(rows, rss_rows, "after", pty_round_trip(opts.build)):
        print(line)
    for row in rows + rss_rows:
        if "why" in row:
            print(f"{row['build']} {row['case']} {row['line']}: {row['ok']}: {row['why'][0]}")
    return 0 if all(r["ok"] == "ok" for r in rows + rss_rows) else 1


if __name__ == "__main__":
    sys.exit(main())
