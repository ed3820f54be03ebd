"""Crash safety under churn: copies of Corvane appear and leave (avahi-publish and, as an
independent mDNS stack, python3-zeroconf) while the real program is killed with SIGKILL at
random moments and started again. After every restart:

- the program comes up again on the store it was killed on (it holds the lock, a socket exists);
- PRAGMA integrity_check of the store is "ok" (read by the sqlite3 shell, read-only);
- every event committed before the kill is still there, unchanged; only the stop of an event
  that was open may have been set since;
- once the program has seen the copies still advertised again, each of them has exactly one
  open event, and no serial number, user and machine ever has two: a run left open by the
  killed process is adopted, not recorded twice.

Run inside the private namespace: netns-run.sh /usr/bin/python3 crash_churn_e2e.py PROGRAM
[--cycles N] [--seed S] [--max-live N]. Randomness is seeded; the seed is printed first, and
the same seed replays the same choices (the timing of the network and the kills varies).
"""

import argparse
import os
import random
import shutil
import sys
import tempfile
import time

from program_e2e import Failure, Monitor, Publisher, start_avahi, wait_for

USERS = ["ann", "bob", "carol", "dan", "eve", "zoë", "Ann", "o n", "li wei"]
MACHINES = ["Studio", "Lab", "Desk", "Büro", "pc-2", "PC10", "mac on", "Kōbe"]


class Churn:
    def __init__(self, args):
        self.args = args
        self.seed = args.seed if args.seed is not None else int.from_bytes(os.urandom(4), "little")
        self.random = random.Random(self.seed)
        self.root = tempfile.mkdtemp(prefix="corvane-churn.")
        self.monitor = Monitor(args.program, self.root)
        # One instance name per (serial, user, machine), so that every copy has its own run.
        keys = [(str(serial), user, machine)
                for serial in range(1, 31) for user in USERS for machine in MACHINES]
        self.random.shuffle(keys)
        self.keys = keys[: args.pool]
        self.live = {}  # key -> Publisher
        self.withdrawn = []  # publishers ending
        self.resting = {}  # key -> monotonic time before which its name is not used again
        self.port = 20000
        self.figures = dict(cycles=0, churned=0, zeroconf=0, withdrawn=0, checked=0,
                            lost=0, duplicates=0, adopted=0, opened=0)

    # --- the copies ------------------------------------------------------------------------
    @staticmethod
    def name_of(key):
        serial, user, machine = key
        return f"{serial} ({user} on {machine})"

    def publish(self):
        now = time.monotonic()
        # DNS compares names without regard to ASCII case: "1 (ann on Lab)" and "1 (Ann on Lab)"
        # are two copies here, but the daemon refuses to advertise both at once.
        taken = {self.name_of(k).casefold() for k in self.live}
        taken |= {p.name.casefold() for p in self.withdrawn}
        free = [k for k in self.keys
                if self.name_of(k).casefold() not in taken and self.resting.get(k, 0) <= now]
        if not free:
            return
        key = self.random.choice(free)
        zeroconf = sum(p.kind == "zeroconf" for p in self.live.values())
        kind = "zeroconf" if zeroconf < 6 and self.random.random() < 0.1 else "avahi"
        self.port += 1
        name = self.name_of(key)
        self.live[key] = Publisher(name, key, kind, self.port, self.root)
        self.figures["churned"] += 1
        self.figures["zeroconf"] += kind == "zeroconf"

    def withdraw(self):
        if not self.live:
            return
        key = self.random.choice(sorted(self.live))
        publisher = self.live.pop(key)
        publisher.withdraw()
        self.withdrawn.append(publisher)
        # Caches forget a withdrawn name within a second or so; it comes back only later, so
        # that a new advertisement never collides with the goodbye of the old one.
        self.resting[key] = time.monotonic() + 5
        self.figures["withdrawn"] += 1

    def reap(self):
        still = []
        for publisher in self.withdrawn:
            if publisher.reap():
                # The daemon drops a client's names once it sees the client gone; a name is
                # advertised again only a while after its last publisher has ended, else the
                # daemon refuses it as a local name collision.
                self.resting[publisher.key] = max(self.resting.get(publisher.key, 0),
                                                  time.monotonic() + 2)
            else:
                still.append(publisher)
        self.withdrawn = still
        for publisher in self.live.values():
            if publisher.process.poll() is not None:
                publisher.log.flush()
                with open(publisher.log.name, errors="replace") as text:
                    said = text.read().strip()
                raise Failure(f"the publisher of {publisher.name!r} ended by itself "
                              f"({publisher.kind}, status {publisher.process.returncode}): {said}")

    def churn(self, seconds):
        """Copies come and go at random moments for a while."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if len(self.live) < self.args.max_live and (
                not self.live or self.random.random() < 0.55
            ):
                self.publish()
            else:
                self.withdraw()
            time.sleep(self.random.uniform(0, 0.25))
            self.reap()

    # --- the checks ------------------------------------------------------------------------
    def open_by_key(self, rows):
        counts = {}
        for event_id, (serial, machine, user, _start, stop) in rows.items():
            if stop is None:
                counts.setdefault((serial, user, machine), []).append(event_id)
        return counts

    def check_kept(self, before, after):
        """Every event committed before the kill is still there; only an open stop may be set."""
        lost = []
        for event_id, fields in before.items():
            now = after.get(event_id)
            if now is None:
                lost.append(f"{event_id} {fields}: gone")
            elif now[:4] != fields[:4] or (fields[4] is not None and now[4] != fields[4]):
                lost.append(f"{event_id} {fields}: now {now}")
            elif now[4] is not None and now[4] < now[3]:
                lost.append(f"{event_id} {now}: stops before it starts")
        self.figures["checked"] += len(before)
        self.figures["lost"] += len(lost)
        if lost:
            raise Failure("events committed before the kill changed:\n  " + "\n  ".join(lost[:20]))

    def settle(self):
        """Waits until the program has recorded every copy advertised now, then checks that
        each has exactly one open event and no copy anywhere has two."""
        wanted = set(self.live)

        def seen():
            self.reap()
            return wanted <= set(self.open_by_key(self.monitor.store.rows()))

        if not wait_for(seen, 90, 0.2):
            missing = wanted - set(self.open_by_key(self.monitor.store.rows()))
            raise Failure(f"{len(missing)} advertised copies never got an open run, e.g. "
                          f"{sorted(missing)[:5]}")
        open_runs = self.open_by_key(self.monitor.store.rows())
        worst = max((len(ids) for ids in open_runs.values()), default=0)
        self.figures["duplicates"] = max(self.figures["duplicates"], worst - 1)
        if worst > 1:
            twice = {k: v for k, v in open_runs.items() if len(v) > 1}
            raise Failure(f"two open runs of one copy: {twice}")
        return open_runs

    def check_adopted(self, before, live_before, open_runs):
        """A copy advertised across the kill keeps the run that was open before it."""
        before_open = self.open_by_key(before)
        for key in live_before & set(self.live):
            if key in before_open:
                if open_runs.get(key) != before_open[key]:
                    raise Failure(f"{key} was advertised across the kill with run "
                                  f"{before_open[key]}, now open: {open_runs.get(key)}")
                self.figures["adopted"] += 1

    # --- the run ---------------------------------------------------------------------------
    def run(self):
        print(f"seed {self.seed}", flush=True)
        began = time.monotonic()
        for _ in range(self.random.randint(10, 30)):
            self.publish()
        self.monitor.start()
        before, live_before = {}, set()
        for cycle in range(1, self.args.cycles + 1):
            open_runs = self.settle()
            after = self.monitor.store.rows()
            self.check_kept(before, after)
            self.check_adopted(before, live_before, open_runs)
            self.figures["opened"] = max(self.figures["opened"], sum(map(len, open_runs.values())))

            # Copies come and go; the kill falls at a random moment among them, right after a
            # snapshot of what is committed by then.
            self.churn(self.random.uniform(0.2, 4.0))
            before, live_before = self.monitor.store.rows(), set(self.live)
            time.sleep(self.random.uniform(0, 0.05))
            self.monitor.kill()
            integrity = self.monitor.store.integrity()
            if integrity != "ok":
                raise Failure(f"integrity_check after the kill of cycle {cycle}: {integrity}")
            self.figures["cycles"] = cycle
            print(f"cycle {cycle}: {len(before)} events, {len(live_before)} copies advertised, "
                  f"killed", flush=True)
            self.churn(self.random.uniform(0, 1.0))  # the world goes on while no monitor runs
            self.monitor.start()

        open_runs = self.settle()
        self.check_kept(before, self.monitor.store.rows())
        self.check_adopted(before, live_before, open_runs)
        self.monitor.stop()
        self.figures["seconds"] = round(time.monotonic() - began, 1)
        print("passed: " + ", ".join(f"{k} {v}" for k, v in self.figures.items()), flush=True)

    def cleanup(self):
        self.monitor.stop()
        for publisher in list(self.live.values()) + self.withdrawn:
            publisher.withdraw()
        for publisher in list(self.live.values()) + self.withdrawn:
            publisher.reap(block=True)
        if os.environ.get("CORVANE_KEEP_CHURN") != "1":
            shutil.rmtree(self.root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--cycles", type=int, default=12)
    parser.add_argument("--seed", type=int)
    parser.add_argument("--max-live", type=int, default=60, help="copies advertised at once, at most")
    parser.add_argument("--pool", type=int, default=400, help="distinct copies to draw from")
    args = parser.parse_args()

    daemon = start_avahi()
    churn = Churn(args)
    try:
        churn.run()
        return 0
    except Failure as failure:
        print(f"FAIL (seed {churn.seed}, cycle {churn.figures['cycles'] + 1}): {failure}", flush=True)
        print("so far: " + ", ".join(f"{k} {v}" for k, v in churn.figures.items()), flush=True)
        log = os.path.join(churn.root, "program.log")
        if os.path.exists(log):
            with open(log, errors="replace") as text:
                print("--- program.log (end)\n" + "".join(text.readlines()[-40:]), flush=True)
        return 1
    finally:
        churn.cleanup()
        daemon.terminate()
        daemon.wait()


if __name__ == "__main__":
    sys.exit(main())
