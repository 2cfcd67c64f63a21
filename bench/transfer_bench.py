#!/usr/bin/env python3
"""How fast the utility moves an application image, measured against qv5713-sim.

    transfer_bench.py BUILD [--unpaced-bytes N] [--paced-bytes N] [--rt] [--no-rt-sim]
                            [--no-fifo] [--upgrade PATH] [--keep DIR]

Prints, for 16-byte and 250-byte records:
  1. host turnaround: from the last byte of "OK\\r\\n" leaving the simulator to the first
     byte of the next frame arriving there, with the simulator answering at once;
  2. line efficiency: the application transfer's wall time with the simulator paced at
     115200 baud, over the line time of every frame and acknowledgement; once with every
     byte of a reply reaching the host on its own (--pace), once with each reply handed
     over whole when its last byte is in, as by a receive FIFO or USB adapter (--fifo);
  3. the utility's CPU time per MiB and as a share of the transfer's wall time.
Each figure of the utility stands beside the same figure for transfer_floor_host, a host
that does nothing but answer, so that what the pseudo-terminal, the kernel and the
simulator cost on their own can be told from what the utility adds.

Only pseudo-terminals are used: every QV5713_PORT_<n> is set, port 1 to the simulator and
the others to paths that do not exist.
"""

import argparse
import glob
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

BAUD = 115200
BITS_PER_BYTE = 10
BYTE_US = BITS_PER_BYTE * 1e6 / BAUD
OK_BYTES = 4  # "OK\r\n"
CHECKSUM_OK_BYTES = 13  # "Checksum OK\r\n"
# How the paced simulator hands its replies to the host: (option, name).
DELIVERIES = (("--pace", "byte by byte"), ("--fifo", "whole replies"))

TURNAROUND_P99_TARGET_US = 200.0
EFFICIENCY_TARGET = 1.01
CPU_SHARE_TARGET = 0.02

STARTED = "Upgrading instrument software..."
VERIFYING = "Verifying checksum..."


class BenchError(Exception):
    pass


def percentile(sorted_values, p):
    """Nearest rank."""
    if not sorted_values:
        return float("nan")
    rank = max(1, math.ceil(p / 100.0 * len(sorted_values)))
    return sorted_values[rank - 1]


def cpu_seconds(pid):
    """On-CPU time of every thread of pid so far, in seconds, to the nanosecond where the
    kernel keeps schedstat and to the clock tick otherwise."""
    total_ns = 0
    found = False
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as f:
                total_ns += int(f.read().split()[0])
                found = True
        except (OSError, ValueError, IndexError):
            pass
    if found:
        return total_ns / 1e9
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Image:
    """An application image and the frame sizes it puts on the line."""

    def __init__(self, build, folder, size, record_bytes):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        self.path = os.path.join(folder, "Application.hex")
        self.record_bytes = record_bytes
        mkimage = os.path.join(build, "qv5713-mkimage")
        run_checked([mkimage, "--kind", "app", "--out", self.path, "--size", str(size),
                     "--record-bytes", str(record_bytes), "--seed", "5713"])
        # The data area is current in every run (--chemistry 37), but the utility still
        # wants a well-formed file beside the application image.
        run_checked([mkimage, "--kind", "data", "--out", os.path.join(folder, "Programs.hex"),
                     "--size", "64", "--seed", "37"])
        self.results = {}
        self.frames = []
        self.data_bytes = 0
        with open(self.path) as f:
            for line in f:
                if line.startswith("S3"):
                    count = int(line[2:4], 16)
                    self.frames.append(count + 1)
                    self.data_bytes += count - 5
        if not self.frames:
            raise BenchError(f"{self.path}: no S3 records")

    def line_us(self):
        """Line time from "AP\\r\\n" received to "Checksum OK\\r\\n" sent: the OK to AP,
        each frame and its OK, the end byte and the checksum reply."""
        total = OK_BYTES + sum(n + OK_BYTES for n in self.frames) + 1 + CHECKSUM_OK_BYTES
        return total * BYTE_US


def run_checked(argv):
    result = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise BenchError(f"{' '.join(argv)}: exit {result.returncode}: {result.stderr.strip()}")


class Watchdog:
    """Kills a process that is still running after a number of seconds."""

    def __init__(self, process, seconds):
        self.timer = threading.Timer(seconds, self.expire, args=(process,))
        self.expired = False

    def expire(self, process):
        self.expired = True
        process.kill()

    def __enter__(self):
        self.timer.start()
        return self

    def __exit__(self, *_):
        self.timer.cancel()
        if self.expired:
            raise BenchError("a host did not finish in time and was killed")
        return False


class Bench:
    def __init__(self, build, work, sim_realtime, upgrade=None):
        self.build = build
        self.sim_realtime = sim_realtime
        self.upgrade = upgrade or os.path.join(build, "qv5713-upgrade")
        self.work = work
        self.env = dict(os.environ)
        self.port = os.path.join(work, "port1")
        self.env["QV5713_PORT_1"] = self.port
        self.env["QV5713_RECORD"] = os.path.join(work, "service-record.sqlite")
        for n in range(2, 9):
            self.env[f"QV5713_PORT_{n}"] = os.path.join(work, f"no-port-{n}")
        self.env["QT_QPA_PLATFORM"] = "offscreen"

    def tool(self, name):
        path = os.path.join(self.build, name)
        if not os.access(path, os.X_OK):
            raise BenchError(f"{path} is missing; build qv5713-upgrade, qv5713-sim, "
                             "qv5713-mkimage and transfer_floor_host first")
        return path

    def prefix(self, rt):
        return ["chrt", "-f", "50"] if rt else []

    def start_sim(self, stats, pace, floor, rt):
        argv = self.prefix(rt or self.sim_realtime) + [
            self.tool("qv5713-sim"), "--once", "--link", self.port, "--stats", stats,
            "--erase-steps", "0", "--verify-ms", "0"]
        argv += ["--loader"] if floor else ["--chemistry", "37"]
        if pace:
            argv.append(pace)
        self.sim_err = open(os.path.join(self.work, "sim.err"), "w")
        sim = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=self.sim_err)
        deadline = time.monotonic() + 5
        while not os.path.exists(self.port):
            if sim.poll() is not None or time.monotonic() > deadline:
                raise BenchError(f"qv5713-sim did not start: {self.read('sim.err')}")
            time.sleep(0.01)
        return sim

    def read(self, name):
        with open(os.path.join(self.work, name)) as f:
            return f.read().strip()

    def run(self, image, pace, floor, rt=False):
        """One application transfer; returns its figures."""
        # Ten times the line time, and a minute for start-up and the loader's wait: a host
        # or simulator that hangs is killed, and the run fails, instead of the bench.
        self.patience_s = 60 + 10 * image.line_us() / 1e6
        stats = os.path.join(self.work, "stats")
        if os.path.exists(stats):
            os.remove(stats)
        sim = self.start_sim(stats, pace, floor, rt)
        result = {"cpu": None, "bracket_s": None}
        try:
            if floor:
                argv = self.prefix(rt) + [self.tool("transfer_floor_host"), self.port, image.path]
                with open(os.path.join(self.work, "host.err"), "w") as err:
                    started = time.monotonic()
                    host = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=err)
                    with Watchdog(host, self.patience_s):
                        _, status, usage = os.wait4(host.pid, 0)
                    host.returncode = code = os.waitstatus_to_exitcode(status)
                # Nothing but the transfer runs in it.
                result["cpu"] = usage.ru_utime + usage.ru_stime
                result["bracket_s"] = time.monotonic() - started
            else:
                code = self.run_utility(image, rt, result)
            if code != 0:
                raise BenchError(f"the host exited with {code}: {self.read('host.err')}")
            try:
                sim_code = sim.wait(timeout=30)
            except subprocess.TimeoutExpired:
                raise BenchError("qv5713-sim did not end after the reset") from None
            if sim_code != 0:
                raise BenchError(f"qv5713-sim exited with {sim_code}: {self.read('sim.err')}")
        finally:
            if sim.poll() is None:
                sim.terminate()
                sim.wait()
            self.sim_err.close()
        turnarounds, totals = [], []
        with open(stats) as f:
            for line in f:
                if line.startswith("total "):
                    totals.append(int(line.split()[1]))
                elif line.strip():
                    turnarounds.append(int(line))
        if len(totals) != 1 or len(turnarounds) != len(image.frames):
            raise BenchError(f"unexpected statistics: {len(turnarounds)} turnarounds, "
                             f"{len(totals)} totals for {len(image.frames)} records")
        result["turnarounds"] = sorted(turnarounds)
        result["turnaround_sum_us"] = sum(turnarounds)
        result["total_us"] = totals[0]
        return result

    def run_utility(self, image, rt, result):
        if not os.access(self.upgrade, os.X_OK):
            raise BenchError(f"{self.upgrade} is missing")
        argv = self.prefix(rt) + [self.upgrade, "--headless", "--port", "1",
                                  "--images", image.folder]
        with open(os.path.join(self.work, "host.err"), "w") as err:
            host = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=err, env=self.env,
                                    text=True)
            marks = {}
            with Watchdog(host, self.patience_s):
                for line in host.stdout:
                    status = line.strip()
                    if status in (STARTED, VERIFYING) and status not in marks:
                        marks[status] = (time.monotonic(), cpu_seconds(host.pid))
                _, status, _ = os.wait4(host.pid, 0)
            host.returncode = os.waitstatus_to_exitcode(status)
        if host.returncode == 0:
            if len(marks) != 2:
                raise BenchError("the utility never reported the application transfer")
            (t0, c0), (t1, c1) = marks[STARTED], marks[VERIFYING]
            result["cpu"] = c1 - c0
            result["bracket_s"] = t1 - t0
        return host.returncode


def realtime_allowed():
    if shutil.which("chrt") is None:
        return False
    return subprocess.run(["chrt", "-f", "50", "true"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def verdict(ok):
    return "met" if ok else "MISSED"


HOSTS = ((True, "transfer_floor_host"), (False, "qv5713-upgrade"))


def report_turnaround(bench, images, rt):
    """Section 1 for one priority; returns the utility's worst p99."""
    print("  " + ("the host under SCHED_FIFO 50 as well" if rt else "the host at default priority"))
    print(f"    {'records':<9}{'host':<22}{'p50 us':>8}{'p90 us':>8}{'p99 us':>8}"
          f"{'p99.9 us':>10}{'max us':>8}{'mean us':>9}")
    worst = 0
    for image in images:
        for floor, name in HOSTS:
            r = bench.run(image, pace=None, floor=floor, rt=rt)
            image.results[(None, floor, rt)] = r
            t = r["turnarounds"]
            print(f"    {str(image.record_bytes) + ' B':<9}{name:<22}{percentile(t, 50):>8}"
                  f"{percentile(t, 90):>8}{percentile(t, 99):>8}{percentile(t, 99.9):>10}"
                  f"{t[-1]:>8}{sum(t) / len(t):>9.1f}")
            if not floor:
                worst = max(worst, percentile(t, 99))
    return worst


def report_efficiency(bench, images, pace, delivery):
    """Section 2 for one way of delivering replies; returns the utility's worst (as run,
    host-bound) ratios."""
    print(f"  replies {delivery} ({pace})")
    print(f"    {'records':<9}{'host':<22}{'frames':>7}{'wall s':>9}{'line s':>9}"
          f"{'ratio':>8}{'host-bound':>11}{'turn p50':>9}{'turn mean':>10}{'sim late':>9}")
    worst = [0.0, 0.0]
    for image in images:
        line_us = image.line_us()
        records = len(image.frames)
        for floor, name in HOSTS:
            r = bench.run(image, pace=pace, floor=floor)
            image.results[(pace, floor, False)] = r
            total = r["total_us"]
            ratio = total / line_us
            host_bound = (line_us + r["turnaround_sum_us"]) / line_us
            mean_turn = r["turnaround_sum_us"] / records
            late = (total - line_us - r["turnaround_sum_us"]) / records
            print(f"    {str(image.record_bytes) + ' B':<9}{name:<22}{records:>7}"
                  f"{total / 1e6:>9.3f}{line_us / 1e6:>9.3f}{ratio:>8.4f}{host_bound:>11.4f}"
                  f"{percentile(r['turnarounds'], 50):>9}{mean_turn:>10.1f}{late:>9.1f}")
            if not floor:
                worst = [max(worst[0], ratio), max(worst[1], host_bound)]
    return worst


EFFICIENCY_LEGEND = (
    "    ratio: wall time over the line time, every byte at 10 bit times, as run.\n"
    "    host-bound: line time plus the host's turnarounds, over the line time: the "
    "transfer with an\n      instrument that answers exactly on time.\n"
    "    turn: host turnaround per record (us); sim late: time per record beyond the line "
    "time and the\n      turnaround that the simulator added itself (us), its timed "
    "wake-ups coming late.")


def report_cpu(images_unpaced, images_paced, paces):
    """Section 3; returns the utility's worst share of a paced transfer's wall time, per
    way of delivering replies."""
    print(f"    {'run':<16}{'host':<22}{'cpu s':>8}{'wall s':>9}{'cpu s/MiB':>11}"
          f"{'cpu us/record':>15}{'share':>8}")
    worst = {pace: 0.0 for pace in paces}
    runs = [(None, "unpaced", images_unpaced)]
    runs += [(pace, pace.lstrip("-"), images_paced) for pace in paces]
    for pace, kind, images in runs:
        for image in images:
            mib = image.data_bytes / (1 << 20)
            for floor, name in HOSTS:
                r = image.results.get((pace, floor, False))
                if r is None:
                    continue
                share = r["cpu"] / r["bracket_s"]
                print(f"    {f'{kind} {image.record_bytes} B':<16}{name:<22}{r['cpu']:>8.3f}"
                      f"{r['bracket_s']:>9.3f}{r['cpu'] / mib:>11.3f}"
                      f"{r['cpu'] / len(image.frames) * 1e6:>15.1f}{share:>8.2%}")
                if pace is not None and not floor:
                    worst[pace] = max(worst[pace], share)
    print("    qv5713-upgrade: all its threads, from \"Upgrading instrument software...\" to "
          "\"Verifying checksum...\"\n    on its stdout; transfer_floor_host: the whole "
          "process (it does nothing else).")
    return worst


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", help="the build folder (qv5713-upgrade, qv5713-sim, ...)")
    parser.add_argument("--unpaced-bytes", type=int, default=1 << 20,
                        help="application image size for the unpaced runs (default 1 MiB)")
    parser.add_argument("--paced-bytes", type=int, default=128 << 10,
                        help="application image size for the paced runs (default 128 KiB)")
    parser.add_argument("--rt", action="store_true",
                        help="repeat the turnaround runs with the host under SCHED_FIFO too, "
                             "out of reach of other processes' load")
    parser.add_argument("--no-rt-sim", action="store_true",
                        help="leave the simulator at default priority")
    parser.add_argument("--no-fifo", action="store_true",
                        help="leave out the runs with whole replies (--fifo)")
    parser.add_argument("--keep", metavar="DIR", help="work in DIR and leave it there")
    parser.add_argument("--upgrade", metavar="PATH",
                        help="the utility to measure (default: BUILD/qv5713-upgrade), to set a "
                             "changed build beside the committed one")
    args = parser.parse_args()

    work = args.keep or tempfile.mkdtemp(prefix="qv5713-transfer-bench.")
    os.makedirs(work, exist_ok=True)
    try:
        return measure(args, work)
    except BenchError as e:
        print(f"transfer_bench: {e}", file=sys.stderr)
        return 1
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


def measure(args, work):
    allowed = realtime_allowed()
    rt = args.rt and allowed
    sim_rt = allowed and not args.no_rt_sim
    bench = Bench(args.build, work, sim_rt, args.upgrade)
    for tool in ("qv5713-sim", "qv5713-mkimage", "transfer_floor_host"):
        bench.tool(tool)
    unpaced = [Image(args.build, os.path.join(work, f"unpaced-{b}"), args.unpaced_bytes, b)
               for b in (16, 250)]
    paced = [Image(args.build, os.path.join(work, f"paced-{b}"), args.paced_bytes, b)
             for b in (16, 250)]

    print("transfer: qv5713-upgrade against qv5713-sim over a pseudo-terminal")
    sim_note = ("qv5713-sim runs under SCHED_FIFO 50 (chrt), so that the instrument keeps "
                "its time\n  whatever else the machine runs" if sim_rt else
                "qv5713-sim runs at default priority (chrt -f refused, or --no-rt-sim): its "
                "own lateness\n  grows with the machine's load")
    print(f"  {sim_note}.")
    print(f"  {bench.upgrade}; {os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.2f} "
          "at the start.\n  Each utility line has the same figure for transfer_floor_host "
          "above it: a host that\n  only answers, i.e. what the pseudo-terminal, the kernel "
          "and the simulator cost alone.")

    print(f"\n1. Host turnaround, unpaced, {args.unpaced_bytes} B image: last byte of "
          "\"OK\\r\\n\" out of the simulator to\n   the first byte of the next frame in")
    worst_p99 = report_turnaround(bench, unpaced, rt=False)
    worst_p99_rt = report_turnaround(bench, unpaced, rt=True) if rt else None
    if args.rt and not rt:
        print("  (no runs of the host under real-time priority: chrt -f was refused)")

    paces = [(pace, name) for pace, name in DELIVERIES if not (args.no_fifo and pace == "--fifo")]
    print(f"\n2. Line efficiency, paced at {BAUD} baud, {args.paced_bytes} B image, "
          "--verify-ms 0: wall time\n   from \"AP\\r\\n\" received to \"Checksum "
          "OK\\r\\n\" written, over the line time of that exchange")
    worst_ratio = {pace: report_efficiency(bench, paced, pace, name) for pace, name in paces}
    print(EFFICIENCY_LEGEND)

    print("\n3. Host CPU time (user + system) during the application transfer")
    worst_share = report_cpu(unpaced, paced, [pace for pace, _ in paces])

    print("\nTargets")
    line = (f"  turnaround p99 < {TURNAROUND_P99_TARGET_US:.0f} us: worst {worst_p99} us at "
            f"default priority: {verdict(worst_p99 < TURNAROUND_P99_TARGET_US)}")
    if worst_p99_rt is not None:
        line += (f"; {worst_p99_rt} us under SCHED_FIFO: "
                 f"{verdict(worst_p99_rt < TURNAROUND_P99_TARGET_US)}")
    print(line)
    for pace, name in paces:
        as_run, host_bound = worst_ratio[pace]
        print(f"  replies {name}: line efficiency <= {EFFICIENCY_TARGET}: worst host-bound "
              f"ratio {host_bound:.4f}: {verdict(host_bound <= EFFICIENCY_TARGET)}; as run "
              f"{as_run:.4f}: {verdict(as_run <= EFFICIENCY_TARGET)}")
        share = worst_share[pace]
        print(f"  replies {name}: CPU < {CPU_SHARE_TARGET:.0%} of the transfer's wall time: "
              f"worst {share:.2%}: {verdict(share < CPU_SHARE_TARGET)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
