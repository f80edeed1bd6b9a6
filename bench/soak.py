#!/usr/bin/env python3
"""Soak: many transfers over a noisy line, and one run of each fault, judged by
what the user is left with (the file, the message, the exit code, the terminal).

Noisy line: transfers alternate upload and download, CRC and checksum mode,
with characters damaged and lost at several rates in both directions.  A CRC
transfer must end byte-identical or with a message and a non-zero exit code;
for checksum mode the damaged frames that got through are counted.

Faults: silent host, host cancel, bell storm, link lost, disk full on a
download, a send-file that can't be read, a lone XOFF, a status-line clock over
a stopped host, a host that rejects every frame, a frame damaged the same way
every time, SIGINT mid-transfer; each checked for
its message, exit code, CANCEL where the run sequence sends it, the terminal
put back, and no process left behind.  Columns: bench/README.md.
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import analyse  # noqa: E402
import harness  # noqa: E402
from bench_e2e import print_table  # noqa: E402

MF_NAME = "SOAKDAT"

# Per-character fault rates; frames are up to BLOCKSIZE characters, so a rate
# of 1/BLOCKSIZE already damages most frames.  Smaller frames take harder noise.
NOISE_PROFILES = [
    ("light", 1914, 24000, {"damage-up": 0.0001, "damage-down": 0.0001, "lose-up": 0.00005, "lose-down": 0.00005}),
    ("damage", 1914, 24000, {"damage-up": 0.0003, "damage-down": 0.0003}),
    ("loss", 1914, 24000, {"lose-up": 0.0002, "lose-down": 0.0002}),
    ("heavy, 400-character frames", 400, 8000,
     {"damage-up": 0.0015, "damage-down": 0.0015, "lose-up": 0.0005, "lose-down": 0.0005}),
    ("harsh, 200-character frames", 200, 6000, {"damage-up": 0.004, "damage-down": 0.004}),
    # Each transfer of this one takes the next terminal type, and the simulator also
    # sends sequences to ignore, rings now and then and leaves a screen out.
    ("mixed: every terminal type, noise, bells, silences", 1914, 12000,
     {"damage-up": 0.0002, "damage-down": 0.0002, "noise": 0.05, "bells": 0.01, "silence": 0.01}),
]
TERM_TYPES = [("vt100", "VT100"), ("ansi", "ANSI"), ("ftterm", "FTTERM"), ("tv950", "TV950"), ("hydra", "HYDRA")]


def pick_size(rnd, largest):
    """Edge sizes now and then, mostly a few frames' worth."""
    roll = rnd.random()
    if roll < 0.15:
        return rnd.choice([0, 1, 2])
    if roll < 0.40:
        return rnd.randrange(3, 2000)
    return rnd.randrange(2000, largest)


def noisy_transfer(opts, index):
    rnd = random.Random(1000 + index)
    direction = "upload" if index % 2 == 0 else "download"
    check = "crc" if (index // 2) % 2 == 0 else "checksum"
    profile_name, block, largest, rates = NOISE_PROFILES[(index // 4) % len(NOISE_PROFILES)]
    kind = rnd.choice(["text", "binary"])
    size = pick_size(rnd, largest)
    case = tempfile.mkdtemp(prefix=f"noisy{index:03d}-", dir=opts.work)
    host_dir, pc_dir = os.path.join(case, "host"), os.path.join(case, "pc")
    os.mkdir(host_dir)
    os.mkdir(pc_dir)
    log = os.path.join(case, "line.jsonl")
    source = (os.path.join(pc_dir, "send.bin") if direction == "upload"
              else analyse.host_file_path(host_dir, MF_NAME))
    harness.make_file(source, size, kind, 5000 + index)
    extra = ["--block", str(block)]
    for fault, rate in rates.items():
        extra += [f"--{fault}", str(rate)]
    prm_extra = [f"BLOCKSIZE={block}", "TIMEOUT=5,10"]
    if profile_name.startswith("mixed"):
        term, termtype = TERM_TYPES[index % len(TERM_TYPES)]
        extra += ["--term", term] + (["--ftterm-query"] if term == "ftterm" else [])
        if index % 3 == 0:
            extra.append("--home-cursor")
        prm_extra.append(f"TERMTYPE={termtype}")
    sim = harness.start_simulator(opts.hostsim, host_dir, log, cps=0, check=check, seed=index + 1, extra=extra)
    try:
        prm = os.path.join(pc_dir, "soak.prm")
        harness.write_parameter_file(prm, sim.device, check, prm_extra)
        args = (["soak.prm", "PUT", "send.bin", MF_NAME] if direction == "upload"
                else ["soak.prm", "GET", "received.bin", MF_NAME])
        result = harness.run_client(opts.tavro, args, pc_dir, timeout=opts.transfer_timeout)
    finally:
        sim.stop()
    target = (analyse.host_file_path(host_dir, MF_NAME) if direction == "upload"
              else os.path.join(pc_dir, "received.bin"))
    line = analyse.summarise(log)
    identical = harness.same_file(source, target)
    message = last_message(result.stderr)
    if result.timed_out:
        outcome = f"killed after {opts.transfer_timeout:.0f} s ({line.accepted} frames through)"
    elif result.exit_code == 0 and identical:
        outcome = "identical"
    elif result.exit_code == 0:
        outcome = "SILENTLY DIFFERENT"
    elif message:
        outcome = f"error: {message}"
    else:
        outcome = f"exit {result.exit_code} without a message"
    if outcome != "identical":
        keep = os.path.join(opts.work, "failed", os.path.basename(case))
        os.makedirs(os.path.dirname(keep), exist_ok=True)
        shutil.copytree(case, keep)
    shutil.rmtree(case, ignore_errors=True)
    return {
        "index": index, "direction": direction, "check": check, "profile": profile_name,
        "bytes": size, "outcome": outcome, "faults": sum(line.faults.values()),
        "retries": line.rejected, "damaged_accepted": line.damaged_accepted,
        "wall": result.wall, "leftovers": result.leftovers,
    }


def last_message(stderr):
    lines = [l.strip() for l in stderr.splitlines() if l.strip()]
    return lines[-1] if lines else ""


def noisy_table(results):
    rows = []
    for check in ("crc", "checksum"):
        mine = [r for r in results if r["check"] == check]
        if not mine:
            continue
        errors = {}
        for r in mine:
            if r["outcome"] != "identical":
                errors[r["outcome"]] = errors.get(r["outcome"], 0) + 1
        rows.append({
            "mode": check, "transfers": len(mine),
            "bytes": sum(r["bytes"] for r in mine),
            "faults": sum(r["faults"] for r in mine),
            "retries": sum(r["retries"] for r in mine),
            "identical": sum(r["outcome"] == "identical" for r in mine),
            "clean_err": sum(r["outcome"].startswith("error:") for r in mine),
            "silent": sum(r["outcome"] == "SILENTLY DIFFERENT" for r in mine),
            "hung": sum(r["outcome"].startswith("killed") for r in mine),
            "nomsg": sum("without a message" in r["outcome"] for r in mine),
            "undetected": sum(r["damaged_accepted"] for r in mine),
            "leftover": sum(len(r["leftovers"]) for r in mine),
            "wall": sum(r["wall"] for r in mine),
            "errors": errors,
        })
    return rows


def profile_table(results):
    rows = []
    for name, block, _, rates in NOISE_PROFILES:
        for check in ("crc", "checksum"):
            mine = [r for r in results if r["profile"] == name and r["check"] == check]
            if not mine:
                continue
            rows.append({
                "profile": name, "rates": " ".join(f"{k} {v:.5f}".rstrip("0") for k, v in rates.items()), "mode": check,
                "transfers": len(mine), "faults": sum(r["faults"] for r in mine),
                "retries": sum(r["retries"] for r in mine),
                "identical": sum(r["outcome"] == "identical" for r in mine),
                "silent": sum(r["outcome"] == "SILENTLY DIFFERENT" for r in mine),
                "undetected": sum(r["damaged_accepted"] for r in mine),
            })
    return rows


PROFILE_COLUMNS = [
    ("profile", "noise profile", "{}"), ("rates", "per-character rates", "{}"), ("mode", "mode", "{}"),
    ("transfers", "transfers", "{}"), ("faults", "faults", "{}"), ("retries", "retries", "{}"),
    ("identical", "identical", "{}"), ("silent", "silently different", "{}"),
    ("undetected", "damaged frames accepted", "{}"),
]


NOISY_COLUMNS = [
    ("mode", "mode", "{}"), ("transfers", "transfers", "{}"), ("bytes", "file bytes", "{}"),
    ("faults", "faults injected", "{}"), ("retries", "retries", "{}"), ("identical", "identical", "{}"),
    ("clean_err", "clean errors", "{}"), ("silent", "silently different", "{}"), ("hung", "killed", "{}"),
    ("nomsg", "no message", "{}"), ("undetected", "damaged frames accepted", "{}"),
    ("leftover", "procs left", "{}"), ("wall", "client s", "{:.0f}"),
]


# ---- faults ------------------------------------------------------------------

ANSI_ESCAPE = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07]*\x07|[()][0-9A-Za-z]|[@-Z\\-_])")


def screen_text(raw):
    """What a terminal showed, as one string without escapes and blanks."""
    text = ANSI_ESCAPE.sub(b"", raw).decode("utf-8", "replace")
    return re.sub(r"\s+", "", text)


FAULTS = [
    # name, direction, simulator options, parameter lines, expected message (None: any),
    # CANCEL expected (None: when the log shows a transfer under way at the end; "n/a":
    # the link is gone, so the host can't see it)
    ("silent host", "upload", ["--stop-after", "3"], ["TIMEOUT=5,1"],
     "Timeout limit reached while waiting for frame.", True),
    ("silent host", "download", ["--stop-after", "3"], ["TIMEOUT=5,1"],
     "Timeout limit reached while waiting for frame.", True),
    ("host cancel", "upload", ["--cancel-after", "3"], [],
     "The host canceled the transfer: check your options.", False),
    ("host cancel", "download", ["--cancel-after", "3"], [],
     "The host canceled the transfer: check your options.", False),
    ("bell storm", "upload", ["--bells", "1.0"], [], "Protocol converter appears to have hung.", None),
    ("bell storm", "download", ["--bells", "1.0"], [], "Protocol converter appears to have hung.", None),
    ("bell storm, IGNOREBELL=Y", "download", ["--bells", "1.0"], ["IGNOREBELL=Y"], "SUCCESS - EXIT CODE 0", False),
    ("link lost", "upload", ["--close-after", "3"], ["TIMEOUT=5,1"], "Communications link lost.", "n/a"),
    ("link lost", "download", ["--close-after", "3"], ["TIMEOUT=5,1"], "Communications link lost.", "n/a"),
    ("disk full", "download", [], [], "Error writing to receive-file.", True),
    ("missing send-file", "upload", [], [], "Can't open PC file for input.", False),
    ("send-file is a directory", "upload", [], [], "Error reading from send-file.", None),
    ("lone XOFF", "upload", ["--xoff-at", "3"], ["TIMEOUT=5,1"],
     "Timeout limit reached while waiting for frame.", "n/a"),
    ("status-line clock, host stopped", "upload", ["--status-tick", "0.5", "--stop-after", "3"], ["TIMEOUT=5,1"],
     "Timeout limit reached while waiting for frame.", True),
    ("status-line clock, host stopped", "download", ["--status-tick", "0.5", "--stop-after", "3"], ["TIMEOUT=5,1"],
     "Timeout limit reached while waiting for frame.", True),
    ("host rejects every frame", "upload", ["--reject-up"], ["MAXRETRIES=5"], "Too many retries of one frame.", True),
    ("frame damaged every time", "download", ["--bad-frame", "3"], ["MAXRETRIES=5"],
     "Too many retries of one frame.", True),
    ("SIGINT", "upload", [], [], "Transfer ABORTED by user.", True),
    ("SIGINT", "download", [], [], "Transfer ABORTED by user.", True),
]


def frames_logged(log, at_least):
    def reached():
        try:
            with open(log) as f:
                return sum('"ev":"frame"' in l.replace(" ", "") for l in f) >= at_least
        except OSError:
            return False
    return reached


def small_filesystem(path, kbytes):
    """A tmpfs of that size at path, or None when mounting is not allowed here."""
    os.makedirs(path, exist_ok=True)
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={kbytes}k", "tmpfs", path],
                          capture_output=True)
    return path if done.returncode == 0 else None


def fault_case(opts, index, spec, on_terminal):
    name, direction, sim_extra, prm_extra, expected, cancel_expected = spec
    case = tempfile.mkdtemp(prefix=f"fault{index:02d}-", dir=opts.work)
    host_dir, pc_dir = os.path.join(case, "host"), os.path.join(case, "pc")
    os.mkdir(host_dir)
    os.mkdir(pc_dir)
    log = os.path.join(case, "line.jsonl")
    size = 200 * 1024 if name in ("disk full", "SIGINT") else 40 * 1024
    mounted = None
    preexec = None
    note = ""
    if direction == "upload":
        send = os.path.join(pc_dir, "send.bin")
        if name == "missing send-file":
            send = os.path.join(pc_dir, "no-such-file")
        elif name == "send-file is a directory":
            os.mkdir(os.path.join(pc_dir, "adir"))
            send = os.path.join(pc_dir, "adir")
        else:
            harness.make_file(send, size, "binary", 77 + index)
    else:
        harness.make_file(analyse.host_file_path(host_dir, MF_NAME), size, "binary", 77 + index)
    receive_dir = pc_dir
    if name == "disk full":
        mounted = small_filesystem(os.path.join(case, "small"), 64)
        if mounted:
            receive_dir = mounted
            note = "64 KB tmpfs"
        else:
            note = "ulimit -f 64 KB, SIGXFSZ ignored"
            preexec = limit_file_size
    sim = harness.start_simulator(opts.hostsim, host_dir, log, cps=0, check="crc", seed=index + 1, extra=sim_extra)
    try:
        prm = os.path.join(pc_dir, "fault.prm")
        harness.write_parameter_file(prm, sim.device, "crc", prm_extra)
        if direction == "upload":
            args = ["fault.prm", "PUT", os.path.relpath(send, pc_dir), MF_NAME]
        else:
            args = ["fault.prm", "GET", os.path.relpath(os.path.join(receive_dir, "received.bin"), pc_dir), MF_NAME]
        interrupt = frames_logged(log, 4) if name == "SIGINT" else None
        result = harness.run_client(opts.tavro, args, pc_dir, timeout=60, on_terminal=on_terminal,
                                    interrupt_when=interrupt, preexec=preexec)
    finally:
        sim_exit = sim.stop()
        if mounted:
            subprocess.run(["umount", mounted], capture_output=True)
    line = analyse.summarise(log)
    cancel_sent = line.cancel_sent
    shown = screen_text(result.terminal_output) if on_terminal else ""
    message = last_message(result.stderr)
    if expected is None:
        message_ok = bool(message or shown)
        expected = ""
    elif on_terminal:
        message_ok = re.sub(r"\s+", "", expected) in shown
    else:
        message_ok = expected in result.stderr
    if cancel_expected is None:
        cancel_expected = line.acked_opening and not line.closed_before_cancel
    if cancel_expected == "n/a":
        cancel_ok = "n/a"
    else:
        cancel_ok = "yes" if cancel_sent == cancel_expected else "WRONG"
    sim_gone = sim.proc.poll() is not None
    shutil.rmtree(case, ignore_errors=True)
    return {
        "fault": name, "dir": direction, "console": "terminal" if on_terminal else "pipe",
        "exit": result.exit_code if not result.timed_out else "hung",
        "message": ("yes: " if message_ok else "MISSING: ") + (expected or "(any)"),
        "cancel": f"{'sent' if cancel_sent else 'not sent'} ({cancel_ok})",
        "terminal": ("restored" if result.terminal_restored else "NOT RESTORED") if on_terminal else "-",
        "procs": "none left" if not result.leftovers and sim_gone else f"LEFT {result.leftovers}",
        "said": (message or "(on screen)")[:60],
        "note": note,
        "ok": (not result.timed_out and (result.exit_code == 0) == expected.startswith("SUCCESS")
               and message_ok and cancel_ok != "WRONG"
               and (result.terminal_restored or not on_terminal) and not result.leftovers and sim_gone),
        "sim_exit": sim_exit,
    }


def limit_file_size():
    import resource
    import signal
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, 64 * 1024))


FAULT_COLUMNS = [
    ("fault", "fault", "{}"), ("dir", "dir", "{}"), ("console", "console", "{}"), ("exit", "exit", "{}"),
    ("message", "message", "{}"), ("cancel", "CANCEL", "{}"), ("terminal", "terminal", "{}"),
    ("procs", "processes", "{}"), ("said", "client's last line on stderr", "{}"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", default=None)
    parser.add_argument("--transfers", type=int, default=200)
    parser.add_argument("--jobs", type=int, default=min(8, max(2, (os.cpu_count() or 2) // 2)))
    parser.add_argument("--transfer-timeout", type=float, default=180)
    parser.add_argument("--no-faults", action="store_true")
    opts = parser.parse_args()
    opts.build = os.path.abspath(opts.build)
    opts.tavro = os.path.join(opts.build, "tavro")
    opts.hostsim = os.path.join(opts.build, "sim", "tavro-hostsim")
    opts.work = os.path.abspath(opts.work or tempfile.mkdtemp(prefix="tavro-soak-"))
    try:
        harness.require_binary(opts.tavro, "tavro")
        harness.require_binary(opts.hostsim, "tavro-hostsim")
    except harness.Missing as missing:
        print(f"NOT RUN: {missing}")
        return 2
    failed = False
    with concurrent.futures.ThreadPoolExecutor(opts.jobs) as pool:
        try:
            results = list(pool.map(lambda i: noisy_transfer(opts, i), range(opts.transfers)))
        except harness.Missing as missing:
            print(f"NOISY LINE NOT RUN: {missing}")
            return 2
        print(f"== noisy line: {opts.transfers} transfers, unthrottled, {opts.jobs} at a time")
        rows = noisy_table(results)
        print_table(rows, NOISY_COLUMNS)
        for row in rows:
            for outcome, n in sorted(row["errors"].items(), key=lambda kv: -kv[1]):
                print(f"  {row['mode']}: {n} x {outcome}")
        print()
        print_table(profile_table(results), PROFILE_COLUMNS)
        crc = [r for r in rows if r["mode"] == "crc"]
        if crc and (crc[0]["silent"] or crc[0]["hung"] or crc[0]["nomsg"] or crc[0]["leftover"]):
            failed = True
        checksum_silent = [r for r in results if r["check"] == "checksum" and r["outcome"] == "SILENTLY DIFFERENT"]
        if checksum_silent:
            print(f"  checksum: {len(checksum_silent)} transfers ended with exit 0 and a different file "
                  "(damage the 6-bit checksum can't see)")
        if not opts.no_faults:
            print()
            print("== faults")
            specs = [(i, spec, term) for i, spec in enumerate(FAULTS) for term in (False, True)]
            fault_rows = list(pool.map(lambda a: fault_case(opts, *a), specs))
            print_table(fault_rows, FAULT_COLUMNS)
            for row in fault_rows:
                if row["note"]:
                    print(f"  {row['fault']}: {row['note']}")
                if not row["ok"]:
                    failed = True
    print()
    print("soak: " + ("FAILURES above" if failed else "every check held"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
