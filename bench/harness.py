"""Running tavro against tavro-hostsim over a pseudo-terminal, for the benchmark
and the soak: start the simulator, run the client with its resource usage
measured, and take both down again whatever happened.

Only the standard library: the machine has python3 and no pip packages.
"""
import argparse
import os
import pty
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import termios
import threading
import time
from dataclasses import dataclass, field


TIME_BIN = "/usr/bin/time"


class Missing(Exception):
    """Something the run needs is not there yet (a binary, a simulator option)."""


@dataclass
class ClientResult:
    exit_code: int          # negative: killed by that signal
    wall: float             # seconds from start to exit
    cpu: float              # user + system seconds of the client
    max_rss_kb: int
    stderr: str
    timed_out: bool = False
    terminal_restored: bool = True
    leftovers: list = field(default_factory=list)   # pids of its group still alive
    terminal_output: bytes = b""                     # what it wrote to its terminal


@dataclass
class Simulator:
    proc: subprocess.Popen
    device: str
    log_path: str
    stdout_lines: list

    def stop(self, grace=3.0):
        """Lets the simulator end by itself, then ends it; returns its exit code."""
        try:
            return self.proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return self.proc.wait()


def bench_arguments(doc):
    """A benchmark's command line: the build it measures and its scratch directory."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--build", required=True, help="the CMake build directory")
    parser.add_argument("--work", default=None, help="scratch directory (default: a fresh temp dir)")
    return parser


def run_in_scratch(opts, prefix, measure):
    """Runs measure(opts) with opts.tavro and opts.hostsim of the build and opts.work a
    scratch directory (removed afterwards unless the caller named it); what is
    missing makes it "NOT RUN" with exit code 2."""
    opts.build = os.path.abspath(opts.build)
    opts.tavro = os.path.join(opts.build, "tavro")
    opts.hostsim = os.path.join(opts.build, "sim", "tavro-hostsim")
    own_work = opts.work is None
    opts.work = os.path.abspath(opts.work or tempfile.mkdtemp(prefix=prefix))
    try:
        require_binary(opts.tavro, "tavro")
        require_binary(opts.hostsim, "tavro-hostsim")
        return measure(opts)
    except Missing as missing:
        print(f"NOT RUN: {missing}")
        return 2
    finally:
        if own_work:
            shutil.rmtree(opts.work, ignore_errors=True)


def require_binary(path, what):
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        raise Missing(f"{what} not built: {path}")


def start_simulator(hostsim, host_dir, log_path, cps=0, check="crc", seed=1, extra=()):
    """Starts tavro-hostsim on a fresh pseudo-terminal and returns once it has
    named the device (its first line on stdout)."""
    args = [hostsim, "--link", "pty", "--host-dir", host_dir, "--cps", str(cps),
            "--check", check, "--seed", str(seed), *(["--log", log_path] if log_path else []), *extra]
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, text=True, start_new_session=True)
    first = proc.stdout.readline()
    if not first.startswith("DEVICE="):
        proc.kill()
        _, err = proc.communicate()
        raise Missing(f"tavro-hostsim did not name its device ({' '.join(args[1:])}): "
                      f"{(first + err).strip()[:300]}")
    lines = []
    drain = threading.Thread(target=lambda: lines.extend(proc.stdout), daemon=True)
    drain.start()
    threading.Thread(target=proc.stderr.read, daemon=True).start()
    return Simulator(proc, first.strip().split("=", 1)[1], log_path, lines)


@dataclass
class Ser2net:
    proc: subprocess.Popen
    circuit: str

    def stop(self, grace=3.0):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def _listening(port):
    wanted = "0100007F:%04X" % port
    with open("/proc/net/tcp") as table:
        return any(line.split()[1] == wanted and line.split()[3] == "0A" for line in list(table)[1:])


def start_ser2net(program, directory, device, accepter):
    """ser2net in the foreground in front of `device`, one connection on a free
    loopback port; its circuit as DEVICE= names it."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    config = os.path.join(directory, "ser2net.yaml")
    with open(config, "w") as out:
        out.write(f"connection: &bench\n  accepter: {accepter},127.0.0.1,{port}\n"
                  f"  connector: serialdev,{device},38400n81,local\n"
                  "  options:\n    kickolduser: false\n    mdns: false\n")
    log = open(os.path.join(directory, "ser2net.log"), "w")
    proc = subprocess.Popen([program, "-n", "-u", "-P", os.path.join(directory, "ser2net.pid"), "-c", config],
                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    log.close()
    deadline = time.monotonic() + 5
    while not _listening(port):
        if proc.poll() is not None or time.monotonic() > deadline:
            Ser2net(proc, "").stop()
            raise Missing(f"ser2net did not listen on 127.0.0.1:{port} (see {directory}/ser2net.log)")
        time.sleep(0.02)
    prefix = "telnet:" if accepter.startswith("telnet") else ""
    return Ser2net(proc, f"{prefix}127.0.0.1:{port}")


def write_parameter_file(path, device, check="crc", extra=()):
    lines = [f"DEVICE={device}", "PAUSE=0", f"ERRORCHECK={check.upper()}", *extra]
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def _group_members(pgid):
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            if int(fields[2]) == pgid and fields[0] != "Z":
                members.append(int(entry))
        except (OSError, IndexError, ValueError):
            continue
    return members


def run_client(tavro, args, cwd, timeout, on_terminal=False, interrupt_after=None,
               interrupt_when=None, env_extra=None, preexec=None):
    """Runs tavro with args, measuring wall time, CPU and peak RSS (wait4).

    on_terminal: stdin, stdout and stderr are a pseudo-terminal of our own, as for a
    user at a console; afterwards its settings are compared with those before.
    interrupt_after: seconds after which SIGINT is sent; interrupt_when: a callable
    polled every 20 ms that says when to send it (both optional).
    """
    env = dict(os.environ)
    env.pop("NO_COLOR", None)
    env["TERM"] = env.get("TERM", "xterm") if on_terminal else "dumb"
    if env_extra:
        env.update(env_extra)
    master = slave = None
    saved = None
    err_path = os.path.join(cwd, f".client-stderr-{os.getpid()}-{random.randrange(1 << 30)}")
    err_file = open(err_path, "w+")
    if on_terminal:
        master, slave = pty.openpty()
        saved = termios.tcgetattr(slave)
        stdio = dict(stdin=slave, stdout=slave, stderr=err_file)
    else:
        stdio = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err_file)
    # The client is started through GNU time when it is there: a process forked
    # from this interpreter carries the interpreter's resident pages into its peak
    # RSS (the kernel keeps the high-water mark of the image it replaced).
    usage_path = err_path + ".usage"
    launcher = [TIME_BIN, "-f", "%M %U %S", "-o", usage_path] if os.access(TIME_BIN, os.X_OK) else []
    start = time.monotonic()
    proc = subprocess.Popen([*launcher, tavro, *args], cwd=cwd, env=env, start_new_session=True,
                            preexec_fn=preexec, **stdio)
    shown = []
    drain = None
    if master is not None:
        drain = threading.Thread(target=_drain_fd, args=(master, shown), daemon=True)
        drain.start()
    outcome = {}

    def reap():
        _, status, usage = os.wait4(proc.pid, 0)
        outcome["end"] = time.monotonic()
        outcome["status"] = status
        outcome["usage"] = usage

    reaper = threading.Thread(target=reap, daemon=True)
    reaper.start()
    timed_out = False
    interrupted = False
    while reaper.is_alive():
        reaper.join(0.02)
        elapsed = time.monotonic() - start
        if not interrupted and reaper.is_alive() and (
                (interrupt_after is not None and elapsed >= interrupt_after) or
                (interrupt_when is not None and interrupt_when())):
            # As a terminal's interrupt key does: the whole foreground group (GNU
            # time ignores it while it waits).
            os.killpg(proc.pid, signal.SIGINT)
            interrupted = True
        if elapsed > timeout and reaper.is_alive():
            timed_out = True
            os.killpg(proc.pid, signal.SIGKILL)
            reaper.join()
    exit_code = os.waitstatus_to_exitcode(outcome["status"])
    usage = outcome["usage"]
    max_rss, cpu = usage.ru_maxrss, usage.ru_utime + usage.ru_stime
    if launcher:
        exit_code, max_rss, cpu = _time_report(usage_path, exit_code, max_rss, cpu)
    proc.returncode = exit_code
    time.sleep(0.05)
    leftovers = _group_members(proc.pid)
    for pid in leftovers:
        os.kill(pid, signal.SIGKILL)
    restored = True
    if on_terminal:
        restored = termios.tcgetattr(slave) == saved
        os.close(slave)
        drain.join(2)
    err_file.seek(0)
    stderr = err_file.read()
    err_file.close()
    os.unlink(err_path)
    return ClientResult(exit_code=exit_code, wall=outcome["end"] - start,
                        cpu=cpu, max_rss_kb=max_rss,
                        stderr=stderr, timed_out=timed_out, terminal_restored=restored,
                        leftovers=leftovers, terminal_output=b"".join(shown))


def _time_report(path, exit_code, max_rss, cpu):
    """GNU time's figures for the client; its exit code is the client's, or
    128 + the signal, which it also reports in a line of its own."""
    try:
        with open(path) as report:
            lines = report.read().splitlines()
        os.unlink(path)
    except OSError:
        return exit_code, max_rss, cpu
    for line in lines:
        if line.startswith("Command terminated by signal"):
            exit_code = -int(line.split()[-1])
        parts = line.split()
        if len(parts) == 3 and parts[0].isdigit():
            max_rss, cpu = int(parts[0]), float(parts[1]) + float(parts[2])
    return exit_code, max_rss, cpu


def _drain_fd(fd, into):
    try:
        while True:
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            into.append(chunk)
    except OSError:
        pass
    finally:
        try:
            os.close(fd)
        except OSError:
            pass


def make_file(path, size, kind, seed):
    """A sample PC file: 'text' is printable lines with CR LF, 'binary' random bytes."""
    rnd = random.Random(seed)
    with open(path, "wb") as out:
        if kind == "binary":
            remaining = size
            while remaining > 0:
                n = min(remaining, 1 << 20)
                out.write(rnd.randbytes(n))
                remaining -= n
            return
        words = [w.encode() for w in
                 "the quick brown fox jumps over the lazy dog while records of 72 "
                 "characters with digits 0123456789 and punctuation ,.;:!? pass by".split()]
        line = bytearray()
        written = 0
        while written < size:
            while len(line) < 70:
                line += rnd.choice(words) + b" "
            chunk = bytes(line[:70]) + b"\r\n"
            line = line[70:]
            chunk = chunk[:size - written]
            out.write(chunk)
            written += len(chunk)


def same_file(a, b):
    try:
        with open(a, "rb") as fa, open(b, "rb") as fb:
            while True:
                x, y = fa.read(1 << 20), fb.read(1 << 20)
                if x != y:
                    return False
                if not x:
                    return True
    except OSError:
        return False
