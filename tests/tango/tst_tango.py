# SPDX-FileCopyrightText: 2026 The Lorvex developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The window's rows as Tango devices, driven by PyTango, the client experiment scripts use.

Runs inside a private network namespace under an X server of its own (CTest starts it so):
two simulated controllers on port 23 of 127.0.0.1 and 127.0.0.2, the real program with a
tango line, a window manager to close its window. Usage: tst_tango.py LORVEX LORVEX_SIM
"""

import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import tango

import lorvextest
from lorvextest import BOUND, close_window, log_of, start_program, wait_for

SIM = None
PORT = 10123
READONLY_PORT = 10124


def device(name, port=PORT):
    proxy = tango.DeviceProxy(f"tango://127.0.0.1:{port}/lorvex/{name}#dbase=no")
    proxy.set_timeout_millis(5000)
    return proxy


CONFIG = """lvdriver stage1 127.0.0.1
lvdriver stage2 127.0.0.2
channel stage1 0 X
channel stage1 1 Y
channel stage2 0 Focus
stop %1ST
poll 200
limits stage1 0 -50 50
unit stage1 0 mm
tango lorvex-test {port}
"""


def scan(test, axis, points=10, step=1.5):
    """The scan loop as a script writes it: write, wait while MOVING, read."""
    start = axis.Position
    targets = [start + step * (i + 1) for i in range(points)]
    recorded = []
    for target in targets:
        axis.Position = target
        # MOVING, and the position said to be changing, from the moment the write returns.
        test.assertEqual(axis.state(), tango.DevState.MOVING)
        test.assertEqual(axis.read_attribute("Position").quality,
                         tango.AttrQuality.ATTR_CHANGING)
        end = time.monotonic() + BOUND
        while axis.state() == tango.DevState.MOVING and time.monotonic() < end:
            time.sleep(0.01)
        recorded.append(axis.Position)
        test.assertEqual(axis.read_attribute("Position").quality, tango.AttrQuality.ATTR_VALID)
    test.assertEqual([round(value, 4) for value in recorded],
                     [round(target, 4) for target in targets])
    axis.Position = start
    wait_for(lambda: axis.state() == tango.DevState.ON and axis.Position == start, "back")


class TangoServer(unittest.TestCase):
    """One program serving three rows; the tests share it and leave its axes at rest."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        cls.sims = [subprocess.Popen([SIM, "--listen", f"127.0.0.{i}"], stdout=subprocess.DEVNULL)
                    for i in (1, 2)]
        cls.wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        wait_for(lambda: subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0,
                 "the window manager")
        cls.program = start_program(cls.folder, "config.cfg", CONFIG.format(port=PORT))
        cls.x = device("stage1/1")
        wait_for(lambda: cls.x.state() == tango.DevState.ON, "stage1/1 ON")

    @classmethod
    def tearDownClass(cls):
        if cls.program.poll() is None:
            cls.program.kill()
        for process in cls.sims + [cls.wm]:
            process.kill()

    def setUp(self):
        self.assertIsNone(self.program.poll(), log_of(self.program))

    def move_and_settle(self, proxy, target):
        proxy.Position = target
        wait_for(lambda: proxy.state() == tango.DevState.ON and proxy.Position == target,
                 f"{proxy.name()} at rest at {target}")

    def test_devices_serve_the_rows(self):
        self.assertEqual(device("stage1/1").AxisName, "X")
        self.assertEqual(device("stage1/2").AxisName, "Y")
        self.assertEqual(device("stage2/1").AxisName, "Focus")
        self.assertEqual(self.x.Velocity, 10.0)
        self.assertEqual(self.x.Acceleration, 100.0)
        self.assertTrue(self.x.status().startswith(("Connected, at rest", "Moving")),
                        self.x.status())
        # No row, no device.
        with self.assertRaises(tango.DevFailed):
            device("stage1/3").state()

    def test_client_tools_see_the_axis(self):
        config = self.x.get_attribute_config("Position")
        self.assertEqual(config.label, "X")
        self.assertEqual(config.format, "%.6g")
        self.assertEqual((float(config.min_value), float(config.max_value)), (-50.0, 50.0))
        self.assertEqual(config.unit, "mm")
        self.assertEqual(config.description, "The position of axis 1 (X) of the controller "
                         "stage1 at 127.0.0.1:23, as the controller reads it back")
        self.assertIn("stage1 at 127.0.0.1:23", self.x.description())
        self.assertIn("stage1 at 127.0.0.1:23: connected at ", self.x.status())
        # Without limits or a unit, what Tango says of none.
        y = device("stage1/2").get_attribute_config("Position")
        self.assertEqual((y.label, y.min_value, y.unit), ("Y", "Not specified", ""))
        # Without a database there is nowhere to keep a client's configuration; Tango 9.3
        # would end the process trying.
        config.max_value = "500"
        with self.assertRaises(tango.DevFailed) as refused:
            self.x.set_attribute_config(config)
        self.assertIn("keeps no attribute configuration", refused.exception.args[0].desc)
        self.assertIsNone(self.program.poll())
        self.assertEqual(self.x.get_attribute_config("Position").max_value, "50")
        # Tango's own range check turns away what the limits would.
        with self.assertRaises(tango.DevFailed):
            self.x.Position = 51

    def test_position_write_moves_as_go(self):
        start = self.x.Position
        states = set()
        self.x.Position = start + 2
        end = time.monotonic() + BOUND
        while time.monotonic() < end:
            states.add(self.x.state())
            if self.x.state() == tango.DevState.ON and self.x.Position == start + 2:
                break
            time.sleep(0.02)
        self.assertEqual(self.x.Position, start + 2)
        self.assertIn(tango.DevState.MOVING, states)
        self.assertEqual(self.x.state(), tango.DevState.ON)

    def test_naive_scan_records_every_target(self):
        scan(self, self.x)

    def test_naive_scan_without_poll(self):
        # Without a poll line, a move is still followed until it settles.
        sim = subprocess.Popen([SIM, "--listen", "127.0.0.4"], stdout=subprocess.DEVNULL)
        program = start_program(self.folder, "nopoll.cfg",
                                "lvdriver scanner 127.0.0.4\nchannel scanner 0 X\n"
                                "tango scanner 10126\n")
        try:
            axis = device("scanner/1", 10126)
            wait_for(lambda: axis.state() == tango.DevState.ON, "connected")
            scan(self, axis)
            self.assertEqual(close_window(program), 0)
        finally:
            for process in (program, sim):
                if process.poll() is None:
                    process.kill()

    def test_velocity_write_is_read_back(self):
        y = device("stage1/2")
        y.Velocity = 20
        wait_for(lambda: y.Velocity == 20.0, "velocity read back")
        y.Velocity = 10
        wait_for(lambda: y.Velocity == 10.0, "velocity back")
        # An axis's limits are of its position, not of its speed.
        self.x.Velocity = 60
        wait_for(lambda: self.x.Velocity == 60.0, "a velocity beyond the position limits")
        self.x.Velocity = 10
        wait_for(lambda: self.x.Velocity == 10.0, "X's velocity back")

    def test_failed_writes_say_so(self):
        y = device("stage1/2")
        # The controller refuses it and keeps its velocity: the client hears both.
        with self.assertRaises(tango.DevFailed) as refused:
            y.Velocity = -1
        why = refused.exception.args[0].desc
        self.assertIn("answered ERR bad value", why)
        self.assertIn("reads back 10", why)
        self.assertEqual(y.Velocity, 10.0)

    def test_admin_device_takes_queries_only(self):
        admin = tango.DeviceProxy(
            f"tango://127.0.0.1:{PORT}/dserver/lorvex/lorvex-test#dbase=no")
        admin.set_timeout_millis(5000)
        self.assertIn("lorvex/stage1/1", " ".join(admin.command_inout("QueryDevice")))
        admin.state()
        target = os.path.join(self.folder, "tango-log")
        for command, argument in (("Kill", None), ("RestartServer", None),
                                  ("DevRestart", "lorvex/stage1/1"), ("Init", None),
                                  ("AddLoggingTarget", ["lorvex/stage1/1", "file::" + target]),
                                  ("AddObjPolling", [[3000], ["lorvex/stage1/1", "attribute",
                                                              "Position"]]),
                                  ("LockDevice", [[60], ["lorvex/stage1/1"]])):
            with self.subTest(command=command):
                with self.assertRaises(tango.DevFailed) as refused:
                    if argument is None:
                        admin.command_inout(command)
                    else:
                        admin.command_inout(command, argument)
                self.assertIn("refused", refused.exception.args[0].desc)
        time.sleep(0.5)
        self.assertIsNone(self.program.poll())
        self.assertFalse(os.path.exists(target))
        self.assertEqual(self.x.state(), tango.DevState.ON)

    def test_window_device(self):
        window = device("window/1")
        wait_for(lambda: window.state() == tango.DevState.ON, "the window at rest")
        y = device("stage1/2")
        start = y.Position
        y.Position = start + 40  # four seconds at 10 units/s
        self.assertEqual(window.state(), tango.DevState.MOVING)
        window.StopAll()  # as Escape: every axis of the window
        wait_for(lambda: y.state() == tango.DevState.ON, "stopped")
        self.assertLess(y.Position, start + 40)
        wait_for(lambda: window.state() == tango.DevState.ON, "the window at rest again")
        self.move_and_settle(y, start)

    def test_stop_ends_a_move(self):
        y = device("stage1/2")
        start = y.Position
        y.Position = start + 40  # four seconds at 10 units/s
        wait_for(lambda: y.state() == tango.DevState.MOVING, "moving")
        y.Stop()
        wait_for(lambda: y.state() == tango.DevState.ON, "stopped")
        self.assertLess(y.Position, start + 40)
        self.move_and_settle(y, start)

    def test_refusals_say_why_and_send_nothing(self):
        before = self.x.Position
        # Tango itself turns away what is no finite number.
        # Beyond the limits, Tango's own range turns the write away.
        for value, why in ((60, "above the maximum authorized"),
                           (-60, "below the minimum authorized"),
                           (float("nan"), "NaN"),
                           (float("inf"), "INF")):
            with self.subTest(value=value):
                with self.assertRaises(tango.DevFailed) as refused:
                    self.x.Position = value
                self.assertIn(why, refused.exception.args[0].desc)
        with self.assertRaises(tango.DevFailed):
            self.x.Velocity = float("nan")
        time.sleep(0.5)
        self.assertEqual(self.x.Position, before)
        self.assertEqual(self.x.Velocity, 10.0)

    def test_change_events_follow_a_move(self):
        seen = []
        got = threading.Event()

        def changed(event):
            if not event.err and event.attr_value is not None:
                seen.append(event.attr_value.value)
                if event.attr_value.value == target:
                    got.set()

        target = self.x.Position + 1
        subscription = self.x.subscribe_event("Position", tango.EventType.CHANGE_EVENT, changed)
        try:
            self.x.Position = target
            self.assertTrue(got.wait(BOUND), seen)
            # Every port the program listens on, the events' included, is on the address named.
            listening = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True).stdout
            ours = [line.split()[3] for line in listening.splitlines()
                    if f"pid={self.program.pid}," in line]
            self.assertGreaterEqual(len(ours), 2, listening)
            self.assertTrue(all(port.startswith("127.0.0.1:") for port in ours), ours)
        finally:
            self.x.unsubscribe_event(subscription)
        wait_for(lambda: self.x.state() == tango.DevState.ON, "at rest")
        self.assertGreater(len(seen), 2, seen)  # the first value, the way, the target

    def test_twenty_clients_while_the_operator_clicks_go(self):
        failures = []
        reads = [0] * 20
        stop = time.monotonic() + 10

        def client(index):
            proxy = device("stage1/1")
            while time.monotonic() < stop:
                try:
                    value = proxy.Position
                    if value != value:
                        failures.append("NaN")
                    reads[index] += 1
                except tango.DevFailed as failure:
                    failures.append(failure.args[0].desc)
                time.sleep(0.01)

        start = self.x.Position
        threads = [threading.Thread(target=client, args=(i,)) for i in range(20)]
        for thread in threads:
            thread.start()
        # The operator: into X's target, a relative step of one, then Return, which is Go.
        listing = subprocess.run(["wmctrl", "-lp"], capture_output=True, text=True).stdout
        window = next(line.split()[0] for line in listing.splitlines()
                      if line.split()[2] == str(self.program.pid))
        subprocess.run(["wmctrl", "-i", "-a", window], check=True)
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "--delay", "100", "Tab", "Tab", "Tab", "ctrl+a"],
                       check=True)
        subprocess.run(["xdotool", "type", "1"], check=True)
        clicks = 0
        while time.monotonic() < stop - 2:
            subprocess.run(["xdotool", "key", "Return"], check=True)
            clicks += 1
            time.sleep(1.5)
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])
        self.assertTrue(all(count > 50 for count in reads), reads)
        wait_for(lambda: self.x.state() == tango.DevState.ON
                 and self.x.Position == start + clicks, f"X moved by {clicks}")

    def test_many_clients_come_and_go(self):
        before = self.x.Position

        def come_and_go():
            device("stage1/1").state()

        threads = [threading.Thread(target=come_and_go) for _ in range(100)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        # A client killed in the middle of its call.
        client = subprocess.Popen([sys.executable, "-c",
                                   "import tango, sys\n"
                                   f"d = tango.DeviceProxy('tango://127.0.0.1:{PORT}/"
                                   "lorvex/stage1/2#dbase=no')\n"
                                   "while True: d.Position\n"])
        time.sleep(1)
        client.send_signal(signal.SIGKILL)
        client.wait()
        self.assertEqual(self.x.state(), tango.DevState.ON)
        self.assertEqual(self.x.Position, before)

    def test_not_connected_is_refused(self):
        focus = device("stage2/1")
        self.sims[1].kill()
        self.sims[1].wait()
        try:
            wait_for(lambda: focus.state() == tango.DevState.OFF, "stage2 OFF")
            # The last position is still there to read, said to be of no use.
            self.assertEqual(focus.read_attribute("Position").quality,
                             tango.AttrQuality.ATTR_INVALID)
            with self.assertRaises(tango.DevFailed) as refused:
                focus.Position = 1
            self.assertIn("not connected", refused.exception.args[0].desc)
        finally:
            self.sims[1] = subprocess.Popen([SIM, "--listen", "127.0.0.2"],
                                            stdout=subprocess.DEVNULL)
        wait_for(lambda: focus.state() == tango.DevState.ON, "stage2 back ON")

    def test_alarm_while_the_controller_does_not_answer(self):
        # A controller whose connection stands but that says nothing: polling's questions go
        # unanswered. State's change events say so, and a Stop without a stop line is refused.
        silent = subprocess.Popen([SIM, "--listen", "127.0.0.3", "--silent"],
                                  stdout=subprocess.DEVNULL)
        program = start_program(self.folder, "silent.cfg",
                                "lvdriver quiet 127.0.0.3\nchannel quiet 0 X\npoll 200\n"
                                "tango quiet 10125\n")
        try:
            axis = device("quiet/1", 10125)
            wait_for(lambda: axis.state() in (tango.DevState.ON, tango.DevState.ALARM),
                     "connected")
            states = []
            subscription = axis.subscribe_event("State", tango.EventType.CHANGE_EVENT,
                                                lambda event: event.err or states.append(
                                                    event.attr_value.value))
            try:
                wait_for(lambda: tango.DevState.ALARM in states, "ALARM pushed")
            finally:
                axis.unsubscribe_event(subscription)
            with self.assertRaises(tango.DevFailed) as refused:
                axis.Stop()
            self.assertIn("no stop command is configured", refused.exception.args[0].desc)
            window = device("window/1", 10125)
            wait_for(lambda: window.state() == tango.DevState.ALARM, "the window's ALARM")
            with self.assertRaises(tango.DevFailed) as refused:
                window.StopAll()
            self.assertIn("no stop command is configured", refused.exception.args[0].desc)
            # A write the controller does not answer is no success.
            with self.assertRaises(tango.DevFailed) as unanswered:
                axis.Position = 1
            self.assertIn("no answer in time", unanswered.exception.args[0].desc)
            self.assertEqual(close_window(program), 0)
        finally:
            for process in (program, silent):
                if process.poll() is None:
                    process.kill()

    def test_zz_readonly_and_a_port_in_use(self):
        # A second program: the port of the first is taken, so it runs without a server.
        taken = start_program(self.folder, "taken.cfg",
                              "lvdriver stage1 127.0.0.9\nchannel stage1 0 X\n"
                              f"tango other {PORT}\n")
        readonly = start_program(self.folder, "readonly.cfg",
                                 "lvdriver stage1 127.0.0.9\nchannel stage1 0 X\nstop %1ST\n"
                                 f"tango watcher {READONLY_PORT} readonly\n")
        # Tango would end the process on a database it cannot reach.
        nodatabase = start_program(self.folder, "database.cfg",
                                   "lvdriver stage1 127.0.0.9\nchannel stage1 0 X\ntango lab1\n",
                                   TANGO_HOST="127.0.0.1:1")
        try:
            wait_for(lambda: "Tango server not started: 127.0.0.1 port" in log_of(taken),
                     "the taken port reported")
            self.assertIsNone(taken.poll())
            wait_for(lambda: "Tango server not started: the Tango database of TANGO_HOST "
                     "(127.0.0.1:1) does not answer" in log_of(nodatabase), "no database")
            self.assertIsNone(nodatabase.poll())
            self.assertEqual(close_window(nodatabase), 0)
            watched = device("stage1/1", READONLY_PORT)
            wait_for(lambda: watched.state() == tango.DevState.OFF, "read-only device OFF")
            self.assertEqual(device("window/1", READONLY_PORT).state(), tango.DevState.OFF)
            for action in (lambda: setattr(watched, "Position", 1), watched.Stop,
                           lambda: setattr(watched, "Velocity", 5),
                           lambda: watched.command_inout("Init"),
                           device("window/1", READONLY_PORT).StopAll):
                with self.assertRaises(tango.DevFailed) as refused:
                    action()
                self.assertIn("read-only", refused.exception.args[0].desc)
            self.assertEqual(close_window(taken), 0)
            self.assertEqual(close_window(readonly), 0)
        finally:
            for program in (taken, readonly, nodatabase):
                if program.poll() is None:
                    program.kill()

    def test_zzz_window_closes_while_a_client_waits(self):
        # Last: it ends the program, while a client's write and read-back are under way.
        waiting = threading.Event()

        def writer():
            waiting.set()
            try:
                device("stage1/2").Position = device("stage1/2").Position + 30
                device("stage1/2").Stop()
            except tango.DevFailed:
                pass

        thread = threading.Thread(target=writer)
        thread.start()
        waiting.wait()
        time.sleep(0.05)
        started = time.monotonic()
        self.assertEqual(close_window(self.program), 0, log_of(self.program))
        self.assertLess(time.monotonic() - started, BOUND)
        thread.join(BOUND)
        self.assertFalse(thread.is_alive())


if __name__ == "__main__":
    lorvextest.LORVEX, SIM = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
