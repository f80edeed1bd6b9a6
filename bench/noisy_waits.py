#!/usr/bin/env python3
"""Waits on a noisy line: 200 KB put and got with characters damaged up (typed),
down (painted) or both ways at several rates, unthrottled and on a throttled
line, with the wall time, the retries and the seconds the line stood silent
while the client waited for an answer.  With --before BUILD the same runs go
through another build as well, side by side.

Every run uses TIMEOUT=20,3 (the default), MAXRETRIES=0 and ADAPTIVE=Y, so that
each rate finishes: what is measured is the time the client loses waiting, not
the frames it has to type again.  Columns: bench/README.md.
"""
import concurrent.futures
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import analyse  # noqa: E402
import harness  # noqa: E402
from bench_e2e import print_table  # noqa: E402

MF_NAME = "NOISY"
RATES = [0.0001, 0.0005, 0.001]
WAYS = ["up", "down", "both"]
QUIET_WAIT = 0.3    # seconds without a byte either way: the client waiting, not the line
WITHIN = 1.5        # both ways within this many times the worse single way


def waited_seconds(events):
    """Seconds of the gaps longer than QUIET_WAIT in the line's traffic, and the longest."""
    total, longest, last = 0.0, 0.0, None
    for ev in events:
        if ev.get("ev") not in ("rx", "tx"):
            continue
        if last is not None and ev["t"] - last > QUIET_WAIT:
            total += ev["t"] - last
            longest = max(longest, ev["t"] - last)
        last = ev["t"]
    return total, longest


def run_once(opts, build, source, transfer, way, rate, cps):
    case = tempfile.mkdtemp(prefix=f"{transfer}-{way}-{rate}-{cps}-", dir=opts.work)
    host_dir, pc_dir = os.path.join(case, "host"), os.path.join(case, "pc")
    os.mkdir(host_dir)
    os.mkdir(pc_dir)
    if transfer == "PUT":
        shutil.copy(source, os.path.join(pc_dir, "file.bin"))
    else:
        shutil.copy(source, analyse.host_file_path(host_dir, MF_NAME))
    faults = []
    for direction in (["up", "down"] if way == "both" else [way]):
        faults += [f"--damage-{direction}", str(rate)]
    log = os.path.join(case, "line.jsonl")
    sim = harness.start_simulator(os.path.join(build, "sim", "tavro-hostsim"), host_dir, log, cps=cps,
                                  seed=opts.seed, extra=["--idle", str(opts.bound + 30), *faults])
    try:
        prm = os.path.join(pc_dir, "noisy.prm")
        harness.write_parameter_file(prm, sim.device, "crc", ["TIMEOUT=20,3", "MAXRETRIES=0", "ADAPTIVE=Y"])
        result = harness.run_client(os.path.join(build, "tavro"), ["noisy.prm", transfer, "file.bin", MF_NAME],
                                    pc_dir, timeout=opts.bound)
    finally:
        sim.stop()
    arrived = (analyse.host_file_path(host_dir, MF_NAME) if transfer == "PUT" else os.path.join(pc_dir, "file.bin"))
    events = analyse.read_events(log)
    summary = analyse.summarise(log)
    waited, longest = waited_seconds(events)
    identical = harness.same_file(source, arrived)
    if result.timed_out:
        outcome = f"over {opts.bound:.0f} s"
    elif result.exit_code == 0 and identical:
        outcome = "ok"
    else:
        outcome = f"FAIL({result.exit_code}{'' if identical else ', different'})"
    shutil.rmtree(case, ignore_errors=True)
    return {"outcome": outcome, "wall": result.wall, "retries": summary.rejected,
            "waited": waited, "longest": longest}


COLUMNS = [
    ("line", "line", "{}"), ("transfer", "", "{}"), ("damage", "damage per char", "{}"),
    ("outcome", "result", "{}"), ("wall", "wall s", "{:.1f}"), ("retries", "retries", "{:.0f}"),
    ("waited", "waits s", "{:.1f}"), ("longest", "longest wait s", "{:.1f}"),
    ("before_wall", "before: wall s", "{:.1f}"), ("before_retries", "retries", "{:.0f}"),
    ("before_waited", "waits s", "{:.1f}"), ("before_longest", "longest wait s", "{:.1f}"),
]


def verdicts(rows):
    """Both ways within WITHIN x the worse single way, and no wait of TIMEOUT= length."""
    lines, met = [], True
    for key in dict.fromkeys((r["line"], r["transfer"], r["rate"]) for r in rows):
        by_way = {r["way"]: r for r in rows if (r["line"], r["transfer"], r["rate"]) == key}
        if not all(w in by_way and by_way[w]["outcome"] == "ok" for w in WAYS):
            lines.append(f"{key[0]} {key[1]} {key[2]:g}: not every run ended ok")
            met = False
            continue
        worse = max(by_way["up"]["wall"], by_way["down"]["wall"])
        both = by_way["both"]["wall"]
        ok = both <= WITHIN * worse
        met = met and ok
        lines.append(f"{key[0]} {key[1]} {key[2]:g}: both ways {both:.1f} s, worse single way {worse:.1f} s: "
                     f"{both / worse:.2f} x, {'met' if ok else 'MISSED'}")
    longest = max(r["longest"] for r in rows)
    lines.append(f"longest wait {longest:.1f} s, under TIMEOUT='s 20 s: {'met' if longest < 19 else 'MISSED'}")
    return lines, met and longest < 19


def main():
    parser = harness.bench_arguments(__doc__)
    parser.add_argument("--before", default=None, help="another build to run side by side (before a change)")
    parser.add_argument("--size", type=int, default=200 * 1024, help="file bytes (default 200 KB)")
    parser.add_argument("--cps", default="0,3840", help="line rates, characters a second, 0 unthrottled")
    parser.add_argument("--rates", default=",".join(f"{r:g}" for r in RATES), help="damage per character")
    parser.add_argument("--seed", type=int, default=1, help="the simulator's seed")
    parser.add_argument("--bound", type=float, default=600, help="wall seconds a run may take")
    parser.add_argument("--jobs", type=int, default=6, help="runs at a time")
    opts = parser.parse_args()
    return harness.run_in_scratch(opts, "tavro-waits-", measure)


def measure(opts):
    builds = [("", opts.build)]
    if opts.before:
        before = os.path.abspath(opts.before)
        harness.require_binary(os.path.join(before, "tavro"), "tavro")
        harness.require_binary(os.path.join(before, "sim", "tavro-hostsim"), "tavro-hostsim")
        builds.append(("before_", before))
    source = os.path.join(opts.work, "file.bin")
    harness.make_file(source, opts.size, "binary", 2)
    cases = [(cps, transfer, way, float(rate)) for cps in (float(c) for c in opts.cps.split(","))
             for transfer in ("PUT", "GET") for rate in opts.rates.split(",") for way in WAYS]
    print(f"== waits on a noisy line: {opts.size} random bytes, CRC, TIMEOUT=20,3, MAXRETRIES=0, ADAPTIVE=Y, "
          f"seed {opts.seed}, {opts.jobs} runs at a time")
    specs = [(prefix, build, case) for prefix, build in builds for case in cases]
    with concurrent.futures.ThreadPoolExecutor(opts.jobs) as pool:
        done = list(pool.map(lambda s: run_once(opts, s[1], source, s[2][1], s[2][2], s[2][3], s[2][0]), specs))
    rows = {}
    for (prefix, _, case), result in zip(specs, done):
        cps, transfer, way, rate = case
        row = rows.setdefault(case, {"line": "unthrottled" if cps == 0 else f"{cps:g} cps", "transfer": transfer,
                                     "way": way, "rate": rate, "damage": f"{way} {rate:g}"})
        for key, value in result.items():
            row[prefix + key] = value
    table = list(rows.values())
    print_table(table, COLUMNS if opts.before else COLUMNS[:8])
    print()
    lines, met = verdicts(table)
    for line in lines:
        print(line)
    print("noisy waits: " + ("every target met" if met else "a target MISSED"))
    return 0 if all(r["outcome"] == "ok" for r in table) else 1


if __name__ == "__main__":
    sys.exit(main())
