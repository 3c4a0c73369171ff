# SPDX-FileCopyrightText: 2027 The Lorvex developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The program as a facility runs it: registered with a real Tango database (MariaDB and
DataBaseds of the test's own), found by name, and never ended by the database's mistakes.

Runs inside a private network namespace under an X server of its own (CTest starts it so).
Usage: tst_tango_db.py LORVEX LORVEX_SIM FOLDER [TestCase ...]; FOLDER keeps the database's data.
"""

import os
import subprocess
import sys
import threading
import time
import unittest

import tangodb

os.environ["TANGO_HOST"] = tangodb.TANGO_HOST
import tango  # noqa: E402 (reads TANGO_HOST)

import lorvextest  # noqa: E402
from lorvextest import (BOUND, close_window, log_of, start_program, wait_for,  # noqa: E402
                        window_of)

SIM = FOLDER = None
RETRY = 10.0  # seconds between the program's tries
DEVICES = "lorvex/stage1/1,lorvex/stage1/2"
CONFIG = """lvdriver stage1 127.0.0.1
channel stage1 0 X
channel stage1 1 Y
stop %1ST
poll 200
limits stage1 0 -50 50
unit stage1 0 mm
tango {instance}
"""


def register(database, instance):
    """As the README shows it."""
    for line in (("--add-server", f"lorvex/{instance}", "LorvexAxis", DEVICES),
                 ("--add-server", f"lorvex/{instance}", "LorvexWindow", "lorvex/window/1")):
        done = database.admin(*line)
        assert done.returncode == 0, done.stdout + done.stderr


def found(database, name):
    return database.admin("--ping-device", name).returncode == 0


class Facility(unittest.TestCase):
    """A database, a simulated controller and a window manager for each test case class."""

    @classmethod
    def setUpClass(cls):
        cls.database = tangodb.TangoDatabase(os.path.join(FOLDER, cls.__name__))
        cls.database.start()
        cls.sim = subprocess.Popen([SIM, "--listen", "127.0.0.1"], stdout=subprocess.DEVNULL)
        cls.wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        wait_for(lambda: subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0,
                 "the window manager")
        cls.programs = []

    @classmethod
    def tearDownClass(cls):
        for program in cls.programs:
            if program.poll() is None:
                program.kill()
        cls.sim.kill()
        cls.wm.kill()
        cls.database.stop()

    def start(self, name, instance, **environment):
        program = start_program(FOLDER, f"{type(self).__name__}-{name}.cfg",
                                CONFIG.format(instance=instance), **environment)
        self.programs.append(program)
        return program

    def assertWorks(self, program):
        """The window is open and its rows answer, whatever Tango said."""
        wait_for(lambda: window_of(program) is not None, "the program's window")
        self.assertIsNone(program.poll(), log_of(program))

    def close(self, program):
        self.assertEqual(close_window(program), 0, log_of(program))


class Serving(Facility):
    def test_registered_devices_are_found_by_name(self):
        register(self.database, "lab1")
        program = self.start("lab1", "lab1")
        wait_for(lambda: found(self.database, "lorvex/stage1/1"), "lorvex/stage1/1 by name",
                 BOUND * 2)
        x = tango.DeviceProxy("lorvex/stage1/1")
        wait_for(lambda: x.state() == tango.DevState.ON, "stage1/1 ON")
        self.assertEqual(x.AxisName, "X")
        config = x.get_attribute_config("Position")
        self.assertEqual((config.label, config.unit, config.max_value), ("X", "mm", "50"))
        self.assertIn("stage1 at 127.0.0.1:23", x.status())
        self.assertEqual(tango.DeviceProxy("lorvex/window/1").state(), tango.DevState.ON)

        # Events through the database, as a facility's clients subscribe.
        seen = []
        arrived = threading.Event()

        def changed(event):
            if not event.err and event.attr_value is not None:
                seen.append(event.attr_value.value)
                if event.attr_value.value == target:
                    arrived.set()

        target = x.Position + 2
        subscription = x.subscribe_event("Position", tango.EventType.CHANGE_EVENT, changed)
        try:
            x.Position = target
            self.assertTrue(arrived.wait(BOUND), seen)
        finally:
            x.unsubscribe_event(subscription)
        wait_for(lambda: x.state() == tango.DevState.ON, "at rest")

        # The admin device takes queries only, with a database too.
        admin = tango.DeviceProxy("dserver/lorvex/lab1")
        self.assertIn("lorvex/stage1/1", " ".join(admin.command_inout("QueryDevice")))
        with self.assertRaises(tango.DevFailed) as refused:
            admin.command_inout("Kill")
        self.assertIn("refused", refused.exception.args[0].desc)

        # A client's stored attribute properties are kept where the limits allow them.
        config.label = "Stage X"
        config.unit = "millimetre"
        config.max_value = "40"
        x.set_attribute_config(config)
        self.close(program)
        program = self.start("lab1-again", "lab1")
        wait_for(lambda: found(self.database, "lorvex/stage1/1"), "served again", BOUND * 2)
        x = tango.DeviceProxy("lorvex/stage1/1")
        config = x.get_attribute_config("Position")
        self.assertEqual((config.label, config.unit, config.max_value),
                         ("Stage X", "millimetre", "40"))
        config.max_value = "500"  # beyond the limits: the limits hold from the next start
        x.set_attribute_config(config)
        # Meanwhile the window's own check holds the limits: nothing is sent.
        with self.assertRaises(tango.DevFailed) as refused:
            x.Position = 60
        self.assertIn("outside the limits -50 to 50 of X", refused.exception.args[0].desc)
        self.assertEqual(x.state(), tango.DevState.ON)
        self.close(program)
        program = self.start("lab1-third", "lab1")
        wait_for(lambda: found(self.database, "lorvex/stage1/1"), "served a third time",
                 BOUND * 2)
        self.assertEqual(tango.DeviceProxy("lorvex/stage1/1")
                         .get_attribute_config("Position").max_value, "50")

        # A second program with the same instance opens and works without a server.
        second = self.start("lab1-second", "lab1")
        wait_for(lambda: "lorvex/lab1 is served already, by process " in log_of(second),
                 "the second program told why")
        self.assertWorks(second)
        self.assertEqual(tango.DeviceProxy("lorvex/stage1/1").state(), tango.DevState.ON)
        self.close(second)
        self.close(program)

    def test_database_server_down_behind_databaseds(self):
        # DataBaseds answers, the MariaDB server behind it does not: no instance is unknown.
        register(self.database, "lab5")
        self.database.stop_mysqld()
        program = self.start("lab5", "lab5")
        try:
            wait_for(lambda: "does not answer: Failed to query TANGO database" in log_of(program),
                     "the database's own server down")
            self.assertNotIn("does not know the instance", log_of(program))
            self.assertWorks(program)
        finally:
            # DataBaseds 9.3 keeps its lost connection to MariaDB: it is started again too.
            self.database.start_mysqld()
            self.database.stop_databaseds()
            self.database.start_databaseds()
        wait_for(lambda: "Tango server serving as lorvex/lab5" in log_of(program),
                 "served once the database's server answers", RETRY + BOUND)
        self.close(program)

    def test_unregistered_rows_are_named(self):
        self.database.admin("--add-server", "lorvex/lab3", "LorvexAxis", "lorvex/stage1/1")
        program = self.start("lab3", "lab3")
        wait_for(lambda: "the database lists no device for lorvex/stage1/2, not served"
                 in log_of(program), "the unlisted row named", BOUND * 2)
        self.assertTrue(found(self.database, "lorvex/stage1/1"))
        self.close(program)


class StartingUp(Facility):
    def test_unknown_instance_is_served_once_registered(self):
        program = self.start("lab9", "lab9")
        wait_for(lambda: "Tango server not started: the Tango database of TANGO_HOST "
                 f"({tangodb.TANGO_HOST}) does not know the instance lorvex/lab9; register it "
                 "with tango_admin --add-server lorvex/lab9 LorvexAxis "
                 "lorvex/stage1/1,lorvex/stage1/2" in log_of(program), "the unknown instance")
        self.assertWorks(program)
        self.assertIn("trying again every 10 s", log_of(program))
        register(self.database, "lab9")
        wait_for(lambda: found(self.database, "lorvex/stage1/1"), "served once registered",
                 RETRY + BOUND)
        wait_for(lambda: "Tango server serving as lorvex/lab9" in log_of(program), "said")
        self.close(program)

    def test_database_down_at_start_then_lost_and_back(self):
        register(self.database, "lab2")
        self.database.stop_databaseds()
        started = time.monotonic()
        program = self.start("lab2", "lab2")
        wait_for(lambda: "does not answer" in log_of(program), "the database not answering")
        self.assertWorks(program)
        # Said once, not at every try.
        time.sleep(RETRY + 1)
        self.assertEqual(log_of(program).count("does not answer"), 1, log_of(program))
        self.database.start_databaseds()
        wait_for(lambda: found(self.database, "lorvex/stage1/1"), "served once it answers",
                 RETRY + BOUND)
        self.assertGreater(time.monotonic() - started, RETRY)

        # Lost while serving: said once, and again when it is back; the devices serve on.
        x = tango.DeviceProxy("lorvex/stage1/1")
        wait_for(lambda: x.state() == tango.DevState.ON, "stage1/1 ON")
        self.database.stop_databaseds()
        wait_for(lambda: "is lost" in log_of(program), "the database lost", RETRY + BOUND)
        self.assertEqual(x.state(), tango.DevState.ON)
        self.database.start_databaseds()
        wait_for(lambda: "answers again" in log_of(program), "the database back", RETRY + BOUND)
        self.assertEqual(log_of(program).count("is lost"), 1, log_of(program))
        self.assertTrue(found(self.database, "lorvex/stage1/1"))
        self.assertWorks(program)
        self.close(program)


if __name__ == "__main__":
    lorvextest.LORVEX, SIM, FOLDER = sys.argv[1], sys.argv[2], sys.argv[3]
    del sys.argv[1:4]
    missing = tangodb.available()
    if missing:
        print(f"tst_tango_db: {missing}", file=sys.stderr)
        sys.exit(1)
    unittest.main(verbosity=2)
