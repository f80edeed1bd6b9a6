#!/usr/bin/env python3
"""Reading tavro-hostsim's JSON lines log (sim/README.md): line-busy time, the
client's think time per frame, frames and faults, keys the client pressed.

As a program: bench/analyse.py LOG.jsonl prints the summary of one log.
"""
import json
import math
import sys
from dataclasses import dataclass, field

DAMAGE_UP = ("damage-up", "lose-up")
DAMAGE_DOWN = ("damage-down", "lose-down")
CANCEL_KEY = b"\x1b2"   # the simulator's default, and the client's


@dataclass
class LineSummary:
    busy: float = 0.0            # seconds either direction carried characters
    span: float = 0.0            # first byte received to the end of the session
    bytes_up: int = 0            # characters the client sent
    bytes_down: int = 0          # characters the host sent
    think_ms: list = field(default_factory=list)   # host's last character of a frame to the client's answer
    accepted: int = 0            # upload frames accepted, download frames acknowledged
    rejected: int = 0            # upload frames rejected, download frames repainted
    faults: dict = field(default_factory=dict)     # kind -> count
    damaged_accepted: int = 0    # frames that took a damage or loss fault and were accepted all the same
    keys: dict = field(default_factory=dict)       # key name -> count
    acked_opening: bool = False      # the client acknowledged a transfer's opening screen
    cancel_sent: bool = False        # the CANCEL key's bytes reached the host (recognised or not)
    closed_before_cancel: bool = False   # a transfer had ended (closing screen) before CANCEL came
    transfers: list = field(default_factory=list)  # the "transfer" events
    sim_exit: int = None
    complete: bool = False       # the log ends with its summary line


def host_file_name(mf_spec):
    """The host file a mainframe name lands in: its first word, quotes removed."""
    return mf_spec.split()[0].replace("'", "")


def host_file_path(host_dir, mf_spec):
    return f"{host_dir}/{host_file_name(mf_spec)}"


def percentile(values, p):
    ordered = sorted(values)
    if not ordered:
        return None
    rank = max(0, math.ceil(p / 100 * len(ordered)) - 1)
    return ordered[rank]


def read_events(path):
    events = []
    try:
        with open(path) as log:
            for line in log:
                line = line.strip()
                if not line:
                    continue
                try:
                    events.append(json.loads(line))
                except json.JSONDecodeError:
                    continue   # a line cut short by a killed simulator
    except OSError:
        pass
    return events


def _think_times(events):
    """For each frame the host painted (a download frame sent or repainted, the
    prompt after an upload frame was judged), the time from the last byte the host
    wrote before the client's next byte to that byte, in milliseconds."""
    thinks = []
    pending = False
    last_tx = None
    for ev in events:
        kind = ev.get("ev")
        if kind == "frame":
            if (ev.get("dir") == "down" and ev.get("result") in ("sent", "repainted")) or \
               (ev.get("dir") == "up" and ev.get("result") in ("accepted", "rejected")):
                pending = True
                last_tx = None
        elif kind == "tx":
            last_tx = ev["t"]
        elif kind == "rx" and pending and last_tx is not None:
            thinks.append((ev["t"] - last_tx) * 1000.0)
            pending = False
    return thinks


def _damaged_frames(events):
    """Frames that a damage or loss fault hit and that were accepted regardless.

    An upload frame is what was typed since the host judged the previous one; a
    download frame is what was painted since the client's last ACK or REDISPLAY."""
    count = 0
    hit_up = hit_down = False
    for ev in events:
        kind = ev.get("ev")
        if kind == "fault":
            hit_up = hit_up or ev.get("kind") in DAMAGE_UP
            hit_down = hit_down or ev.get("kind") in DAMAGE_DOWN
        elif kind == "frame" and ev.get("dir") == "up" and ev.get("result") in ("accepted", "rejected", "eof"):
            count += ev.get("result") != "rejected" and hit_up
            hit_up = False
        elif kind == "frame" and ev.get("dir") == "down" and ev.get("result") == "acknowledged":
            count += hit_down
            hit_down = False
        elif kind == "key" and ev.get("key") == "REDISPLAY":
            hit_down = False
        elif kind == "command":
            hit_up = hit_down = False
    return count


def summarise(path):
    events = read_events(path)
    s = LineSummary()
    s.think_ms = _think_times(events)
    s.damaged_accepted = _damaged_frames(events)
    acked_opening = False
    for ev in events:
        kind = ev.get("ev")
        if kind == "frame":
            result = ev.get("result")
            if result in ("accepted", "acknowledged"):
                s.accepted += 1
            elif result in ("rejected", "repainted"):
                s.rejected += 1
        elif kind == "fault":
            s.faults[ev.get("kind")] = s.faults.get(ev.get("kind"), 0) + 1
        elif kind == "key":
            name = ev.get("key")
            s.keys[name] = s.keys.get(name, 0) + 1
            if name == "ENTER" and not acked_opening and _opening_shown(events, ev):
                acked_opening = True
        elif kind == "transfer":
            s.transfers.append(ev)
        elif kind == "summary":
            s.busy = ev.get("busy", 0.0)
            s.span = ev.get("elapsed", 0.0)
            s.bytes_up = ev.get("bytesUp", 0)
            s.bytes_down = ev.get("bytesDown", 0)
            s.sim_exit = ev.get("exit")
            s.complete = True
    s.acked_opening = acked_opening
    cancel_at = _cancel_time(events)
    s.cancel_sent = cancel_at is not None
    s.closed_before_cancel = any(ev.get("ev") == "transfer" and (cancel_at is None or ev["t"] < cancel_at)
                                 for ev in events)
    return s


def _cancel_time(events, key=CANCEL_KEY):
    """When the client's bytes first held the CANCEL key.  Read from the raw
    bytes: a host that has stopped answering no longer recognises keys."""
    tail = b""
    for ev in events:
        if ev.get("ev") != "rx":
            continue
        data = tail + bytes.fromhex(ev["hex"])
        if key in data:
            return ev["t"]
        tail = data[-(len(key) - 1):]
    return None


def _opening_shown(events, key_event):
    """The opening screen of a transfer stood before this ENTER: a command was
    given and no ENTER has been counted since."""
    seen_command = False
    for ev in events:
        if ev is key_event:
            return seen_command
        if ev.get("ev") == "command":
            seen_command = True
        elif ev.get("ev") == "key" and ev.get("key") == "ENTER" and seen_command:
            seen_command = False
    return False


def idle_gaps(events, cps):
    """The seconds of each stretch in which neither direction of a line of `cps`
    characters a second carried a character, between the first busy span and the
    last: the simulator's own accounting (each character 1/cps s, from when it was
    read or written, or when the one before it was through), redone from its log."""
    if cps <= 0:
        return []
    spans = []
    free_at = {"rx": 0.0, "tx": 0.0}
    for ev in events:
        kind = ev.get("ev")
        if kind not in free_at:
            continue
        start = max(free_at[kind], ev["t"])
        free_at[kind] = start + len(ev["hex"]) / 2 / cps
        spans.append((start, free_at[kind]))
    spans.sort()
    gaps = []
    reach = None
    for start, end in spans:
        if reach is not None and start > reach:
            gaps.append(start - reach)
        reach = end if reach is None else max(reach, end)
    return gaps


def host_stream(path):
    """Every byte the host sent, in order: a recorded converter stream."""
    return b"".join(bytes.fromhex(ev["hex"]) for ev in read_events(path) if ev.get("ev") == "tx")


def main():
    if len(sys.argv) != 2:
        print("usage: analyse.py LOG.jsonl", file=sys.stderr)
        return 2
    s = summarise(sys.argv[1])
    print(f"busy {s.busy:.3f} s of {s.span:.3f} s ({(s.busy / s.span * 100) if s.span else 0:.1f} %)")
    if s.think_ms:
        print(f"think per frame: median {percentile(s.think_ms, 50):.3f} ms, "
              f"p99 {percentile(s.think_ms, 99):.3f} ms, over {len(s.think_ms)} frames")
    print(f"frames accepted {s.accepted}, rejected {s.rejected}, damaged but accepted {s.damaged_accepted}")
    print(f"faults {s.faults}; keys {s.keys}")
    print(f"opening screen acknowledged: {s.acked_opening}; CANCEL sent: {s.cancel_sent}; "
          f"a transfer had closed before it: {s.closed_before_cancel}")
    for t in s.transfers:
        print(f"transfer {t}")
    print(f"simulator exit {s.sim_exit}, summary present: {s.complete}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
