#!/usr/bin/env python3
"""Several instruments from one command: 8 upgrades at once against one alone.

    several_ports_bench.py BUILD [--ports N] [--app-size BYTES] [--data-size BYTES]
                                 [--delivery --fifo|--pace] [--keep DIR]

Runs one headless upgrade against one qv5713-sim, then one utility process upgrading N
(default 8) simulators at once (--port 1,...,N), every simulator at the line's real speed
(115200 baud, each reply handed over whole as by a USB adapter: --fifo). Prints the wall
time of each, the ratio of the two, and the utility's CPU time (user + system, from
wait4's rusage) as a share of one core over the run's wall time.

Targets: the N upgrades take at most 10 % longer than one, and the utility's CPU stays
below 10 % of one core. Exit 1 when a run fails or a target is missed.

Only pseudo-terminals are used: every QV5713_PORT_<n> is set, to a simulator or to a path
that does not exist.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

WALL_RATIO_TARGET = 1.10
CPU_SHARE_TARGET = 0.10
RUN_PATIENCE_S = 600


class BenchError(Exception):
    pass


def tool(build, name):
    path = os.path.join(build, name)
    if not os.access(path, os.X_OK):
        raise BenchError(f"{path} is missing; build qv5713-upgrade, qv5713-sim and qv5713-mkimage first")
    return path


def make_images(build, folder, app_size, data_size):
    os.makedirs(folder, exist_ok=True)
    mkimage = tool(build, "qv5713-mkimage")
    for argv in ([mkimage, "--kind", "app", "--out", os.path.join(folder, "Application.hex"),
                  "--size", str(app_size), "--seed", "2024"],
                 [mkimage, "--kind", "data", "--out", os.path.join(folder, "Programs.hex"),
                  "--size", str(data_size), "--sections", "2", "--seed", "37"]):
        result = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            raise BenchError(f"{' '.join(argv)}: {result.stderr.strip()}")


def start_simulators(build, work, count, delivery):
    sims = []
    for n in range(1, count + 1):
        link = os.path.join(work, f"port{n}")
        if os.path.lexists(link):
            os.remove(link)
        argv = [tool(build, "qv5713-sim"), "--once", "--link", link, delivery]
        sims.append((subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL), link))
    deadline = time.monotonic() + 10
    for sim, link in sims:
        while not os.path.exists(link):
            if sim.poll() is not None or time.monotonic() > deadline:
                raise BenchError(f"qv5713-sim on {link} did not start")
            time.sleep(0.01)
    return sims


def environment(work, sims):
    env = dict(os.environ)
    for n in range(1, 9):
        env[f"QV5713_PORT_{n}"] = os.path.join(work, f"no-port-{n}")
    for n, (_, link) in enumerate(sims, start=1):
        env[f"QV5713_PORT_{n}"] = link
    return env


def upgrade(build, work, images, count, delivery):
    """One utility process upgrading count simulators; (wall s, cpu s)."""
    sims = start_simulators(build, work, count, delivery)
    try:
        ports = ",".join(str(n) for n in range(1, count + 1))
        argv = [tool(build, "qv5713-upgrade"), "--headless", "--port", ports, "--images", images,
                "--no-record", "-q"]
        started = time.monotonic()
        utility = subprocess.Popen(argv, env=environment(work, sims), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        deadline = started + RUN_PATIENCE_S
        while True:
            pid, status, usage = os.wait4(utility.pid, os.WNOHANG)
            if pid == utility.pid:
                break
            if time.monotonic() > deadline:
                utility.kill()
                raise BenchError("the utility did not finish in time and was killed")
            time.sleep(0.02)
        wall = time.monotonic() - started
        # wait4 reaped it: Popen must not wait for it again.
        utility.returncode = os.waitstatus_to_exitcode(status)
        out, err = utility.stdout.read().decode(), utility.stderr.read().decode()
        if utility.returncode != 0:
            raise BenchError(f"{count} port(s): exit {utility.returncode}\n{out}{err}")
        print(f"  ({count} port(s): user {usage.ru_utime:.2f} s, system {usage.ru_stime:.2f} s)")
        return wall, usage.ru_utime + usage.ru_stime
    finally:
        for sim, _ in sims:
            if sim.poll() is None:
                sim.terminate()
            sim.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--ports", type=int, default=8)
    parser.add_argument("--app-size", type=int, default=131072)
    parser.add_argument("--data-size", type=int, default=32768)
    parser.add_argument("--delivery", default="--fifo", choices=["--fifo", "--pace"])
    parser.add_argument("--keep")
    args = parser.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="qv5713-several-ports-")
    try:
        images = os.path.join(work, "images")
        make_images(args.build, images, args.app_size, args.data_size)
        one_wall, one_cpu = upgrade(args.build, work, images, 1, args.delivery)
        many_wall, many_cpu = upgrade(args.build, work, images, args.ports, args.delivery)
    except BenchError as e:
        print(f"several ports: {e}", file=sys.stderr)
        return 1
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    ratio = many_wall / one_wall
    share = many_cpu / many_wall
    print(f"Several ports ({args.app_size} + {args.data_size} bytes of images, "
          f"simulators at 115200 baud, {args.delivery[2:]}):")
    print(f"  1 upgrade:   {one_wall:6.2f} s wall, {one_cpu:5.2f} s CPU ({one_cpu / one_wall:5.1%} of a core)")
    print(f"  {args.ports} upgrades:  {many_wall:6.2f} s wall, {many_cpu:5.2f} s CPU ({share:5.1%} of a core)")
    print(f"  wall time {args.ports} / 1: {ratio:.3f} (target <= {WALL_RATIO_TARGET:.2f}), "
          f"CPU {share:.1%} of a core (target < {CPU_SHARE_TARGET:.0%})")
    missed = ratio > WALL_RATIO_TARGET or share >= CPU_SHARE_TARGET
    if missed:
        print("  target missed")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
