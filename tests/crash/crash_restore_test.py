#!/usr/bin/python3
"""Kills a running chronivo with SIGKILL at random moments while it times runs, starts
it again and checks that the protocol comes back exactly as it was last written, with
every start and stop that had been shown before the kill.

Starts its own Xvfb on a display number the server picks itself, so that other X
servers on the machine cannot get in the way; needs Xvfb and xdotool. Usage:
crash_restore_test.py CHRONIVO [ROUNDS]. The restore question is answered through
CHRONIVO_RESTORE=yes. CRASH_SEED repeats a run, CRASH_KEEP keeps its files.
"""
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TITLE = "chronivo"


def xdotool(*args, check=True):
    r = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20)
    if check and r.returncode != 0:
        raise RuntimeError("xdotool %s failed: %s" % (args, r.stderr))
    return r.stdout.strip()


def find_window(timeout=40.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        out = xdotool("search", "--onlyvisible", "--name", "^%s 1\\.1$" % TITLE, check=False)
        if out:
            return out.split()[0]
        time.sleep(0.05)
    raise RuntimeError("window did not appear")


def start_x_server(log_path):
    """An Xvfb of our own on a free, high display number. It also listens on the
    abstract socket, which outlives a cleanup of /tmp/.X11-unix by another test, and
    does not reset when its last client (a killed program) goes, which would refuse
    the next connection for a moment."""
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
            ready = subprocess.run(["xdotool", "getmouselocation"], env=env,
                                   capture_output=True).returncode == 0
            if ready:
                return server, display
            time.sleep(0.05)
        server.kill()
        server.wait()
    raise RuntimeError("no X server could be started")


def read_json(path):
    with open(path, "rb") as f:
        return json.loads(f.read())


def race_files(folder):
    if not os.path.isdir(folder):
        return set()
    return {n for n in os.listdir(folder) if n.startswith("race-") and n.endswith(".json")}


def is_blank(s):
    return all(ord(c) <= 0x20 for c in s)


def rows_by_number(snapshot):
    return {r[0]: r for r in snapshot["rows"][1:] if r[0] != ""}


def check_contained(seen, final, errors, label):
    """Every start and stop in an earlier observation is still in the final copy."""
    final_rows = rows_by_number(final)
    for nr, row in rows_by_number(seen).items():
        if is_blank(row[6]):
            continue
        got = final_rows.get(nr)
        if got is None:
            errors.append("%s: row %s lost" % (label, nr))
            continue
        if not is_blank(row[3]):  # finished: time text and value unchanged
            if got[3] != row[3] or got[6] != row[6]:
                errors.append("%s: finished row %s changed %s -> %s" % (label, nr, row, got))
        elif is_blank(got[3]) and got[6] != row[6]:  # still running: same start tick
            errors.append("%s: start of row %s changed %s -> %s" % (label, nr, row, got))


def main():
    exe = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    seed = int(os.environ.get("CRASH_SEED", str(random.randrange(1 << 30))))
    rng = random.Random(seed)
    print("seed %d, %d rounds" % (seed, rounds), flush=True)

    base = tempfile.mkdtemp(prefix="chronivo-crash-")
    x_server, display = start_x_server(os.path.join(base, "xvfb.log"))
    os.environ["DISPLAY"] = display  # for xdotool
    work = os.path.join(base, "work")
    os.makedirs(work)
    env = dict(os.environ)
    env.update({
        "HOME": base,
        "XDG_DATA_HOME": os.path.join(base, "data"),
        "XDG_CONFIG_HOME": os.path.join(base, "config"),
        "XDG_RUNTIME_DIR": base,
        "QT_QPA_PLATFORM": "xcb",
        "CHRONIVO_RESTORE": "yes",
    })
    races = os.path.join(base, "data", TITLE, "races")
    exe_copy = os.path.join(base, TITLE)  # the title comes from the executable's name
    shutil.copy(exe, exe_copy)

    errors = []
    previous_final = None
    starts = stops = restored_running = 0
    first_seen_running = {}  # start tick -> monotonic time first seen
    try:
        for rnd in range(1, rounds + 1):
            before = race_files(races)
            log = open(os.path.join(base, "round%d.log" % rnd), "wb")
            proc = subprocess.Popen([exe_copy], cwd=work, env=env, stdout=log, stderr=log)
            own = None
            try:
                try:
                    win = find_window()
                except RuntimeError:
                    log.flush()
                    with open(log.name, "rb") as f:
                        output = f.read().decode(errors="replace")
                    probe = subprocess.run(["xdotool", "getmouselocation"], capture_output=True,
                                           text=True)
                    raise RuntimeError("round %d: no window (exit code %s, X server %s, "
                                       "probe %s %s, sockets %s): %s" %
                                       (rnd, proc.poll(), x_server.poll(), probe.returncode,
                                        probe.stderr, os.listdir("/tmp/.X11-unix"),
                                        output[-2000:]))
                if previous_final is not None:
                    # The restored race goes into a new file that must hold exactly what
                    # the killed program had written last.
                    end = time.monotonic() + 15
                    while time.monotonic() < end:
                        new = race_files(races) - before
                        if new:
                            own = os.path.join(races, sorted(new)[-1])
                            break
                        time.sleep(0.02)
                    if own is None:
                        errors.append("round %d: nothing restored" % rnd)
                    else:
                        restored = read_json(own)
                        for key in ("rows", "raceStarted", "raceStartTick", "canSort"):
                            if restored[key] != previous_final[key]:
                                errors.append("round %d: restored %s differs" % (rnd, key))
                        restored_running += sum(
                            1 for r in restored["rows"][1:] if not is_blank(r[6]) and
                            is_blank(r[3]))
                xdotool("windowfocus", "--sync", win)
                # Focus the grid (row 1, "Zeit") so that the arrow keys choose rows.
                xdotool("mousemove", "--window", win, "560", "318", "click", "1")
                observations = []
                deadline = time.monotonic() + rng.uniform(0.5, 3.0)
                while time.monotonic() < deadline:
                    # Starts go to the open last row; after a start the running car is
                    # a row up, and after a stop the ranking selects the earliest one.
                    keys = rng.choice([["ctrl+End", "F5"], ["F5"], ["F9"], ["F9"], ["Up", "F9"],
                                       ["Up"], ["Down"]])
                    xdotool("key", *keys)
                    time.sleep(rng.choice([0, 0.01, 0.03, 0.08, 0.15]))
                    files = race_files(races) - before
                    if files:
                        own = os.path.join(races, sorted(files)[-1])
                        try:
                            observations.append(read_json(own))
                        except (OSError, ValueError) as e:
                            errors.append("round %d: unreadable copy: %s" % (rnd, e))
                if rng.random() < 0.5:
                    xdotool("key", rng.choice(["F5", "F9"]))  # killed while handling it
            finally:
                proc.send_signal(signal.SIGKILL)
                proc.wait(timeout=10)
            files = race_files(races) - before
            if not files:
                if previous_final is None:
                    continue  # nothing happened before the first kill
                errors.append("round %d: no copy written" % rnd)
                continue
            final = read_json(os.path.join(races, sorted(files)[-1]))
            for i, seen in enumerate(observations):
                check_contained(seen, final, errors, "round %d obs %d" % (rnd, i))
            if previous_final is not None:
                check_contained(previous_final, final, errors, "round %d carried" % rnd)
            now = time.monotonic()
            for r in final["rows"][1:]:
                if is_blank(r[6]):
                    continue
                if is_blank(r[3]):
                    first_seen_running.setdefault(r[6], now)
            starts = sum(1 for r in final["rows"][1:] if not is_blank(r[6]))
            stops = sum(1 for r in final["rows"][1:] if not is_blank(r[6]) and
                        not is_blank(r[3]))
            previous_final = final
            print("round %2d: %d rows timed, %d finished, %d observations" %
                  (rnd, starts, stops, len(observations)), flush=True)
    finally:
        x_server.terminate()
        x_server.wait(timeout=10)
        if os.environ.get("CRASH_KEEP"):
            print("kept", base)
        else:
            shutil.rmtree(base, ignore_errors=True)

    print("total: %d starts, %d stops survived %d kills; %d running rows restored" %
          (starts, stops, rounds, restored_running))
    for e in errors[:30]:
        print("ERROR", e)
    if errors:
        print("%d errors (seed %d)" % (len(errors), seed))
        return 1
    if starts == 0 or stops == 0:
        print("no starts or stops were made; the keys did not reach the program")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
