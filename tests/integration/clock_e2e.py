"""Runs are timed right when the machine's clocks misbehave: the real program, real copies and
the namespace's avahi-daemon.

steps: two programs, each with its wall clock moved by libfaketime (the monotonic and
boot-time clocks untouched), one stepped back an hour and one forward two hours while copies
run. No stop comes before its start, a copy that leaves with a goodbye keeps the length it
really ran, and a copy killed without a goodbye after the step back is closed within 180 s.

sleep: the daemon and the program are stopped (SIGSTOP) for 200 s with mDNS dropped, as a
machine asleep; a copy quits meanwhile. After the wake its run stops within 25 s of when it
last answered, before the sleep, and the copies that ran across the sleep keep one open run.

Run inside the private namespace: netns-run.sh /usr/bin/python3 clock_e2e.py PROGRAM
{steps|sleep}
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from program_e2e import Failure, Monitor, Publisher, start_avahi, wait_for

FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"


class Scene:
    """One program with its own folders, and the copies advertised for it."""

    def __init__(self, program, root, label, faketime=False):
        self.root = os.path.join(root, label)
        os.makedirs(self.root)
        self.offset_file = os.path.join(self.root, "faketime")
        env = {}
        if faketime:
            self.set_offset("+0")
            # Only the wall clock moves; the file is read at every reading of the clock.
            env = {
                "LD_PRELOAD": FAKETIME,
                "FAKETIME_TIMESTAMP_FILE": self.offset_file,
                "FAKETIME_NO_CACHE": "1",
                "FAKETIME_DONT_FAKE_MONOTONIC": "1",
            }
        self.monitor = Monitor(program, self.root, env)
        self.publishers = {}
        self.port = {"back": 21000, "ahead": 22000, "asleep": 23000}[label]

    def set_offset(self, offset):
        # Replaced whole, so that the program never reads half a file.
        with open(self.offset_file + ".new", "w") as f:
            f.write(offset + "\n")
        os.replace(self.offset_file + ".new", self.offset_file)

    def publish(self, name, kind):
        self.port += 1
        self.publishers[name] = Publisher(name, name, kind, self.port, self.root)

    def events(self, name):
        serial, rest = name.split(" (", 1)
        user, machine = rest.rstrip(")").split(" on ")
        return [
            (start, stop)
            for serial_, machine_, user_, start, stop in self.monitor.store.rows().values()
            if (serial_, user_, machine_) == (serial, user, machine)
        ]

    def wait_open(self, names, seconds=60):
        def opened():
            return all(len(self.events(n)) == 1 and self.events(n)[0][1] is None for n in names)

        if not wait_for(opened, seconds, 0.2):
            raise Failure(f"not recorded as one open run each: "
                          f"{ {n: self.events(n) for n in names} }")

    def wait_closed(self, name, seconds):
        began = time.monotonic()
        if not wait_for(lambda: any(stop is not None for _, stop in self.events(name)), seconds, 0.2):
            raise Failure(f"{name!r} still open {seconds} s after it left: {self.events(name)}")
        events = self.events(name)
        if len(events) != 1:
            raise Failure(f"{name!r} has {len(events)} events, not one: {events}")
        start, stop = events[0]
        if stop < start:
            raise Failure(f"{name!r} stops {start - stop:.1f} s before it starts")
        return start, stop, time.monotonic() - began

    def step_lines(self):
        self.monitor.log.flush()
        with open(os.path.join(self.root, "program.log"), errors="replace") as text:
            return [line.strip() for line in text if "wall clock stepped" in line]

    def cleanup(self):
        self.monitor.stop()
        for publisher in self.publishers.values():
            publisher.withdraw()
            publisher.reap(block=True)


def check_near(what, value, want, tolerance):
    print(f"{what}: {value:.1f} s (want {want:.1f} ± {tolerance})", flush=True)
    if abs(value - want) > tolerance:
        raise Failure(f"{what} is {value:.1f} s, not {want:.1f} ± {tolerance} s")


def step_back(scene):
    """An hour back while two copies run; then one leaves politely and one is killed."""
    polite, killed = "31 (ann on Back)", "32 (bob on Back)"
    scene.publish(polite, "avahi")
    scene.publish(killed, "zeroconf")
    scene.monitor.start()
    scene.wait_open([polite, killed])
    opened = time.monotonic()
    time.sleep(2)
    scene.set_offset("-3600")
    time.sleep(12)  # the program notices the step within ten seconds
    scene.publishers[polite].withdraw()
    left = time.monotonic()
    scene.publishers[killed].kill()
    start, stop, _ = scene.wait_closed(polite, 15)
    check_near("step back: the polite copy's run", stop - start, left - opened, 2.5)
    start, stop, waited = scene.wait_closed(killed, 180)
    print(f"step back: the killed copy was closed {waited:.0f} s after its kill", flush=True)
    # Its stop is when it was last confirmed: never after the kill, nor long before it.
    ran = left - opened
    print(f"step back: the killed copy's run: {stop - start:.1f} s; it ran {ran:.1f} s",
          flush=True)
    if not ran - 25 <= stop - start <= ran + 2:
        raise Failure(f"the killed copy's run is {stop - start:.1f} s long; it ran {ran:.1f} s")
    lines = scene.step_lines()
    if len(lines) != 1 or "back by 3600 s" not in lines[0]:
        raise Failure(f"the step back was reported as {lines}")


def step_ahead(scene):
    """Two hours forward in the middle of an 11 s run."""
    copy = "33 (carol on Ahead)"
    scene.publish(copy, "avahi")
    scene.monitor.start()
    scene.wait_open([copy])
    opened = time.monotonic()
    time.sleep(4)
    scene.set_offset("+7200")
    time.sleep(7)
    scene.publishers[copy].withdraw()
    left = time.monotonic()
    start, stop, _ = scene.wait_closed(copy, 15)
    check_near("step ahead: the run", stop - start, left - opened, 2.5)
    time.sleep(11)  # the step is noticed within ten seconds even without a change of copies
    lines = scene.step_lines()
    if len(lines) != 1 or "forward by 7200 s" not in lines[0]:
        raise Failure(f"the step forward was reported as {lines}")


def steps(program, root):
    if not os.path.exists(FAKETIME):
        print(f"SKIPPED: {FAKETIME} is missing (Debian's faketime package)", file=sys.stderr)
        return 77
    scenes = [(step_back, Scene(program, root, "back", True)),
              (step_ahead, Scene(program, root, "ahead", True))]
    failures = []

    def run(check, scene):
        try:
            check(scene)
        except Failure as failure:
            failures.append(f"{check.__name__}: {failure}")

    # The two programs do not disturb each other: each steps only its own clock.
    threads = [threading.Thread(target=run, args=pair) for pair in scenes]
    try:
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        for _, scene in scenes:
            scene.cleanup()
    if failures:
        raise Failure("; ".join(failures))
    return 0


class MdnsDropped:
    """Every mDNS packet in the namespace dropped, as on a machine asleep."""

    def __enter__(self):
        subprocess.run(["nft", "-f", "-"], check=True, text=True, input="""
table inet corvane_sleep {
  chain input { type filter hook input priority 0; udp dport 5353 drop; udp sport 5353 drop; }
  chain output { type filter hook output priority 0; udp dport 5353 drop; udp sport 5353 drop; }
}
""")
        return self

    def __exit__(self, *_):
        subprocess.run(["nft", "delete", "table", "inet", "corvane_sleep"], check=True)


def sleep(program, root, daemon):
    if not shutil.which("nft"):
        print("SKIPPED: nft is missing (scripts/install-deps.sh)", file=sys.stderr)
        return 77
    scene = Scene(program, root, "asleep")
    quits, stays_zeroconf, stays_avahi = ("41 (dan on Sleepy)", "42 (eve on Awake)",
                                          "43 (fay on Awake)")
    try:
        scene.publish(quits, "zeroconf")
        scene.publish(stays_zeroconf, "zeroconf")
        scene.publish(stays_avahi, "avahi")
        scene.monitor.start()
        scene.wait_open([quits, stays_zeroconf, stays_avahi])
        time.sleep(30)  # a while of ordinary confirmation before the sleep
        with MdnsDropped():
            asleep = time.time()
            scene.monitor.process.send_signal(signal.SIGSTOP)
            daemon.send_signal(signal.SIGSTOP)
            time.sleep(5)
            # The copy quits while the machine sleeps: its goodbye is lost.
            scene.publishers[quits].withdraw()
            scene.publishers[quits].reap(block=True)
            time.sleep(195)
        daemon.send_signal(signal.SIGCONT)
        scene.monitor.process.send_signal(signal.SIGCONT)
        start, stop, waited = scene.wait_closed(quits, 120)
        print(f"sleep: the quit copy was closed {waited:.0f} s after the wake; its stop is "
              f"{asleep - stop:.1f} s before the sleep", flush=True)
        if not asleep - 25 <= stop <= asleep + 1:
            raise Failure(f"the quit copy stops {stop - asleep:+.1f} s from the sleep's start, "
                          f"not within 25 s before it")
        for name in (stays_zeroconf, stays_avahi):
            events = scene.events(name)
            if len(events) != 1 or events[0][1] is not None:
                raise Failure(f"{name!r}, running across the sleep, has {events}")
        return 0
    finally:
        scene.cleanup()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("scenario", choices=["steps", "sleep"])
    args = parser.parse_args()

    daemon = start_avahi()
    root = tempfile.mkdtemp(prefix="corvane-clock.")
    status = 1
    try:
        if args.scenario == "steps":
            status = steps(args.program, root)
        else:
            status = sleep(args.program, root, daemon)
    except Failure as failure:
        print(f"FAIL: {failure}", flush=True)
        for folder in sorted(os.listdir(root)):
            log = os.path.join(root, folder, "program.log")
            if os.path.exists(log):
                with open(log, errors="replace") as text:
                    print(f"--- {folder}/program.log (end)\n" + "".join(text.readlines()[-30:]),
                          flush=True)
    finally:
        daemon.send_signal(signal.SIGCONT)
        daemon.terminate()
        daemon.wait()
        if os.environ.get("CORVANE_KEEP_CLOCK") != "1":
            shutil.rmtree(root, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
