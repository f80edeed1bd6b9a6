#!/usr/bin/env python3
"""End-to-end benchmark: tavro against tavro-hostsim over a pseudo-terminal.

Each case is one transfer (upload or download, text or random binary) at one
line rate; the table gives what the user gets (file bytes per second), how
close that is to the line and to the protocol's own bound, how long the client
thinks per frame, and what it costs in CPU and memory.  Columns: bench/README.md.
"""
import argparse
import concurrent.futures
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import analyse  # noqa: E402
import harness  # noqa: E402

# (label, characters per second on the line, 0 = unthrottled; file size)
RATES = [
    ("9600", 960, 8 * 1024),
    ("38400", 3840, 32 * 1024),
    ("115200", 11520, 96 * 1024),
    ("unthrottled", 0, 1024 * 1024),
]
BIG_FILE = 100 * 1024 * 1024
MF_NAME = "BENCHDAT"

SER2NET_ACCEPTER = "telnet(rfc2217),tcp(nodelay)"
SER2NET_RUNS = 2   # of each case, direct and through ser2net, alternately: the shorter wall counts

TARGETS = {
    "ser2net_ratio": 0.99,       # direct wall / wall through ser2net at 38400 baud
    "think_median_ms": 1.0,      # client think time per frame, median
    "protocol_eff_pct": 97.0,    # at 9600 and 38400 baud
    "cpu_pct": 1.0,              # CPU of wall at 38400 baud
}


def run_case(opts, direction, kind, rate_label, cps, size, check, seed, on_terminal=False, via=None):
    """One transfer; returns a row of figures (None where a figure can't be had).
    With via="ser2net" the client reaches the simulator through ser2net's
    telnet(rfc2217),tcp(nodelay) accepter in front of its pseudo-terminal."""
    case = tempfile.mkdtemp(prefix=f"{direction}-{kind}-{rate_label}-", dir=opts.work)
    host_dir = os.path.join(case, "host")
    pc_dir = os.path.join(case, "pc")
    os.mkdir(host_dir)
    os.mkdir(pc_dir)
    # The log holds every byte in hexadecimal: none for the 100 MB runs, whose
    # figures are the client's own.
    log = os.path.join(case, "line.jsonl") if size < BIG_FILE else None
    source = os.path.join(pc_dir if direction == "upload" else host_dir,
                          "send.bin" if direction == "upload" else analyse.host_file_name(MF_NAME))
    harness.make_file(source, size, kind, seed)
    sim = harness.start_simulator(opts.hostsim, host_dir, log, cps=cps, check=check, seed=seed)
    server = None
    try:
        prm = os.path.join(pc_dir, "bench.prm")
        if via == "ser2net":
            server = harness.start_ser2net(opts.ser2net, case, sim.device, SER2NET_ACCEPTER)
            harness.write_parameter_file(prm, server.circuit, check, extra=("NETWORK=NASI",))
        else:
            harness.write_parameter_file(prm, sim.device, check)
        if direction == "upload":
            args = ["bench.prm", "PUT", "send.bin", MF_NAME]
        else:
            args = ["bench.prm", "GET", "received.bin", MF_NAME]
        limit = 60 + (size / cps * 4 if cps else size / 20000)
        result = harness.run_client(opts.tavro, args, pc_dir, timeout=limit, on_terminal=on_terminal)
    finally:
        if server:
            server.stop()
        sim.stop()
    target = (analyse.host_file_path(host_dir, MF_NAME) if direction == "upload"
              else os.path.join(pc_dir, "received.bin"))
    intact = result.exit_code == 0 and harness.same_file(source, target)
    line = analyse.summarise(log) if log else analyse.LineSummary()
    if opts.stream_out and log and direction == "download" and kind == "binary" and not cps:
        with open(opts.stream_out, "wb") as out:
            out.write(analyse.host_stream(log))
    row = {
        "case": f"{'up' if direction == 'upload' else 'down'} {kind}" + (" console" if on_terminal else "")
                + (f" {via}" if via else ""),
        "line": rate_label,
        "bytes": size,
        "ok": "ok" if intact else f"FAIL({result.exit_code})",
        "wall": result.wall,
        "rate": size / result.wall if intact else None,
        "line_eff": (size / result.wall / cps * 100) if intact and cps else None,
        "proto_eff": (line.busy / line.span * 100) if line.span and cps else None,
        "think_med": statistics.median(line.think_ms) if line.think_ms else None,
        "think_p99": analyse.percentile(line.think_ms, 99) if line.think_ms else None,
        "cpu_mb": result.cpu / (size / 1e6),
        "cpu_pct": result.cpu / result.wall * 100,
        "rss": result.max_rss_kb,
        "retries": line.rejected,
    }
    shutil.rmtree(case, ignore_errors=True)
    if not intact:
        row["why"] = result.stderr.strip().splitlines()[-1:] or ["(no message)"]
    return row


COLUMNS = [
    ("case", "case", "{}"), ("line", "baud", "{}"), ("bytes", "bytes", "{}"), ("ok", "result", "{}"),
    ("wall", "wall s", "{:.2f}"), ("rate", "file B/s", "{:.0f}"), ("line_eff", "line %", "{:.1f}"),
    ("proto_eff", "proto %", "{:.1f}"), ("think_med", "think med ms", "{:.3f}"),
    ("think_p99", "think p99 ms", "{:.3f}"), ("cpu_mb", "CPU s/MB", "{:.3f}"),
    ("cpu_pct", "CPU %", "{:.2f}"), ("rss", "peak RSS KB", "{}"),
]


def print_table(rows, columns, out=sys.stdout, left=2):
    """Columns after the first `left` ones are numbers, right-aligned."""
    cells = [[title for _, title, _ in columns]]
    for row in rows:
        cells.append(["-" if row.get(key) is None else fmt.format(row[key]) for key, _, fmt in columns])
    widths = [max(len(r[i]) for r in cells) for i in range(len(columns))]
    for n, r in enumerate(cells):
        print("  ".join(c.rjust(w) if i >= left else c.ljust(w) for i, (c, w) in enumerate(zip(r, widths))), file=out)
        if n == 0:
            print("  ".join("-" * w for w in widths), file=out)


def verdicts(rows):
    """The targets, each met or missed, as lines under the table."""
    lines = []
    thinks = [r["think_med"] for r in rows if r.get("think_med") is not None]
    if thinks:
        worst = max(thinks)
        lines.append(f"think time median under {TARGETS['think_median_ms']} ms: "
                     f"{'met' if worst < TARGETS['think_median_ms'] else 'MISSED'} (worst {worst:.3f} ms)")
    for rate in ("9600", "38400"):
        effs = [r["proto_eff"] for r in rows if r["line"] == rate and r.get("proto_eff") is not None]
        if effs:
            lines.append(f"protocol bound at {rate} baud, at least {TARGETS['protocol_eff_pct']} %: "
                         f"{'met' if min(effs) >= TARGETS['protocol_eff_pct'] else 'MISSED'} (lowest {min(effs):.1f} %)")
    cpus = [r["cpu_pct"] for r in rows if r["line"] == "38400" and not r["case"].endswith("console")]
    console = [r["cpu_pct"] for r in rows if r["line"] == "38400" and r["case"].endswith("console")]
    if cpus:
        lines.append(f"CPU under {TARGETS['cpu_pct']} % of wall at 38400 baud: "
                     f"{'met' if max(cpus) < TARGETS['cpu_pct'] else 'MISSED'} (highest {max(cpus):.2f} %"
                     + (f"; {max(console):.2f} % with the status display on a terminal)" if console else ")"))
    for case in ("up binary", "down binary"):
        small = [r["rss"] for r in rows if r["case"] == case and r["bytes"] == 1024 * 1024]
        big = [r["rss"] for r in rows if r["case"] == case and r["bytes"] == BIG_FILE]
        if small and big:
            grow = big[0] - small[0]
            lines.append(f"peak RSS {case}, 1 MB vs 100 MB: {small[0]} KB vs {big[0]} KB: "
                         f"{'no growth' if grow <= 256 else f'GROWS by {grow} KB'}")
    return lines


def ser2net_rows(opts, seed):
    """Up and down, binary, at 38400 baud: direct and through ser2net, alternately."""
    label, cps, size = next(r for r in RATES if r[0] == "38400")
    pairs = []
    for direction in ("upload", "download"):
        direct, through = [], []
        for run in range(SER2NET_RUNS):
            direct.append(run_case(opts, direction, "binary", label, cps, size, opts.check, seed + run))
            through.append(run_case(opts, direction, "binary", label, cps, size, opts.check, seed + run, via="ser2net"))
        pairs.append((min(direct, key=lambda r: r["wall"]), min(through, key=lambda r: r["wall"])))
    return pairs


def ser2net_verdict(pairs):
    ratios = []
    for direct, through in pairs:
        if direct["ok"] == "ok" and through["ok"] == "ok":
            ratios.append((through["case"].split()[0], direct["wall"] / through["wall"]))
    if len(ratios) < len(pairs):
        return "ser2net against the direct pseudo-terminal at 38400 baud: NOT MEASURED (a transfer failed)"
    worst = min(r for _, r in ratios)
    return (f"ser2net {SER2NET_ACCEPTER} against the direct pseudo-terminal at 38400 baud, direct wall / "
            f"ser2net wall at least {TARGETS['ser2net_ratio']}: "
            f"{'met' if worst >= TARGETS['ser2net_ratio'] else 'MISSED'} ("
            + ", ".join(f"{case} {ratio:.3f}" for case, ratio in ratios) + ")")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the CMake build directory")
    parser.add_argument("--work", default=None, help="scratch directory (default: a fresh temp dir)")
    parser.add_argument("--check", default="crc", choices=["crc", "checksum"])
    parser.add_argument("--rates", default=",".join(r[0] for r in RATES),
                        help="comma-separated subset of: " + ", ".join(r[0] for r in RATES))
    parser.add_argument("--no-big", action="store_true", help="skip the 100 MB runs")
    parser.add_argument("--no-ser2net", action="store_true",
                        help="skip the runs through ser2net (they need the ser2net program)")
    parser.add_argument("--stream-out", default=None,
                        help="write the host's side of one download here (for the pump benchmark)")
    opts = parser.parse_args()
    opts.build = os.path.abspath(opts.build)
    opts.tavro = os.path.join(opts.build, "tavro")
    opts.hostsim = os.path.join(opts.build, "sim", "tavro-hostsim")
    opts.work = os.path.abspath(opts.work or tempfile.mkdtemp(prefix="tavro-bench-"))
    opts.ser2net = shutil.which("ser2net", path=os.environ.get("PATH", "") + ":/usr/sbin:/usr/local/sbin")
    wanted = opts.rates.split(",")
    rows = []
    server_pairs = []
    try:
        harness.require_binary(opts.tavro, "tavro")
        harness.require_binary(opts.hostsim, "tavro-hostsim")
        seed = 1
        for label, cps, size in RATES:
            if label not in wanted:
                continue
            for direction in ("upload", "download"):
                for kind in ("text", "binary"):
                    seed += 1
                    rows.append(run_case(opts, direction, kind, label, cps, size, opts.check, seed))
            # The same with the status display drawn on a terminal, as for a user at the console.
            if label == "38400":
                for direction in ("upload", "download"):
                    seed += 1
                    rows.append(run_case(opts, direction, "binary", label, cps, size, opts.check, seed, True))
        if "38400" in wanted and not opts.no_ser2net:
            if not opts.ser2net:
                raise harness.Missing("ser2net is not installed (Debian package ser2net); --no-ser2net skips it")
            server_pairs = ser2net_rows(opts, 200)
            for pair in server_pairs:
                rows.extend(pair)
        # The two 100 MB runs share the machine with each other only: beside the
        # throttled runs they would disturb those runs' CPU and think-time figures.
        if not opts.no_big:
            with concurrent.futures.ThreadPoolExecutor(2) as pool:
                rows.extend(pool.map(
                    lambda n: run_case(opts, ("upload", "download")[n], "binary", "unthrottled", 0,
                                       BIG_FILE, opts.check, 100 + n), range(2)))
    except harness.Missing as missing:
        print_table(rows, COLUMNS)
        print(f"\nNOT MEASURED: {missing}")
        return 2
    print_table(rows, COLUMNS)
    print()
    for line in verdicts([r for r in rows if not r["case"].endswith("ser2net")]):
        print(line)
    if server_pairs:
        print(ser2net_verdict(server_pairs))
    for row in rows:
        if "why" in row:
            print(f"{row['case']} {row['line']}: {row['ok']}: {row['why'][0]}")
    return 0 if all(r["ok"] == "ok" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
