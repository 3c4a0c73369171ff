# SPDX-FileCopyrightText: 2027 The Lorvex developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""A Tango server that runs for days: rounds of clients that subscribe to a moving axis's events
and are killed all at once, as a crashed control-room script would be. The program's resident
memory after the last round must stay within a bound of what it was after the fifth.

Runs inside a private network namespace (scripts/soak starts it so), without a database.
Usage: tango_soak.py LORVEX LORVEX_SIM [ROUNDS [CLIENTS]]
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

import tango

PORT = 10200
BOUND = 30.0
GROWTH_LIMIT_KB = 15 * 1024
CLIENT = """
import sys, time, tango
x = tango.DeviceProxy("tango://127.0.0.1:{port}/lorvex/stage1/1#dbase=no")
x.subscribe_event("Position", tango.EventType.CHANGE_EVENT, lambda event: None)
tango.DeviceProxy("tango://127.0.0.1:{port}/lorvex/window/1#dbase=no").state()
print("subscribed", flush=True)
time.sleep(600)
"""


def resident_kb(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def wait_for(condition, what):
    end = time.monotonic() + BOUND
    while time.monotonic() < end:
        try:
            if condition():
                return
        except tango.DevFailed:
            pass
        time.sleep(0.05)
    raise AssertionError(f"not within {BOUND} s: {what}")


def main():
    lorvex, sim = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    clients = int(sys.argv[4]) if len(sys.argv) > 4 else 50
    folder = tempfile.mkdtemp(prefix="lorvex-tango-soak-")
    config = os.path.join(folder, "soak.cfg")
    with open(config, "w", encoding="utf-8") as out:
        out.write("lvdriver stage1 127.0.0.1\nchannel stage1 0 X\nstop %1ST\npoll 100\n"
                  f"tango soak {PORT}\n")
    simulator = subprocess.Popen([sim, "--listen", "127.0.0.1"], stdout=subprocess.DEVNULL)
    program = subprocess.Popen([lorvex, "-c", config], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL,
                               env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    client_code = CLIENT.format(port=PORT)
    sizes = []
    try:
        x = tango.DeviceProxy(f"tango://127.0.0.1:{PORT}/lorvex/stage1/1#dbase=no")
        wait_for(lambda: x.state() == tango.DevState.ON, "the axis ON")
        for number in range(1, rounds + 1):
            started = [subprocess.Popen([sys.executable, "-c", client_code],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True) for _ in range(clients)]
            for client in started:
                if client.stdout.readline().strip() != "subscribed":
                    raise AssertionError(f"round {number}: a client did not subscribe")
            # Events flowing while they die.
            x.Position = 5.0 if number % 2 else -5.0
            time.sleep(0.3)
            for client in started:
                client.send_signal(signal.SIGKILL)
            for client in started:
                client.wait()
            wait_for(lambda: x.state() == tango.DevState.ON, f"round {number}: at rest")
            time.sleep(1.0)  # the server notices the dead clients' connections
            if program.poll() is not None:
                raise AssertionError(f"round {number}: the program ended ({program.returncode})")
            sizes.append(resident_kb(program.pid))
            print(f"round {number:2}: resident {sizes[-1] / 1024:.1f} MB", flush=True)
    finally:
        program.kill()
        simulator.kill()
    fifth = sizes[min(4, len(sizes) - 1)]
    growth = sizes[-1] - fifth
    print(f"tango soak: {rounds} rounds of {clients} clients killed at once; resident memory "
          f"after round {rounds} {sizes[-1] / 1024:.1f} MB, after round 5 {fifth / 1024:.1f} MB, "
          f"growth {growth / 1024:+.1f} MB (bound +{GROWTH_LIMIT_KB / 1024:.0f} MB)")
    return 0 if growth <= GROWTH_LIMIT_KB else 1


if __name__ == "__main__":
    sys.exit(main())
