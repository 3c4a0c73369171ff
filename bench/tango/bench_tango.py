# SPDX-FileCopyrightText: 2026 The Lorvex developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Tango reads of a row against a device that returns a constant, side by side in one run, a
scan as a script writes it (write Position, wait while MOVING, read) against a script that only
sleeps the motion time, and the window device's StopAll with 16 controllers of four axes, timed
to the last stop line's arrival beside a plain call's round trip; bench_tango_loop times what
clients cost the window's event loop.

Runs in a private network namespace (scripts/bench does so). Prints FIGURE lines:
FIGURE <tab> name <tab> median <tab> baseline <tab> ratio <tab> goal <tab> result
Usage: bench_tango.py LORVEX LORVEX_SIM CONSTANT_SERVER
"""

import os
import selectors
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import tango

LORVEX, SIM, CONSTANT = sys.argv[1:4]
ROW_PORT, CONSTANT_PORT, SCAN_PORT, STOP_PORT = 10201, 10202, 10203, 10204
STOP_CONTROLLERS, STOP_CALLS = 16, 30
# A move of 1 at the simulator's velocity 10 and acceleration 100 takes 0.2 s.
SCAN_STEP, SCAN_MOTION, SCAN_POINTS = 1.0, 0.2, 10


def wait_for(condition, bound=20):
    end = time.monotonic() + bound
    while time.monotonic() < end:
        try:
            if condition():
                return
        except tango.DevFailed:
            pass
        time.sleep(0.1)
    raise SystemExit("bench_tango: not ready in time")


def reads(proxy, count):
    times = []
    for _ in range(count):
        start = time.perf_counter()
        proxy.read_attribute("Position")
        times.append(time.perf_counter() - start)
    return times


def scan(axis):
    start = axis.Position
    began = time.perf_counter()
    for point in range(SCAN_POINTS):
        axis.Position = start + SCAN_STEP * (point + 1)
        while axis.state() == tango.DevState.MOVING:
            time.sleep(0.01)
        axis.Position  # the point's reading
    took = time.perf_counter() - began
    axis.Position = start
    wait_for(lambda: axis.state() == tango.DevState.ON and axis.Position == start)
    return took


def sleeping_scan():
    began = time.perf_counter()
    for _ in range(SCAN_POINTS):
        time.sleep(SCAN_MOTION)
    return time.perf_counter() - began


class StopLines:
    """When each stop line reaches its simulated controller, read from the simulators' logs."""

    def __init__(self, simulators):
        self.lock = threading.Lock()
        self.arrivals = []
        self.selector = selectors.DefaultSelector()
        for simulator in simulators:
            os.set_blocking(simulator.stdout.fileno(), False)
            self.selector.register(simulator.stdout, selectors.EVENT_READ)
        self.running = True
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        while self.running:
            for key, _ in self.selector.select(0.1):
                now = time.perf_counter()
                data = key.fileobj.read() or b""
                with self.lock:
                    self.arrivals += [now] * data.count(b"ST\r\n")

    def take(self):
        with self.lock:
            taken, self.arrivals = self.arrivals, []
        return taken


def stop_all(folder, processes):
    config = os.path.join(folder, "stops.cfg")
    addresses = [f"127.0.0.{17 + i}" for i in range(STOP_CONTROLLERS)]
    with open(config, "w", encoding="ascii") as text:
        for i, address in enumerate(addresses):
            text.write(f"lvdriver c{i} {address}\n")
            text.write("".join(f"channel c{i} {axis} A{i}.{axis}\n" for axis in range(4)))
        text.write(f"stop %1ST\npoll 250\ntango stops {STOP_PORT}\n")
    simulators = [subprocess.Popen([SIM, "--listen", address, "--log", "-"],
                                   stdout=subprocess.PIPE) for address in addresses]
    processes += simulators
    processes.append(subprocess.Popen([LORVEX, "-c", config], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL,
                                      env=dict(os.environ, QT_QPA_PLATFORM="offscreen")))
    lines = StopLines(simulators)
    window = tango.DeviceProxy(f"tango://127.0.0.1:{STOP_PORT}/lorvex/window/1#dbase=no")
    wait_for(lambda: window.state() == tango.DevState.ON)
    expected = STOP_CONTROLLERS * 4
    last, round_trips = [], []
    for _ in range(STOP_CALLS):
        time.sleep(0.3)  # the read-backs of the previous call are in
        lines.take()
        began = time.perf_counter()
        window.StopAll()
        end = time.monotonic() + 5
        arrived = []
        while len(arrived) < expected and time.monotonic() < end:
            time.sleep(0.005)
            arrived += lines.take()
        if len(arrived) < expected:
            raise SystemExit(f"bench_tango: {len(arrived)} of {expected} stop lines arrived")
        last.append(max(arrived) - began)
        began = time.perf_counter()
        window.state()
        round_trips.append(time.perf_counter() - began)
    lines.running = False
    median, baseline = statistics.median(last), statistics.median(round_trips)
    figure("Tango StopAll, 16 controllers of 4 axes: last stop line's arrival after the call (ms)",
           round(median * 1e3, 2), round(baseline * 1e3, 2), median / baseline, "<= 5 ms",
           median <= 0.005)


def figure(name, median, baseline, ratio, goal, met):
    print(f"FIGURE\t{name}\t{median}\t{baseline}\t{ratio:.2f}\t{goal}\t{'met' if met else 'MISSED'}",
          flush=True)


def main():
    folder = tempfile.mkdtemp()
    config = os.path.join(folder, "config.cfg")
    with open(config, "w", encoding="ascii") as text:
        text.write("lvdriver stage1 127.0.0.1\nchannel stage1 0 X\npoll 100\n"
                   f"tango bench {ROW_PORT}\n")
    scan_config = os.path.join(folder, "scan.cfg")
    with open(scan_config, "w", encoding="ascii") as text:
        text.write("lvdriver scanner 127.0.0.2\nchannel scanner 0 X\npoll 200\n"
                   f"tango scan {SCAN_PORT}\n")
    processes = [subprocess.Popen([SIM, "--listen", address], stdout=subprocess.DEVNULL)
                 for address in ("127.0.0.1", "127.0.0.2")]
    try:
        program = subprocess.Popen([LORVEX, "-c", config], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL,
                                   env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        processes.append(program)
        processes.append(subprocess.Popen([LORVEX, "-c", scan_config], stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL,
                                          env=dict(os.environ, QT_QPA_PLATFORM="offscreen")))
        processes.append(subprocess.Popen(
            [CONSTANT, "bench", "-nodb", "-dlist", "bench/constant/1", "-ORBendPoint",
             f"giop:tcp:127.0.0.1:{CONSTANT_PORT}"], stdout=subprocess.DEVNULL))
        row = tango.DeviceProxy(f"tango://127.0.0.1:{ROW_PORT}/lorvex/stage1/1#dbase=no")
        constant = tango.DeviceProxy(
            f"tango://127.0.0.1:{CONSTANT_PORT}/bench/constant/1#dbase=no")
        wait_for(lambda: row.state() == tango.DevState.ON)
        wait_for(lambda: constant.read_attribute("Position").value == 1.0)

        # Side by side, in turns, so that the machine's mood falls on both alike.
        ours, floor = [], []
        for _ in range(10):
            ours += reads(row, 300)
            floor += reads(constant, 300)
        median, baseline = statistics.median(ours), statistics.median(floor)
        figure("Tango read of Position, row against constant device (us)",
               round(median * 1e6, 1), round(baseline * 1e6, 1), median / baseline, "<= 2",
               median / baseline <= 2)

        scanner = tango.DeviceProxy(f"tango://127.0.0.1:{SCAN_PORT}/lorvex/scanner/1#dbase=no")
        wait_for(lambda: scanner.state() == tango.DevState.ON)
        scans, sleeps = [], []
        for _ in range(3):
            scans.append(scan(scanner))
            sleeps.append(sleeping_scan())
        beyond = (statistics.median(scans) - statistics.median(sleeps)) / SCAN_POINTS
        figure("Tango scan, time per point beyond the motion, poll 200 (ms)",
               round(statistics.median(scans) / SCAN_POINTS * 1e3, 1),
               round(statistics.median(sleeps) / SCAN_POINTS * 1e3, 1),
               statistics.median(scans) / statistics.median(sleeps),
               "<= baseline + 150 ms", beyond <= 0.150)

        stop_all(folder, processes)

    finally:
        for process in processes:
            process.kill()


main()
