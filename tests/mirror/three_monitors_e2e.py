"""Three monitors sharing one history while copies come and go over a lossy network.

Three processes of the real program, each with a store of its own, share the history through a
PostgreSQL server the test starts (a Unix socket in a temporary folder). 50 distinct copies,
advertised by python3-zeroconf with short record lifetimes, come and go over about three
minutes at seeded random moments, some of them more than once, while one packet in five on the
loopback interface is dropped (netem; nftables where the kernel has no netem). Meanwhile one
monitor is killed with SIGKILL and started again, twice. Once every copy has left and all has
settled:

- every store and the server hold exactly one event per run the test started (matched by
  serial number, user and machine and by overlap in time), none of them open, and no other;
- every store holds the same ids, starts and stops as the server;
- a run starts when the daemon first listed its copy, and stops within 5 s of the copy's
  withdrawal where the daemon heard the goodbye; where it did not (every goodbye packet lost,
  or a late answer of the copy to a query came after them) the daemon drops the copy only when
  its records expire, so that stop may come up to the records' lifetime + 10 s after the
  withdrawal (never before it).

Run inside the private namespace, as root:
netns-run.sh /usr/bin/python3 three_monitors_e2e.py PROGRAM SCHEMA.sql [--seed S]
[--copies N] [--minutes M]. Randomness is seeded; the seed is printed first, and the same seed
replays the same plan (the timing of the network and of the programs varies).
"""

import argparse
import asyncio
import glob
import os
import random
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from program_e2e import Failure, Monitor, start_avahi, wait_for  # noqa: E402

SERVICE_TYPE = "_corvane._tcp"
USERS = ["ann", "bob", "carol", "dan", "zoë", "li wei", "o n"]
MACHINES = ["Studio", "Lab", "Desk", "Büro", "pc-2", "mac on", "Kōbe"]
# Records live this long (seconds), so that a copy whose goodbye was lost leaves the daemon's
# cache within the test; the copy announces itself four times a lifetime, so that a running
# copy never expires there however many packets are lost.
RECORD_TTL = 20
LOSS_PERCENT = 20
# The daemon drops a name 1 s after its goodbye; later than this, its records expired: every
# goodbye packet was lost, or python3-zeroconf sent an answer it had queued for a query (it
# answers the monitors' direct queries by multicast too, up to a second later) after them.
GOODBYE_HEARD_WITHIN = 4.0
STOP_WITHIN = 5.0
STOP_EXPIRED_WITHIN = RECORD_TTL + 10.0
# A listed copy stays this long at least, so that every monitor's browser lists it before it
# leaves; and its name is advertised again only this long after the daemon dropped it.
LISTED_AT_LEAST = 3.0
REST_AFTER_REMOVAL = 3.0


class Skip(Exception):
    pass


# --- a copy: python3-zeroconf with short lifetimes ---------------------------------------------
def publish(name, port, ttl):
    """Advertises one copy until SIGTERM, then withdraws it with goodbye packets. Runs in a
    process of its own (this file with --publish), as a copy on another machine would."""
    from zeroconf import IPVersion, ServiceInfo, Zeroconf

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    zc = Zeroconf(interfaces=["127.0.0.1"], ip_version=IPVersion.V4Only)
    info = ServiceInfo(
        SERVICE_TYPE + ".local.",
        f"{name}.{SERVICE_TYPE}.local.",
        addresses=[socket.inet_aton("127.0.0.1")],
        port=port,
        server=f"corvane-copy-{port}.local.",
        host_ttl=ttl,
        other_ttl=ttl,
    )

    def announce():
        # The task sending the three packets of an announcement, 225 ms apart.
        return asyncio.run_coroutine_threadsafe(zc.async_update_service(info), zc.loop).result()

    try:
        zc.register_service(info)
        print("registered", flush=True)
        # Announced again four times a lifetime: the daemon's own refresh queries near expiry
        # are too few to keep a copy alive at this loss.
        sending = None
        while not stop.wait(ttl / 4):
            sending = announce()
        # An announcement still under way would follow the goodbye and bring the copy back.
        if sending:
            zc.loop.call_soon_threadsafe(sending.cancel)
        zc.unregister_service(info)
        # The three goodbye packets go out over 250 ms; closing at once would cut them off.
        time.sleep(0.5)
    finally:
        zc.close()
    print("withdrawn", flush=True)
    return 0


class Run:
    """One run of a copy the test started: its publisher, and when it was started, first listed
    by the daemon, withdrawn, and dropped by the daemon (wall-clock seconds, as in the stores)."""

    def __init__(self, key, port, length, folder):
        self.key, self.length = key, length
        self.name = name_of(key)
        self.log = open(os.path.join(folder, f"copy-{port}.log"), "wb")
        self.started = time.time()
        self.process = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--publish", self.name, str(port),
             str(RECORD_TTL)],
            stdout=self.log, stderr=subprocess.STDOUT)
        self.heard = self.withdrawn = self.removed = None

    def withdraw(self):
        self.withdrawn = time.time()
        self.process.send_signal(signal.SIGTERM)

    def ended(self):
        return self.process.poll() is not None

    def said(self):
        self.log.flush()
        with open(self.log.name, errors="replace") as text:
            return text.read().strip()

    @property
    def goodbye_heard(self):
        return self.removed is not None and self.removed - self.withdrawn <= GOODBYE_HEARD_WITHIN


def name_of(key):
    serial, user, machine = key
    return f"{serial} ({user} on {machine})"


# --- what the daemon lists --------------------------------------------------------------------
def unescape(raw):
    """avahi-browse -p writes a name's bytes other than letters and digits as \\DDD."""
    out, i = bytearray(), 0
    while i < len(raw):
        if raw[i] == 0x5C and raw[i + 1:i + 4].isdigit() and len(raw[i + 1:i + 4]) == 3:
            out.append(int(raw[i + 1:i + 4]))
            i += 4
        elif raw[i] == 0x5C and i + 1 < len(raw):
            out.append(raw[i + 1])
            i += 2
        else:
            out.append(raw[i])
            i += 1
    return out.decode("utf-8", "replace")


class DaemonView:
    """When the namespace's avahi-daemon listed and dropped each name, as avahi-browse reports
    it: the same browse results the monitors get, so it tells whether a goodbye was heard."""

    def __init__(self, folder):
        self.events = {}  # name -> [(sign, wall time)]
        self.lock = threading.Lock()
        self.errors = open(os.path.join(folder, "avahi-browse.log"), "wb")
        self.process = subprocess.Popen(
            ["stdbuf", "-oL", "avahi-browse", "-p", "-k", SERVICE_TYPE],
            stdout=subprocess.PIPE, stderr=self.errors)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.process.stdout:
            now = time.time()
            fields = line.rstrip(b"\n").split(b";")
            if len(fields) >= 6 and fields[0] in (b"+", b"-"):
                with self.lock:
                    self.events.setdefault(unescape(fields[3]), []).append(
                        (fields[0].decode(), now))

    def first(self, name, sign, after):
        with self.lock:
            return next((t for s, t in self.events.get(name, []) if s == sign and t >= after), None)

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.errors.close()


# --- the network, the server ------------------------------------------------------------------
def make_loopback_lossy():
    """Drops LOSS_PERCENT of the packets on the loopback interface. PostgreSQL and D-Bus go
    over Unix sockets: only mDNS suffers."""
    if not shutil.which("tc"):
        raise Skip("tc (iproute2) is not installed")
    netem = subprocess.run(["tc", "qdisc", "add", "dev", "lo", "root", "netem", "loss",
                            f"{LOSS_PERCENT}%"], capture_output=True, text=True)
    if netem.returncode == 0:
        return "netem"
    # A kernel without netem: the same drop where packets arrive on the interface, which every
    # packet over the loopback interface passes once, silently for the sender as with netem.
    rule = f"""table netdev corvane_loss {{
  chain arrive {{ type filter hook ingress device "lo" priority 0;
    numgen random mod 100 < {LOSS_PERCENT} drop; }}
}}"""
    if shutil.which("nft") and subprocess.run(["nft", "-f", "-"], input=rule, text=True,
                                              capture_output=True).returncode == 0:
        return f"nftables (no netem: {netem.stderr.strip()})"
    raise Skip(f"the netem qdisc is not available ({netem.stderr.strip()}), nor nftables")


class Server:
    """The test's own PostgreSQL server: a fresh cluster reached through a Unix socket in a
    temporary folder (no TCP), the role `team`, the schema loaded."""

    def __init__(self, folder, schema):
        bins = sorted(glob.glob("/usr/lib/postgresql/*/bin"),
                      key=lambda b: [int(p) for p in b.split("/")[-2].split(".") if p.isdigit()])
        if not bins or not os.access(os.path.join(bins[-1], "initdb"), os.X_OK):
            raise Skip("no PostgreSQL server binaries")
        self.bin, self.folder = bins[-1], folder
        os.makedirs(folder)
        os.chmod(folder, 0o755)
        self.as_server = []
        if os.getuid() == 0:
            shutil.chown(folder, "postgres")
            self.as_server = ["runuser", "-u", "postgres", "--"]
        data = os.path.join(folder, "data")
        initdb = subprocess.run(
            self.as_server + [os.path.join(self.bin, "initdb"), "-D", data, "-A", "trust", "-U",
                              "postgres", "--no-sync", "-E", "UTF8", "--locale=C"],
            capture_output=True, text=True)
        if initdb.returncode != 0:
            raise Failure("initdb failed:\n" + initdb.stdout + initdb.stderr)
        self.pg_ctl("-w", "-l", os.path.join(folder, "server.log"), "-o",
                    f"-c listen_addresses='' -k {folder} -c fsync=off", "start")
        self.sql("CREATE DATABASE corvane", database="postgres")
        self.sql("CREATE ROLE team LOGIN")
        self.psql(["-f", schema])
        self.service_file = os.path.join(folder, "pg_service.conf")
        with open(self.service_file, "w") as conf:
            conf.write(f"[corvane-license-monitor]\nhost={folder}\ndbname=corvane\nuser=team\n")

    def pg_ctl(self, *args):
        subprocess.run(self.as_server + [os.path.join(self.bin, "pg_ctl"), "-D",
                                         os.path.join(self.folder, "data")] + list(args),
                       check=True, stdout=subprocess.DEVNULL)

    def psql(self, args, database="corvane"):
        result = subprocess.run(
            ["psql", "-X", "-q", "-A", "-t", "-F", "\x1f", "-v", "ON_ERROR_STOP=1", "-h",
             self.folder, "-U", "postgres", "-d", database] + args,
            capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise Failure(f"psql {args}: {result.stderr.strip()}")
        return result.stdout

    def sql(self, statement, database="corvane"):
        return self.psql(["-c", statement], database)

    def rows(self):
        """The events that are not merged into another, as the stores hold them."""
        out = self.sql('SELECT upper(replace(id::text, \'-\', \'\')), "serialNumber", machine, '
                       '"user", start, stop IS NULL, stop FROM corvane.license_event '
                       'WHERE merged_into IS NULL')
        rows = {}
        for line in out.splitlines():
            if not line:
                continue
            event_id, serial, machine, user, start, is_open, stop = line.split("\x1f")
            rows[event_id] = (serial, machine, user, float(start),
                              None if is_open == "t" else float(stop))
        return rows

    def stop(self):
        subprocess.run(self.as_server + [os.path.join(self.bin, "pg_ctl"), "-D",
                                         os.path.join(self.folder, "data"), "stop", "-m",
                                         "immediate"], capture_output=True)


# --- the trial --------------------------------------------------------------------------------
class Trial:
    def __init__(self, args):
        self.args = args
        self.seed = args.seed if args.seed is not None else int.from_bytes(os.urandom(4), "little")
        self.random = random.Random(self.seed)
        self.seconds = args.minutes * 60
        self.root = tempfile.mkdtemp(prefix="corvane-three.")
        os.chmod(self.root, 0o755)  # the server's user reaches its folder inside
        self.server = None
        self.view = None
        self.monitors = {}
        self.runs = []  # every run started, in order
        self.kills = []  # (seconds into the churn, seconds down)
        self.error = None  # raised in the killing thread
        self.stopping = threading.Event()  # the churn ended early: no more kills
        self.loss = None

    # the plan ---------------------------------------------------------------------------------
    def plan(self):
        """(seconds into the churn, copy, length) for every run wanted: each copy runs once in
        the first half or so, and may run again after a rest long enough for an expired goodbye.
        Copies may share a serial number or a user and machine; no two share all three."""
        keys = [(str(serial), user, machine)
                for serial in range(1, 21) for user in USERS for machine in MACHINES]
        keys = self.random.sample(keys, self.args.copies)
        wanted = []
        for key in keys:
            at = self.random.uniform(0, self.seconds * 0.55)
            while True:
                length = min(self.random.uniform(8, 40), self.seconds - at)
                wanted.append((at, key, length))
                at += length + self.random.uniform(RECORD_TTL + 8, 60)
                if at + 10 > self.seconds or self.random.random() < 0.45:
                    break
        return sorted(wanted)

    def kill_plan(self):
        victim = self.random.choice(sorted(self.monitors))
        moments = [self.random.uniform(0.2, 0.4) * self.seconds,
                   self.random.uniform(0.6, 0.8) * self.seconds]
        return victim, [(at, self.random.uniform(0.5, 6)) for at in moments]

    # the killing, beside the churn ------------------------------------------------------------
    def kill_and_restart(self, began, victim, kills):
        """SIGKILL, a while down (copies come and go meanwhile), started again: the next kill
        only once the new process holds the store's lock and records."""
        try:
            monitor = self.monitors[victim]
            for at, down in kills:
                if self.stopping.wait(max(0.0, began + at - time.monotonic())):
                    return
                monitor.kill()
                time.sleep(down)
                monitor.start()
                self.kills.append((round(at, 1), round(down, 1)))
                print(f"monitor {victim} killed {at:.0f} s into the churn, down {down:.1f} s, "
                      f"recording again", flush=True)
        except Exception as error:  # handed to the churn, which stops on it
            self.error = error

    # the churn --------------------------------------------------------------------------------
    def free(self, key, now):
        """A copy's name is advertised again only after its last run has ended and the daemon
        dropped it, so that the new run is a new appearance and not a refresh of the old."""
        last = next((run for run in reversed(self.runs) if run.key == key), None)
        if last is None:
            return True
        if last.withdrawn is None or not last.ended():
            return False
        last.removed = last.removed or self.view.first(last.name, "-", last.withdrawn)
        return last.removed is not None and now >= last.removed + REST_AFTER_REMOVAL

    def churn(self):
        wanted = self.plan()
        victim, kills = self.kill_plan()
        print(f"{len(wanted)} runs of {self.args.copies} copies over {self.seconds:.0f} s; "
              f"monitor {victim} to be killed twice", flush=True)
        began, wall = time.monotonic(), time.time()
        killer = threading.Thread(target=self.kill_and_restart, args=(began, victim, kills))
        killer.start()
        live, port = [], 20000
        try:
            while wanted or live:
                if self.error:
                    raise self.error
                now = time.time()
                for run in list(live):
                    self.step(run, now, wall)
                    if run.withdrawn is not None:
                        live.remove(run)
                for plan in [p for p in wanted if p[0] <= now - wall]:
                    at, key, length = plan
                    if now - wall > self.seconds - 8:
                        wanted.remove(plan)  # too late to run now: never started, not counted
                    elif self.free(key, now):
                        wanted.remove(plan)
                        port += 1
                        self.runs.append(Run(key, port, length, self.root))
                        live.append(self.runs[-1])
                time.sleep(0.02)
        finally:
            self.stopping.set()
            killer.join()
        if self.error:
            raise self.error
        if len(self.kills) != len(kills):
            raise Failure(f"only {len(self.kills)} of {len(kills)} kills happened during the churn")

    def step(self, run, now, wall):
        if run.ended():
            raise Failure(f"the publisher of {run.name!r} ended by itself "
                          f"(status {run.process.returncode}): {run.said()}")
        run.heard = run.heard or self.view.first(run.name, "+", run.started)
        if run.heard is None:
            # A copy the daemon never listed could not be recorded: the precondition of the
            # check, proved here instead of assumed.
            if now > run.started + 30:
                raise Failure(f"the daemon never listed {run.name!r}")
            return
        dropped = self.view.first(run.name, "-", run.heard)
        if dropped is not None:
            raise Failure(f"the daemon dropped {run.name!r} while it was advertised "
                          f"({dropped - run.started:.1f} s after its start)")
        if now >= min(run.started + run.length, wall + self.seconds) and \
                now >= run.heard + LISTED_AT_LEAST:
            run.withdraw()

    def wait_until_dropped(self):
        """Every copy ended and dropped by the daemon: at once after a heard goodbye, else when
        its records expire."""
        def dropped():
            for run in self.runs:
                run.removed = run.removed or self.view.first(run.name, "-", run.withdrawn)
            return all(run.ended() and run.removed for run in self.runs)

        if not wait_for(dropped, RECORD_TTL + 20, 0.2):
            still = [run.name for run in self.runs if not (run.ended() and run.removed)]
            raise Failure(f"{len(still)} copies still listed or running after their withdrawal, "
                          f"e.g. {still[:5]}")

    # the checks -------------------------------------------------------------------------------
    def sources(self):
        sources = {name: monitor.store.rows() for name, monitor in self.monitors.items()}
        sources["server"] = self.server.rows()
        return sources

    def problems(self, sources):
        """Everything wrong with the stores and the server now; nothing once they are right."""
        problems = []
        for source, rows in sources.items():
            problems += [f"{source}: {event_id} {fields} is open"
                         for event_id, fields in rows.items() if fields[4] is None]
            problems += self.matching_problems(source, rows)
        reference = sources["server"]
        for source, rows in sources.items():
            if source == "server":
                continue
            for event_id in sorted(set(rows) ^ set(reference)):
                where = source if event_id in rows else "the server"
                problems.append(f"{source}: {event_id} only in {where}: "
                                f"{rows.get(event_id) or reference.get(event_id)}")
            for event_id in sorted(set(rows) & set(reference)):
                mine, theirs = rows[event_id], reference[event_id]
                if mine[:3] != theirs[:3] or not same_time(mine[3], theirs[3]) or \
                        not same_time(mine[4], theirs[4]):
                    problems.append(f"{source}: {event_id} is {mine}, on the server {theirs}")
        return problems

    def matching_problems(self, source, rows):
        """Exactly one event per run, matched by copy and overlap in time; no other event; each
        event started when the daemon listed the copy and stopped as the rule says."""
        problems, matched = [], {}
        for run in self.runs:
            hits = events_of(run, rows)
            if len(hits) != 1:
                problems.append(f"{source}: the run of {run.name!r} from "
                                f"{run.started:.3f} to {run.withdrawn:.3f} has {len(hits)} events: "
                                f"{[(h, rows[h][3:]) for h in hits]}")
                continue
            event_id = hits[0]
            if event_id in matched:
                problems.append(f"{source}: {event_id} is the event of two runs of {run.name!r}")
            matched[event_id] = run
            start, stop = rows[event_id][3:]
            if not run.started - 1 <= start <= run.heard + 10:
                problems.append(f"{source}: {event_id} of {run.name!r} starts at {start:.3f}, "
                                f"started {run.started:.3f}, listed {run.heard:.3f}")
            if stop is not None and not stop_allowed(run, stop):
                problems.append(f"{source}: {event_id} of {run.name!r} stops at {stop:.3f}, "
                                f"withdrawn {run.withdrawn:.3f} (goodbye "
                                f"{'heard' if run.goodbye_heard else 'lost'}, dropped "
                                f"{run.removed:.3f})")
        problems += [f"{source}: {event_id} {fields} belongs to no run"
                     for event_id, fields in rows.items() if event_id not in matched]
        return problems

    def settle_and_check(self):
        """Polls until every store and the server are right, up to a bound; fails with what is
        still wrong."""
        problems = []

        def right():
            nonlocal problems
            for name, monitor in self.monitors.items():
                if monitor.process.poll() is not None:
                    raise Failure(f"monitor {name} ended (status {monitor.process.returncode})")
            try:
                problems = self.problems(self.sources())
            except sqlite3.Error as error:  # a store busy a moment: read it again
                problems = [f"a store could not be read: {error}"]
            return not problems

        began = time.monotonic()
        if not wait_for(right, 120, 1.0):
            raise Failure(f"{len(problems)} problems after 120 s of settling:\n  " +
                          "\n  ".join(problems[:40]))
        return time.monotonic() - began

    def summary(self, settled):
        sources = self.sources()
        heard = [run for run in self.runs if run.goodbye_heard]
        lost = [run for run in self.runs if not run.goodbye_heard]
        errors_heard, delays_lost = [], []
        for run in self.runs:
            stop = sources["server"][events_of(run, sources["server"])[0]][4]
            (errors_heard if run.goodbye_heard else delays_lost).append(stop - run.withdrawn)
        copies = {run.key for run in self.runs}
        again = len(self.runs) - len(copies)
        print(f"runs started: {len(self.runs)} ({len(copies)} copies, {again} runs again)")
        print("events: " + ", ".join(f"{source} {len(rows)}" for source, rows in sources.items()))
        print(f"worst stop error with the goodbye heard: "
              f"{max((abs(e) for e in errors_heard), default=0):.3f} s ({len(heard)} runs)")
        print(f"copies whose goodbye was lost (dropped when their records expired): {len(lost)}" +
              (f", stops {min(delays_lost):.1f} to {max(delays_lost):.1f} s after the withdrawal"
               if delays_lost else ""))
        print(f"kills (s into the churn, s down): {self.kills}; settled in {settled:.1f} s")

    # the whole ---------------------------------------------------------------------------------
    def run(self):
        print(f"seed {self.seed}", flush=True)
        began = time.monotonic()
        self.loss = make_loopback_lossy()
        print(f"{LOSS_PERCENT}% of the loopback interface's packets dropped by {self.loss}",
              flush=True)
        self.server = Server(os.path.join(self.root, "server"), self.args.schema)
        self.view = DaemonView(self.root)
        for name in ("one", "two", "three"):
            self.monitors[name] = Monitor(
                self.args.program, os.path.join(self.root, name),
                {"PGSERVICEFILE": self.server.service_file})
            self.monitors[name].start()
        self.churn()
        self.wait_until_dropped()
        settled = self.settle_and_check()
        self.summary(settled)
        print(f"passed in {time.monotonic() - began:.0f} s", flush=True)

    def report(self):
        """What a failure needs besides the wrong rows it names: the programs' last words."""
        for name, monitor in self.monitors.items():
            monitor.log.flush()
            with open(monitor.log.name, errors="replace") as text:
                print(f"--- monitor {name} (end of its log)\n" + "".join(text.readlines()[-30:]))
        if keep():
            print(f"(folders kept in {self.root})")

    def cleanup(self):
        for monitor in self.monitors.values():
            monitor.stop()
        for run in self.runs:
            if not run.ended():
                run.process.kill()
            run.process.wait()
            run.log.close()
        if self.view:
            self.view.stop()
        if self.server:
            self.server.stop()
        if not keep():
            shutil.rmtree(self.root, ignore_errors=True)


def events_of(run, rows):
    """The ids of the events of the run's copy that overlap the run: from its start until the
    daemon dropped the copy (a stop may come a moment after that)."""
    serial, user, machine = run.key
    return [event_id for event_id, (s, m, u, start, stop) in rows.items()
            if (s, u, m) == (serial, user, machine) and start <= run.removed + 2
            and (stop is None or stop >= run.started - 1)]


def stop_allowed(run, stop):
    """Within 5 s of the withdrawal when the daemon heard the goodbye; else no earlier than that
    and no later than the records' lifetime + 10 s after it."""
    if run.goodbye_heard:
        return abs(stop - run.withdrawn) <= STOP_WITHIN
    return run.withdrawn - STOP_WITHIN <= stop <= run.withdrawn + STOP_EXPIRED_WITHIN


def same_time(a, b):
    return (a is None and b is None) or (a is not None and b is not None and abs(a - b) < 1e-3)


def keep():
    return os.environ.get("CORVANE_KEEP_TRIAL") == "1"


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--publish":
        return publish(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("schema")
    parser.add_argument("--seed", type=int)
    parser.add_argument("--copies", type=int, default=50)
    parser.add_argument("--minutes", type=float, default=3.0)
    args = parser.parse_args()
    os.environ.update(TZ="UTC", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    for tool in ("avahi-browse", "psql", "stdbuf"):
        if not shutil.which(tool):
            print(f"SKIPPED: {tool} is not installed", file=sys.stderr)
            return 77

    daemon = start_avahi()
    trial = Trial(args)
    try:
        trial.run()
        return 0
    except Skip as reason:
        print(f"SKIPPED: {reason}", file=sys.stderr)
        return 77
    except Failure as failure:
        print(f"FAIL (seed {trial.seed}): {failure}", flush=True)
        trial.report()
        return 1
    finally:
        trial.cleanup()
        daemon.terminate()
        daemon.wait()


if __name__ == "__main__":
    sys.exit(main())
