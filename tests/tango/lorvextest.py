# SPDX-FileCopyrightText: 2027 The Lorvex developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""What the Tango tests do with the program: start it on a configuration, read what it said,
close its window as the operator does."""

import os
import subprocess
import time

import tango

LORVEX = None  # the program's path, set by the test's main
BOUND = 10.0  # seconds any wait may take


def wait_for(condition, what, bound=BOUND):
    end = time.monotonic() + bound
    while time.monotonic() < end:
        try:
            if condition():
                return
        except tango.DevFailed:
            pass
        time.sleep(0.05)
    raise AssertionError(f"not within {bound} s: {what}")


def start_program(folder, name, text, **environment):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as config:
        config.write(text)
    log = open(path + ".log", "w+", encoding="utf-8")
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", **environment)
    program = subprocess.Popen([LORVEX, "-c", path], stdout=log, stderr=subprocess.STDOUT, env=env)
    program.log = log
    return program


def log_of(program):
    program.log.flush()
    program.log.seek(0)
    return program.log.read()


def window_of(program):
    """The program's window as the window manager lists it; None while it has none."""
    listing = subprocess.run(["wmctrl", "-lp"], capture_output=True, text=True).stdout
    return next((line.split()[0] for line in listing.splitlines()
                 if line.split()[2] == str(program.pid)), None)


def close_window(program):
    """As the operator does: the window manager asks the window to close."""
    wait_for(lambda: window_of(program) is not None, "the program's window")
    subprocess.run(["wmctrl", "-i", "-c", window_of(program)], check=True)
    return program.wait(timeout=BOUND)
