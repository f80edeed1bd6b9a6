#!/usr/bin/env python3
"""Upload frame sizes on a noisy line: the same random file uploaded with fixed
frames of 1914 and of 200 characters and with ADAPTIVE=Y, at several rates of
damage to the characters typed (up) and to what the converter paints (down).

The runs are unthrottled, so the table takes minutes; their line time is worked
out from the simulator's log as it would be on a line of --cps characters a
second each way: the characters of the busier direction take 1/cps s each (the
other direction carries its characters meanwhile: the echo comes back while
the client types), and every silent wait of the client (a prompt it could not
recognise, until TIMEOUT= lets it press REDISPLAY) counts as it passed.
Columns: bench/README.md.
"""
import concurrent.futures
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import analyse  # noqa: E402
import harness  # noqa: E402
from bench_e2e import print_table  # noqa: E402

MF_NAME = "FRAMEDAT"
RATES = [0.0, 0.0001, 0.001, 0.003, 0.01]
MODES = [("1914", ("BLOCKSIZE=1914",)), ("200", ("BLOCKSIZE=200",)), ("adaptive", ("BLOCKSIZE=1914", "ADAPTIVE=Y"))]
SILENT_WAIT = 1.0     # seconds without a byte either way: a wait that a real line has as well
WITHIN = 0.05         # adaptive frames within 5 % of the better fixed size


def line_seconds(events, cps):
    """Line time of an unthrottled run as on a line of cps characters a second."""
    up = down = 0
    waits = 0.0
    last = None
    for ev in events:
        kind = ev.get("ev")
        if kind not in ("rx", "tx"):
            continue
        if last is not None and ev["t"] - last > SILENT_WAIT:
            waits += ev["t"] - last
        last = ev["t"]
        count = len(ev["hex"]) // 2
        if kind == "rx":
            up += count
        else:
            down += count
    return max(up, down) / cps + waits


def run_once(opts, source, way, rate, mode, extra, seed):
    """One upload; returns its outcome and figures."""
    case = tempfile.mkdtemp(prefix=f"{way}-{rate}-{mode}-{seed}-", dir=opts.work)
    host_dir, pc_dir = os.path.join(case, "host"), os.path.join(case, "pc")
    os.mkdir(host_dir)
    os.mkdir(pc_dir)
    shutil.copy(source, os.path.join(pc_dir, "send.bin"))
    log = os.path.join(case, "line.jsonl")
    faults = [f"--damage-{way}", str(rate)] if rate else []
    sim = harness.start_simulator(opts.hostsim, host_dir, log, seed=seed,
                                  extra=["--idle", str(opts.bound + 30), *faults])
    try:
        prm = os.path.join(pc_dir, "frames.prm")
        harness.write_parameter_file(prm, sim.device, "crc",
                                     ["TIMEOUT=5,3", f"MAXRETRIES={opts.max_retries}", *extra])
        result = harness.run_client(opts.tavro, ["frames.prm", "PUT", "send.bin", MF_NAME], pc_dir,
                                    timeout=opts.bound)
    finally:
        sim.stop()
    events = analyse.read_events(log)
    summary = analyse.summarise(log)
    identical = harness.same_file(source, analyse.host_file_path(host_dir, MF_NAME))
    if result.timed_out:
        outcome = f"over {opts.bound:.0f} s (time bound)"
    elif result.exit_code == 0 and identical:
        outcome = "ok"
    elif result.exit_code == 0:
        outcome = "SILENTLY DIFFERENT"
    elif "Too many retries" in result.stderr:
        outcome = "never finishes (MAXRETRIES=)"
    else:
        lines = result.stderr.strip().splitlines()
        outcome = f"FAIL({result.exit_code}): {lines[-1] if lines else 'no message'}"
    shutil.rmtree(case, ignore_errors=True)
    return {
        "outcome": outcome,
        "line_s": line_seconds(events, opts.cps),
        "rejected": summary.rejected,
        "waits": summary.keys.get("REDISPLAY", 0),
        "sizes": [ev["chars"] for ev in events if ev.get("ev") == "frame" and ev.get("result") == "accepted"],
        "wall": result.wall,
    }


def row_of(opts, way, rate, mode, runs):
    """The runs of one case, one per seed, as one row: B/s over the runs that finished."""
    done = [r for r in runs if r["outcome"] == "ok"]
    others = [r["outcome"] for r in runs if r["outcome"] != "ok"]
    if not others:
        outcome = "ok"
    elif not done:
        outcome = max(set(others), key=others.count)
    else:
        outcome = f"{len(done)} of {len(runs)} ok, then {others[0]}"
    line_s = sum(r["line_s"] for r in done) / len(done) if done else None
    sizes = [size for r in runs for size in r["sizes"]]
    return {
        "damage": "none" if not rate else f"{way} {rate:g}",
        "way": way, "rate": rate, "mode": mode, "outcome": outcome, "outcomes": [r["outcome"] for r in runs],
        "line_s": line_s,
        "rate_bps": opts.size / line_s if done else None,
        "rejected": sum(r["rejected"] for r in runs) / len(runs),
        "waits": sum(r["waits"] for r in runs) / len(runs),
        "median": statistics.median(sizes) if sizes else None,
        "wall": max(r["wall"] for r in runs),
    }


COLUMNS = [
    ("damage", "damage per char", "{}"), ("mode", "frames", "{}"), ("outcome", "result", "{}"),
    ("rate_bps", "file B/s", "{:.0f}"), ("line_s", "line s", "{:.0f}"), ("rejected", "retries", "{:.0f}"),
    ("waits", "time-outs", "{:.1f}"), ("median", "median frame", "{:.0f}"), ("wall", "wall s", "{:.1f}"),
]


def verdicts(rows):
    """Adaptive frames against the better fixed size, at each damage rate."""
    lines, met = [], True
    for key in dict.fromkeys((r["way"], r["rate"]) for r in rows):
        by_mode = {r["mode"]: r for r in rows if (r["way"], r["rate"]) == key}
        fixed = [by_mode[m]["rate_bps"] for m in ("1914", "200") if by_mode.get(m, {}).get("rate_bps")]
        adaptive = by_mode.get("adaptive", {}).get("rate_bps")
        label = by_mode["adaptive"]["damage"] if "adaptive" in by_mode else "?"
        if not fixed:
            lines.append(f"{label}: no fixed size finishes; adaptive "
                         + (f"{adaptive:.0f} B/s" if adaptive else "does not either"))
            continue
        best = max(fixed)
        ok = adaptive is not None and adaptive >= best * (1 - WITHIN)
        met = met and ok
        gain = f"{(adaptive / best - 1) * 100:+.1f} %" if adaptive else "does not finish"
        lines.append(f"{label}: adaptive {gain} against the better fixed size: {'met' if ok else 'MISSED'}"
                     + ("; 1914 never finishes" if not by_mode["1914"]["rate_bps"] and adaptive else ""))
    return lines, met


def main():
    parser = harness.bench_arguments(__doc__)
    parser.add_argument("--size", type=int, default=200 * 1024, help="file bytes (default 200 KB)")
    parser.add_argument("--cps", type=float, default=960, help="line rate the line time is worked out for "
                        "(default 960: 9600 baud)")
    parser.add_argument("--rates", default=",".join(f"{r:g}" for r in RATES), help="damage per character")
    parser.add_argument("--ways", default="up,down", help="which damage: up (typed), down (painted)")
    parser.add_argument("--max-retries", type=int, default=20, help="MAXRETRIES= (default 20, the default)")
    parser.add_argument("--bound", type=float, default=240, help="wall seconds a run may take")
    parser.add_argument("--jobs", type=int, default=6, help="runs at a time (default 6: most of them wait)")
    parser.add_argument("--seeds", default="11,12,13", help="the simulator's seeds: each case runs once with "
                        "each, and every case meets the same ones (default 11,12,13)")
    opts = parser.parse_args()
    return harness.run_in_scratch(opts, "tavro-frames-", measure)


def measure(opts):
    source = os.path.join(opts.work, "send.bin")
    harness.make_file(source, opts.size, "binary", 1)
    rates = [float(r) for r in opts.rates.split(",")]
    ways = opts.ways.split(",")
    seeds = [int(seed) for seed in opts.seeds.split(",")]
    cases = [(way, rate, mode, extra) for way in ways for rate in rates if rate or way == ways[0]
             for mode, extra in MODES]
    print(f"== upload frame sizes: {opts.size} random bytes, CRC, TIMEOUT=5,3, MAXRETRIES={opts.max_retries}, "
          f"line time at {opts.cps:g} characters a second; each case with {len(seeds)} seeds, "
          f"{opts.jobs} runs at a time")
    with concurrent.futures.ThreadPoolExecutor(opts.jobs) as pool:
        # The long runs (downstream damage waits for time-outs) first, so that the
        # short ones fill the gaps.
        specs = sorted(((case, seed) for case in cases for seed in seeds), key=lambda spec: spec[0][0] != "down")
        results = dict(zip(specs, pool.map(lambda spec: run_once(opts, source, *spec[0], spec[1]), specs)))
    rows = [row_of(opts, *case[:3], [results[(case, seed)] for seed in seeds]) for case in cases]
    print_table(rows, COLUMNS)
    print()
    lines, met = verdicts(rows)
    for line in lines:
        print(line)
    # A run that ends otherwise than ok, by MAXRETRIES= or by the time bound is a fault;
    # a missed target is a finding, printed above.
    faults = [o for r in rows for o in r["outcomes"]
              if o != "ok" and "MAXRETRIES" not in o and "time bound" not in o]
    print("frame sizes: " + ("every run ended identical or at a limit" if not faults else
                             f"{len(faults)} runs FAILED otherwise") + ("" if met else "; a target MISSED"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
