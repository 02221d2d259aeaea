#!/usr/bin/python3
"""Kills a running chronivo with SIGKILL at random moments while it times an event's run,
then checks the event file: it opens, every time the window had shown and had time to
commit before the kill is in the run's entries, and the journal is complete and in order
(each stop after its start, every entry's time the one its last journal line gives).
Every other restart restores the race the crash left before the event is opened.
Then a damaged file and a file of a newer version are each refused with a message and
left untouched.

Starts its own Xvfb; needs Xvfb, xdotool and Python's sqlite3 (which reads copies of the
file only). Usage: event_kill_test.py CHRONIVO [ROUNDS [EVENT_FILE_PROBE]]; with the
probe, the file is also read as the program reads it. EVENT_KILL_SEED repeats a run,
EVENT_KILL_KEEP keeps its files.
"""
import hashlib
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

from race_copies import race_files, read_race

TITLE = "chronivo"
CREWS = 12
# A settled state: this long after the last key, the window's change has been committed.
SETTLE = 0.35


def xdotool(*args, check=True):
    r = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20)
    if check and r.returncode != 0:
        raise RuntimeError("xdotool %s failed: %s" % (args, r.stderr))
    return r.stdout.strip()


def find(name_pattern, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        out = xdotool("search", "--onlyvisible", "--name", name_pattern, check=False)
        if out:
            return out.split()[0]
        time.sleep(0.05)
    return None


def start_x_server(log_path):
    pick = random.Random()
    for _ in range(30):
        number = pick.randint(400, 999)
        if os.path.exists("/tmp/.X%d-lock" % number):
            continue
        display = ":%d" % number
        log = open(log_path, "ab")
        server = subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x768x24",
                                   "-nolisten", "tcp", "-listen", "local", "-noreset"],
                                  stdout=log, stderr=log)
        env = dict(os.environ, DISPLAY=display)
        end = time.monotonic() + 10
        while time.monotonic() < end and server.poll() is None:
            if subprocess.run(["xdotool", "getmouselocation"], env=env,
                              capture_output=True).returncode == 0:
                return server, display
            time.sleep(0.05)
        server.kill()
        server.wait()
    raise RuntimeError("no X server could be started")


def time_text(ms):
    """The protocol's time text to the hundredth: "S,hh", "M.SS,hh", "H:MM.SS,hh"."""
    hh, s, m, h = (ms // 10) % 100, (ms // 1000) % 60, (ms // 60000) % 60, ms // 3600000
    if h:
        return "%d:%02d.%02d,%02d" % (h, m, s, hh)
    if m:
        return "%d.%02d,%02d" % (m, s, hh)
    return "%d,%02d" % (s, hh)


def read_copy(path, scratch):
    """The file as a reader sees it, read from a copy so that the file stays untouched."""
    if os.path.exists(scratch):
        shutil.rmtree(scratch)
    os.makedirs(scratch)
    copy = os.path.join(scratch, "copy.chev")
    shutil.copy(path, copy)
    if os.path.exists(path + "-wal"):
        shutil.copy(path + "-wal", copy + "-wal")
    db = sqlite3.connect(copy)
    journal = db.execute("SELECT seq, kind, run, nr, old_value, new_value FROM journal "
                         "ORDER BY seq").fetchall()
    entries = {}
    for run, nr, raw in db.execute("SELECT run, nr, raw_ms FROM run_entries"):
        entries[(run, nr)] = raw
    db.close()
    return journal, entries


def fingerprint(path):
    h = hashlib.sha256()
    for suffix in ("", "-wal", "-shm", "-journal"):
        p = path + suffix
        h.update(suffix.encode())
        if os.path.exists(p):
            with open(p, "rb") as f:
                h.update(f.read())
    return h.hexdigest()


def newest_copy(races):
    names = sorted(race_files(races))
    if not names:
        return None
    try:
        return read_race(os.path.join(races, names[-1]))
    except (OSError, ValueError):
        return None


def shown_times(snapshot):
    """Nr. -> ms of every finished row of a crash copy (what the window showed)."""
    times = {}
    if not snapshot:
        return times
    for row in snapshot["rows"][1:]:
        if len(row) > 6 and row[0].strip() and row[3].strip() and row[6].strip():
            times[row[0].strip()] = int(row[6])
    return times


def check_journal(journal, entries, errors, label):
    seqs = [line[0] for line in journal]
    if seqs != sorted(seqs) or len(set(seqs)) != len(seqs):
        errors.append("%s: journal out of order" % label)
    state = {}  # (run, nr) -> "running" / "finished"
    last_value = {}
    for seq, kind, run, nr, _old, new in journal:
        key = (run, nr)
        if kind == "start":
            if state.get(key) == "finished":
                errors.append("%s: start of %s after its stop (seq %d)" % (label, key, seq))
            state[key] = "running"
        elif kind == "stop":
            if state.get(key) != "running":
                errors.append("%s: stop of %s without a start (seq %d)" % (label, key, seq))
            state[key] = "finished"
        if kind in ("start", "stop", "correction", "undo", "redo"):
            last_value[key] = new
    for key, raw in entries.items():
        if raw is None:
            if state.get(key) == "finished":
                errors.append("%s: %s has a stop in the journal but no time" % (label, key))
            continue
        if last_value.get(key) != time_text(raw):
            errors.append("%s: %s time %s, journal says %s" % (label, key, time_text(raw),
                                                               last_value.get(key)))


def main():
    exe = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    probe = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    seed = int(os.environ.get("EVENT_KILL_SEED", str(random.randrange(1 << 30))))
    rng = random.Random(seed)
    print("seed %d, %d rounds" % (seed, rounds), flush=True)

    base = tempfile.mkdtemp(prefix="chronivo-event-kill-")
    x_server, display = start_x_server(os.path.join(base, "xvfb.log"))
    os.environ["DISPLAY"] = display
    work = os.path.join(base, "work")
    os.makedirs(work)
    env = dict(os.environ)
    env.update({
        "HOME": base,
        "XDG_DATA_HOME": os.path.join(base, "data"),
        "XDG_CONFIG_HOME": os.path.join(base, "config"),
        "XDG_RUNTIME_DIR": base,
        "QT_QPA_PLATFORM": "xcb",
        "CHRONIVO_RESTORE": "no",
        "USER": "zeitnahme",
    })
    races = os.path.join(base, "data", TITLE, "races")
    exe_copy = os.path.join(base, TITLE)
    shutil.copy(exe, exe_copy)
    event = os.path.join(work, "Bergslalom.chev")
    listing = os.path.join(work, "starter.txt")
    with open(listing, "wb") as f:
        for i in range(1, CREWS + 1):
            f.write(("%d\tFahrer %d\tAuto %d\r\n" % (i, i, i)).encode())

    errors = []
    stops_seen = 0
    procs = []

    def run(args, name):
        log = open(os.path.join(base, name + ".log"), "wb")
        proc = subprocess.Popen([exe_copy, *args], cwd=work, env=env, stdout=log, stderr=log)
        procs.append(proc)
        return proc

    try:
        for rnd in range(1, rounds + 1):
            args = ["--event", event] if os.path.exists(event) else [listing, "--event", event]
            # Every other restart takes up the race the crash left (the restore question
            # answered "yes"): the event then takes over what the file had missed.
            env["CHRONIVO_RESTORE"] = "yes" if rnd % 2 == 0 else "no"
            proc = run(args, "round%d" % rnd)
            win = find("^%s 1\\.1 - Bergslalom$" % TITLE, 40)
            if win is None:
                errors.append("round %d: no window with the event's name" % rnd)
                proc.kill()
                proc.wait()
                continue
            xdotool("windowfocus", "--sync", win)
            xdotool("mousemove", "--window", win, "300", "330", "click", "1")
            settled = {}
            deadline = time.monotonic() + rng.uniform(3.0, 8.0)
            while time.monotonic() < deadline:
                # What the window showed once everything before had time to be committed.
                time.sleep(SETTLE)
                settled = shown_times(newest_copy(races)) or settled
                row = rng.randrange(CREWS)
                xdotool("key", "ctrl+Home", *(["Down"] * row), rng.choice(["F5", "F5", "F9", "F9", "F9"]))
                time.sleep(rng.uniform(0.0, 0.3))
            # Killed at a random moment, perhaps while it handles the last key.
            proc.send_signal(signal.SIGKILL)
            proc.wait(timeout=10)
            label = "round %d" % rnd
            try:
                journal, entries = read_copy(event, os.path.join(base, "scratch"))
            except Exception as e:  # noqa: BLE001 - any failure to read is the finding
                errors.append("%s: the file does not open: %s" % (label, e))
                continue
            check_journal(journal, entries, errors, label)
            if probe:
                r = subprocess.run([probe, "check", event], capture_output=True, text=True,
                                   timeout=60)
                if r.returncode != 0 or "last %d" % journal[-1][0] not in r.stdout:
                    errors.append("%s: the program's reader: %s %s" % (label, r.stdout[-300:],
                                                                      r.stderr[-300:]))
            by_nr = {nr: raw for (run_index, nr), raw in entries.items()
                     if run_index == max(r for r, _ in entries)}
            for nr, ms in settled.items():
                stops_seen += 1
                if by_nr.get(nr) != ms:
                    errors.append("%s: Nr. %s showed %s, the file has %s" % (
                        label, nr, time_text(ms), by_nr.get(nr)))
            print("%s: %d journal lines, %d shown times checked" % (label, len(journal),
                                                                   len(settled)), flush=True)

        # A damaged file and one of a newer version: refused with a message, untouched.
        damaged = os.path.join(work, "kaputt.chev")
        with open(event, "rb") as f:
            head = f.read(8192)
        with open(damaged, "wb") as f:
            f.write(head[:100] + b"\xff" * 4000 + head[4100:])
        newer = os.path.join(work, "neuer.chev")
        src = sqlite3.connect(os.path.join(base, "scratch", "copy.chev"))
        dst = sqlite3.connect(newer)
        src.backup(dst)
        dst.execute("PRAGMA journal_mode=DELETE")
        dst.execute("PRAGMA user_version = 999")
        dst.commit()
        dst.close()
        src.close()
        for path, name in ((damaged, "damaged"), (newer, "newer")):
            before = fingerprint(path)
            proc = run(["--event", path], name)
            box = find("^%s$" % TITLE, 20)
            if box is None:
                errors.append("%s: no message" % name)
            if find("^%s 1\\.1 - " % TITLE, 1) is not None:
                errors.append("%s: the file was opened" % name)
            proc.send_signal(signal.SIGKILL)
            proc.wait(timeout=10)
            if fingerprint(path) != before:
                errors.append("%s: the file was changed" % name)
    finally:
        for proc in procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        x_server.kill()
        x_server.wait()
        if not os.environ.get("EVENT_KILL_KEEP"):
            shutil.rmtree(base, ignore_errors=True)
        else:
            print("kept %s" % base)

    if stops_seen == 0:
        errors.append("no time was ever shown: the keys did not reach the window")
    for e in errors:
        print("FAIL " + e, flush=True)
    print("seed %d: %d problems" % (seed, len(errors)), flush=True)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
