"""What the end-to-end tests of the real program share: copies advertised by avahi-publish or
python3-zeroconf, the program itself with folders of its own, read-only views of its store,
and the namespace's avahi-daemon. Run inside the private namespace (netns-run.sh)."""

import os
import signal
import sqlite3
import subprocess
import sys
import time

SERVICE_TYPE = "_corvane._tcp"


class Failure(Exception):
    pass


def wait_for(condition, seconds, step=0.05):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


class Publisher:
    """One advertised copy: an avahi-publish or a python3-zeroconf process."""

    def __init__(self, name, key, kind, port, folder):
        self.name, self.key, self.kind = name, key, kind
        self.log = open(os.path.join(folder, f"publisher-{port}.log"), "wb")
        if kind == "avahi":
            command = ["avahi-publish", "-s", name, SERVICE_TYPE, str(port)]
        else:
            command = ["/usr/bin/python3", os.environ["CORVANE_ZEROCONF_PUBLISH"], name, str(port)]
        self.process = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT)

    def withdraw(self):
        # Politely: both stacks send goodbye packets on SIGTERM.
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)

    def kill(self):
        """Without a goodbye: a python3-zeroconf copy then sends nothing more (the daemon
        withdraws an avahi-publish copy's names itself when its client goes)."""
        if self.process.poll() is None:
            self.process.kill()

    def reap(self, block=False):
        try:
            self.process.wait(timeout=10 if block else 0)
        except subprocess.TimeoutExpired:
            if not block:
                return False
            self.process.kill()
            self.process.wait()
        self.log.close()
        return True


class Store:
    """Read-only views of the program's store file."""

    def __init__(self, path):
        self.path = path

    def rows(self):
        """Every event by its identity: (serialNumber, machine, user, start, stop)."""
        connection = sqlite3.connect(f"file:{self.path}?mode=ro", uri=True, timeout=10)
        try:
            return {
                row[0]: row[1:]
                for row in connection.execute(
                    "SELECT hex(id), serialNumber, machine, user, start, stop FROM LicenseEvent"
                )
            }
        finally:
            connection.close()

    def has_table(self):
        connection = sqlite3.connect(f"file:{self.path}?mode=ro", uri=True, timeout=10)
        try:
            return connection.execute(
                "SELECT count(*) FROM sqlite_master WHERE name = 'LicenseEvent'"
            ).fetchone()[0] == 1
        except sqlite3.Error:
            return False
        finally:
            connection.close()

    def integrity(self):
        result = subprocess.run(
            ["sqlite3", "-readonly", self.path, "PRAGMA integrity_check"],
            capture_output=True,
            text=True,
            timeout=60,
        )
        return (result.stdout + result.stderr).strip()


class Monitor:
    """The real program, offscreen, with a home, data and runtime folder of its own."""

    def __init__(self, program, root, env=None):
        self.program = program
        self.env = dict(os.environ, **(env or {}))
        for variable, folder in [
            ("HOME", "home"),
            ("XDG_DATA_HOME", "data"),
            ("XDG_CONFIG_HOME", "config"),
            ("XDG_CACHE_HOME", "cache"),
            ("XDG_RUNTIME_DIR", "run"),
        ]:
            path = os.path.join(root, folder)
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[variable] = path
        self.env["QT_QPA_PLATFORM"] = "offscreen"
        # Only the private system bus of the namespace; never a desktop session's bus.
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(root, "no-session-bus")
        self.runtime = self.env["XDG_RUNTIME_DIR"]
        self.store = Store(
            os.path.join(self.env["XDG_DATA_HOME"], "CorvaneLicenseMonitor", "LicenseEvents.sqlite")
        )
        self.log = open(os.path.join(root, "program.log"), "ab")
        self.process = None
        self.starts = 0

    def holds_lock(self):
        try:
            with open(self.store.path + ".lock") as lock:
                return lock.readline().strip() == str(self.process.pid)
        except OSError:
            return False

    def reads_store(self):
        """Whether the program has the store and its write-ahead log open. Opening a store
        right after a crash recovers the log; a reader of our own at that moment would make
        the program's open fail as busy (it does not wait), so the checks keep off the file
        until the program is past that point."""
        try:
            fd = f"/proc/{self.process.pid}/fd"
            targets = {os.readlink(os.path.join(fd, entry)) for entry in os.listdir(fd)}
        except OSError:
            return False
        return self.store.path in targets and self.store.path + "-wal" in targets

    def has_socket(self):
        return any(name.startswith("CorvaneLicenseMonitor-") for name in os.listdir(self.runtime))

    def start(self):
        self.starts += 1
        self.log.write(f"--- start {self.starts}\n".encode())
        self.log.flush()
        self.process = subprocess.Popen(
            [self.program], env=self.env, stdout=self.log, stderr=subprocess.STDOUT
        )

        def ready():
            if self.process.poll() is not None:
                raise Failure(f"the program ended while coming up (status {self.process.returncode})")
            return self.holds_lock() and self.has_socket() and self.reads_store()

        if not wait_for(ready, 60):
            raise Failure("the program did not come up: it never held the store's lock")
        # Nothing here touches the file until the program has opened it: see reads_store().
        time.sleep(0.5)
        if self.process.poll() is not None:
            raise Failure(f"the program ended while opening its store "
                          f"(status {self.process.returncode})")
        if not self.store.has_table():
            raise Failure("the program runs, but its store has no event table")

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def start_avahi():
    conf = os.environ.get("CORVANE_AVAHI_CONF")
    if not conf:
        print("run through netns-run.sh", file=sys.stderr)
        sys.exit(2)
    log = open(os.path.join(os.environ["CORVANE_NETNS_DIR"], "avahi.log"), "wb")
    daemon = subprocess.Popen(
        ["avahi-daemon", "-f", conf, "--no-drop-root", "--no-chroot", "--no-rlimits"],
        stdout=log,
        stderr=subprocess.STDOUT,
    )
    running = lambda: subprocess.run(["avahi-daemon", "-c"], capture_output=True).returncode == 0
    if not wait_for(running, 20, 0.1):
        raise Failure("avahi-daemon did not start")
    return daemon
