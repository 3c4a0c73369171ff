# SPDX-FileCopyrightText: 2027 The Lorvex developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""A facility's Tango database of the test's own: a MariaDB server and Tango's DataBaseds, both
on 127.0.0.1 of the test's private network namespace, their data in a folder of the build tree.

Nothing of the machine's is used or started: no system service, no file outside that folder
and a private temporary one (the server's socket, whose path must be short).
"""

import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time

MYSQL_PORT = 13306
TANGO_PORT = 10000
TANGO_HOST = f"127.0.0.1:{TANGO_PORT}"
SCHEMA = "/usr/share/dbconfig-common/data/tango-db/install/mysql"
DATABASEDS = "/usr/lib/tango/DataBaseds"
BOUND = 30.0  # seconds a server may take to come up


def _die_with_parent():
    # A test that is killed must not leave servers behind.
    ctypes.CDLL("libc.so.6").prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def _wait(condition, what):
    end = time.monotonic() + BOUND
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.1)
    raise AssertionError(f"not within {BOUND} s: {what}")


def available():
    """Why a database cannot be run here; empty when it can."""
    for path in (SCHEMA, DATABASEDS, shutil.which("mariadbd") or "/usr/sbin/mariadbd",
                 shutil.which("mariadb-install-db") or ""):
        if not path or not os.path.exists(path):
            return f"{path or 'mariadb-install-db'} is missing (packages mariadb-server, tango-db)"
    return ""


class TangoDatabase:
    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        self.runtime = tempfile.mkdtemp(prefix="lorvex-db-")
        self.socket = os.path.join(self.runtime, "mysqld.sock")
        self.data = os.path.join(self.folder, "data")
        self.mysqld = None
        self.databaseds = None

    def _sql(self, statements, database=""):
        subprocess.run(["mariadb", "--no-defaults", "-S", self.socket, "-uroot"]
                       + ([database] if database else []),
                       input=statements, text=True, check=True, capture_output=True)

    def start(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        with open(os.path.join(self.folder, "install.log"), "w", encoding="utf-8") as log:
            subprocess.run(["mariadb-install-db", "--no-defaults", f"--datadir={self.data}",
                            "--auth-root-authentication-method=normal", "--skip-test-db",
                            "--user=root"], stdout=log, stderr=subprocess.STDOUT, check=True)
        self.start_mysqld()
        self._sql("CREATE DATABASE tango; "
                  "CREATE USER 'tango'@'127.0.0.1' IDENTIFIED BY 'tango'; "
                  "GRANT ALL ON tango.* TO 'tango'@'127.0.0.1';")
        with open(SCHEMA, encoding="utf-8") as schema:
            self._sql(schema.read(), "tango")
        self.start_databaseds()

    def start_mysqld(self):
        self.mysqld = subprocess.Popen(
            [shutil.which("mariadbd") or "/usr/sbin/mariadbd", "--no-defaults",
             f"--datadir={self.data}", f"--socket={self.socket}", f"--port={MYSQL_PORT}",
             "--bind-address=127.0.0.1", "--user=root", "--skip-name-resolve",
             f"--pid-file={self.runtime}/mysqld.pid",
             f"--log-error={self.folder}/mysqld.log"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)

        def answers():
            return subprocess.run(["mariadb", "--no-defaults", "-S", self.socket, "-uroot",
                                   "-e", "select 1"], capture_output=True).returncode == 0
        _wait(answers, "the MariaDB server")

    def stop_mysqld(self):
        if self.mysqld and self.mysqld.poll() is None:
            self.mysqld.terminate()
            try:
                self.mysqld.wait(timeout=BOUND)
            except subprocess.TimeoutExpired:
                self.mysqld.kill()
                self.mysqld.wait()

    def start_databaseds(self):
        env = dict(os.environ, MYSQL_HOST=f"127.0.0.1:{MYSQL_PORT}", MYSQL_USER="tango",
                   MYSQL_PASSWORD="tango", MYSQL_DATABASE="tango")
        log = open(os.path.join(self.folder, "databaseds.log"), "a", encoding="utf-8")
        self.databaseds = subprocess.Popen(
            [DATABASEDS, "2", "-ORBendPoint", f"giop:tcp:127.0.0.1:{TANGO_PORT}"],
            stdout=log, stderr=subprocess.STDOUT, env=env, preexec_fn=_die_with_parent)
        log.close()
        _wait(lambda: self.admin("--ping-device", "sys/database/2").returncode == 0,
              "Tango's DataBaseds")

    def stop_databaseds(self):
        if self.databaseds and self.databaseds.poll() is None:
            self.databaseds.kill()
            self.databaseds.wait()

    def admin(self, *args):
        """tango_admin as a facility's engineer runs it."""
        return subprocess.run(["tango_admin", *args], capture_output=True, text=True,
                              env=dict(os.environ, TANGO_HOST=TANGO_HOST), timeout=BOUND)

    def stop(self):
        self.stop_databaseds()
        self.stop_mysqld()
        shutil.rmtree(self.runtime, ignore_errors=True)
