#!/usr/bin/python3
"""Kills a running chronivo with SIGKILL at random moments while it times runs, clears
the protocol, removes rows and takes changes back (Ctrl+Z, Ctrl+Y), starts it again and checks that the protocol comes back
exactly as it was last written, with every start and stop that had been shown before
the kill, and that every race cleared away keeps its copy. Half of the restarts find the
copies' modification times turned around (a clock that is behind). Then one run each
for: SIGTERM during the restore question, a start list on the command line after a
crash, a damaged newest copy, a full data folder, a second start in the same folder,
SIGTERM with a settings folder that cannot be written, and a read-only data folder.

Starts its own Xvfb on a display number the server picks itself, so that other X
servers on the machine cannot get in the way; needs Xvfb and xdotool. Usage:
crash_restore_test.py CHRONIVO [ROUNDS]. The restore question is answered through
CHRONIVO_RESTORE=yes. CRASH_SEED repeats a run, CRASH_KEEP keeps its files.
"""
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from race_copies import race_files, read_race

TITLE = "chronivo"
GRID = ("560", "318")  # row 1, "Zeit"
END_BUTTON = ("495", "162")
RESET_BUTTON = ("495", "212")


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


def find_dialog(timeout=5.0):
    """A question or message box: its caption is the bare title."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        out = xdotool("search", "--onlyvisible", "--name", "^%s$" % TITLE, check=False)
        if out:
            return out.split()[0]
        time.sleep(0.05)
    return None


def focus_grid(win):
    xdotool("windowfocus", "--sync", win)
    xdotool("mousemove", "--window", win, GRID[0], GRID[1], "click", "1")


def wait_dialog_gone(dlg, timeout=3.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        out = xdotool("search", "--onlyvisible", "--name", "^%s$" % TITLE, check=False)
        if dlg not in out.split():
            return
        time.sleep(0.05)


def clear_protocol(win):
    """ENDE (answered "Ja" when it asks because cars are on course; the focus starts on
    "Nein"), then "00:00" answered with "OK" (the focus starts on "Abbrechen")."""
    xdotool("mousemove", "--window", win, END_BUTTON[0], END_BUTTON[1], "click", "1")
    asked = find_dialog(0.6)
    if asked is not None:
        xdotool("windowfocus", "--sync", asked)
        xdotool("key", "Tab", "space")
        wait_dialog_gone(asked)
    time.sleep(0.05)
    xdotool("mousemove", "--window", win, RESET_BUTTON[0], RESET_BUTTON[1], "click", "1")
    dlg = find_dialog(3.0)
    if dlg is None:
        focus_grid(win)
        return False
    xdotool("windowfocus", "--sync", dlg)
    xdotool("key", "Tab", "space")
    time.sleep(0.1)
    focus_grid(win)
    return True


def remove_row(win):
    """The grid's context menu, "Zeile entfernen"."""
    xdotool("mousemove", "--window", win, GRID[0], GRID[1], "click", "3")
    time.sleep(0.15)
    xdotool("key", "Down", "Return")
    time.sleep(0.05)
    focus_grid(win)


def turn_clock_back(folder):
    """The newest copies get the oldest modification times, as with a clock behind."""
    names = sorted(race_files(folder))
    now = time.time()
    for i, name in enumerate(names):
        t = now - 7 * 86400 + (len(names) - i) * 60
        os.utime(os.path.join(folder, name), (t, t))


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


def is_blank(s):
    return all(ord(c) <= 0x20 for c in s)


def has_data(snapshot):
    """Whether a copy holds anything beyond the header (an empty one leaves no file)."""
    return any(c != "" for r in snapshot["rows"][1:] for c in r)


def check_contained(seen, final, errors, label):
    """Every start and stop in an earlier observation is still in the final copy. Start
    numbers can repeat once rows were removed, so a row is looked for among all rows of
    its number."""
    final_rows = [r for r in final["rows"][1:] if r[0] != ""]
    for row in seen["rows"][1:]:
        if row[0] == "" or is_blank(row[6]):
            continue
        same = [r for r in final_rows if r[0] == row[0]]
        if not same:
            errors.append("%s: row %s lost" % (label, row[0]))
        elif not is_blank(row[3]):  # finished: time text and value unchanged
            if not any(r[3] == row[3] and r[6] == row[6] for r in same):
                errors.append("%s: finished row %s changed %s -> %s" % (label, row[0], row,
                                                                      same))
        elif not any(r[6] == row[6] or not is_blank(r[3]) for r in same):
            # still running: same start tick, or finished since
            errors.append("%s: start of row %s changed %s -> %s" % (label, row[0], row, same))


class Program:
    """Starts the copied executable in the working folder and finds its window."""

    def __init__(self, base, exe_copy, work, env):
        self.base, self.exe, self.work, self.env = base, exe_copy, work, env
        self.count = 0

    def start(self, args=(), env=None, preexec=None, user=None, window=True):
        self.count += 1
        log_path = os.path.join(self.base, "run%d.log" % self.count)
        log = open(log_path, "wb")
        cmd = [self.exe, *args]
        if user is not None:
            cmd = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups",
                   *cmd]
        proc = subprocess.Popen(cmd, cwd=self.work, env=dict(self.env, **(env or {})),
                                stdout=log, stderr=log, preexec_fn=preexec)
        proc.log_path = log_path
        proc.win = find_window() if window else None
        return proc

    @staticmethod
    def log(proc):
        with open(proc.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    @staticmethod
    def kill(proc):
        proc.send_signal(signal.SIGKILL)
        proc.wait(timeout=10)

    @staticmethod
    def term(proc, errors, label, timeout=10):
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            errors.append("%s: SIGTERM did not end the program" % label)
            proc.kill()
            proc.wait()


def time_some(win, starts, stops=1):
    focus_grid(win)
    for _ in range(starts):
        xdotool("key", "ctrl+End", "F5")
        time.sleep(0.05)
    for _ in range(stops):
        xdotool("key", "Up", "F9")
        time.sleep(0.05)
    time.sleep(0.3)


def newest(folder, names):
    return os.path.join(folder, sorted(names)[-1]) if names else None


def autosave_numbers(work):
    path = os.path.join(work, TITLE + ".txt")
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        lines = f.read().decode("utf-8", errors="replace").split("\r\n")
    return [line.split("\t")[0] for line in lines[1:] if line.split("\t")[0] != ""]


def numbers(snapshot):
    return [r[0] for r in snapshot["rows"][1:] if r[0] != ""]


def crashed_run(program, races, starts=3):
    """A run that times some cars and is killed; returns its newest copy."""
    before = race_files(races)
    proc = program.start(env={"CHRONIVO_RESTORE": "yes"})
    time_some(proc.win, starts)
    program.kill(proc)
    return read_race(newest(races, race_files(races) - before))


def restored_copy(races, before, timeout=15):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        new = race_files(races) - before
        if new:
            time.sleep(0.1)
            return read_race(newest(races, new))
        time.sleep(0.02)
    return None


def scenario_term_during_question(program, races, errors):
    last = crashed_run(program, races)
    before = race_files(races)
    proc = program.start(env={"CHRONIVO_RESTORE": ""})
    if find_dialog() is None:
        errors.append("question: no restore question")
    program.term(proc, errors, "question")
    if race_files(races) - before:
        errors.append("question: a race was restored without an answer")
    before = race_files(races)
    proc = program.start(env={"CHRONIVO_RESTORE": "yes"})
    got = restored_copy(races, before)
    if got is None or got["rows"] != last["rows"]:
        errors.append("question: the race was not offered again after SIGTERM")
    program.term(proc, errors, "question")


def scenario_list_after_crash(program, races, work, errors):
    last = crashed_run(program, races)
    listing = os.path.join(work, "liste.txt")
    with open(listing, "wb") as f:
        f.write(b"99\tListe\tPolo\r\n")
    proc = program.start(args=[listing], env={"CHRONIVO_RESTORE": "yes"})
    dlg = find_dialog()
    if dlg is None:
        errors.append("list: no question before the list replaced the restored race")
    else:
        xdotool("windowfocus", "--sync", dlg)
        xdotool("key", "Return")  # the focus is on "Nein"
        time.sleep(0.2)
    program.term(proc, errors, "list")
    if autosave_numbers(work) != numbers(last):
        errors.append("list: autosave %s, restored race %s" % (autosave_numbers(work),
                                                               numbers(last)))


def scenario_damaged_newest(program, races, errors):
    before = race_files(races)
    proc = program.start(env={"CHRONIVO_RESTORE": "yes"})
    time_some(proc.win, 2)
    cleared = clear_protocol(proc.win)
    time_some(proc.win, 2, 0)
    program.kill(proc)
    files = sorted(race_files(races) - before)
    if not cleared or len(files) < 2:
        errors.append("damaged: clearing did not begin a new race (%s)" % files)
        return
    older = read_race(os.path.join(races, files[-2]))
    if not older.get("ended"):
        errors.append("damaged: the cleared race was not marked as ended")
    damaged = os.path.join(races, files[-1])
    with open(damaged, "r+b") as f:
        f.write(b"\xff" * 4096)
    before = race_files(races)
    proc = program.start(env={"CHRONIVO_RESTORE": ""})
    dlg = find_dialog()
    if dlg is None:
        errors.append("damaged: no restore question")
        program.kill(proc)
        return
    xdotool("windowfocus", "--sync", dlg)
    xdotool("key", "Return")  # the focus is on "Ja"
    got = restored_copy(races, before)
    if got is None or got["rows"] != older["rows"]:
        errors.append("damaged: the race before the damaged copy was not restored")
    if "neuere Sicherungskopie konnte nicht gelesen werden" not in program.log(proc):
        errors.append("damaged: the question did not say that a newer copy was damaged")
    program.term(proc, errors, "damaged")


def scenario_full_folder(program, races, errors):
    """The data folder's disk is full (a file size limit that no copy fits in): the
    first start must already tell the operator, and no earlier copy may suffer."""
    def small_files():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (300, 300))

    def contents(name):
        with open(os.path.join(races, name), "rb") as f:
            return f.read()

    kept = {n: contents(n) for n in race_files(races)}
    proc = program.start(env={"CHRONIVO_RESTORE": "no"}, preexec=small_files)
    time_some(proc.win, 2, 0)
    told = "Sicherungskopie fehlgeschlagen" in program.log(proc)
    program.kill(proc)
    if not told:
        errors.append("full: the failing copy was not reported")
    for name, before in kept.items():
        if contents(name) != before:
            errors.append("full: the earlier copy %s changed" % name)


def scenario_second_instance(program, races, work, errors):
    first = program.start(env={"CHRONIVO_RESTORE": "no"})
    time_some(first.win, 2, 0)
    before = race_files(races)
    stamp = [(p, os.path.getmtime(p)) for p in (os.path.join(work, TITLE + ".txt"),)
             if os.path.exists(p)]
    second = program.start(window=False)
    if find_dialog() is None and second.poll() is None:
        errors.append("second: no message")
    time.sleep(0.5)
    if "läuft bereits in diesem Ordner" not in program.log(second):
        errors.append("second: the second start did not say it runs already")
    if second.poll() is None:
        program.term(second, errors, "second")
    if race_files(races) != before or any(os.path.getmtime(p) != t for p, t in stamp):
        errors.append("second: the second start touched files")
    program.term(first, errors, "second")
    if autosave_numbers(work) in (None, []):
        errors.append("second: the first one's autosave is empty")


def scenario_term_without_config(program, work, errors):
    blocked = os.path.join(program.base, "no-config")
    with open(blocked, "w") as f:
        f.write("x")
    saved = os.path.join(work, TITLE + ".txt")
    if os.path.exists(saved):
        os.remove(saved)
    proc = program.start(env={"CHRONIVO_RESTORE": "no", "XDG_CONFIG_HOME": blocked})
    time_some(proc.win, 2, 0)
    program.term(proc, errors, "config")
    if not autosave_numbers(work):
        errors.append("config: no autosave after SIGTERM with an unwritable settings folder")


def scenario_read_only(program, races, work, errors):
    if shutil.which("setpriv") is None or os.geteuid() != 0:
        print("read-only: skipped (needs root and setpriv)")
        return
    last = crashed_run(program, races)
    for root, dirs, files in os.walk(program.base):
        for d in dirs:
            os.chmod(os.path.join(root, d), 0o755)
        for name in files:
            os.chmod(os.path.join(root, name), 0o644)
    os.chmod(program.base, 0o755)
    os.chmod(work, 0o777)
    os.chmod(program.exe, 0o755)
    saved = os.path.join(work, TITLE + ".txt")
    if os.path.exists(saved):
        os.remove(saved)
    try:
        proc = program.start(env={"CHRONIVO_RESTORE": "yes", "XDG_RUNTIME_DIR": ""},
                             user=65534)
    except RuntimeError as e:
        print("read-only: skipped (%s)" % e)
        return
    time.sleep(0.5)
    told = "Sicherungskopie fehlgeschlagen" in program.log(proc)
    program.term(proc, errors, "read-only")
    if not told:
        errors.append("read-only: the folder that cannot be written was not reported")
    if autosave_numbers(work) != numbers(last):
        errors.append("read-only: restored %s, expected %s" % (autosave_numbers(work),
                                                               numbers(last)))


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
    program = Program(base, exe_copy, work, env)

    errors = []
    previous_final = None
    starts = stops = restored_running = clears = removals = undos = 0
    most_starts = most_stops = 0
    try:
        for rnd in range(1, rounds + 1):
            if rnd % 2 == 0:
                turn_clock_back(races)
            before = race_files(races)
            log = open(os.path.join(base, "round%d.log" % rnd), "wb")
            proc = subprocess.Popen([exe_copy], cwd=work, env=env, stdout=log, stderr=log)
            own = None
            restored_path = None
            observed = {}  # copy -> what was read from it while the program ran
            changed = set()  # copies whose rows the operator removed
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
                            restored_path = own = os.path.join(races, sorted(new)[-1])
                            break
                        time.sleep(0.02)
                    if own is None:
                        # An empty protocol (its last car taken back or removed) comes
                        # back as nothing, and leaves no file.
                        if has_data(previous_final):
                            errors.append("round %d: nothing restored" % rnd)
                    else:
                        restored = read_race(own)
                        for key in ("rows", "raceStarted", "raceStartTick", "canSort"):
                            if restored[key] != previous_final[key]:
                                errors.append("round %d: restored %s differs" % (rnd, key))
                        restored_running += sum(
                            1 for r in restored["rows"][1:] if not is_blank(r[6]) and
                            is_blank(r[3]))
                focus_grid(win)
                deadline = time.monotonic() + rng.uniform(0.5, 3.0)
                while time.monotonic() < deadline:
                    # Starts go to the open last row; after a start the running car is
                    # a row up, and after a stop the ranking selects the earliest one.
                    action = rng.random()
                    if action < 0.04:
                        clears += 1 if clear_protocol(win) else 0
                    elif action < 0.08:
                        remove_row(win)
                        removals += 1
                        if own is not None:
                            changed.add(own)
                            observed.pop(own, None)
                    elif action < 0.12:
                        # Undo and redo change what was shown on purpose: the race's
                        # earlier observations no longer bind it, its copy still must
                        # come back as last written.
                        xdotool("key", "ctrl+z" if rng.random() < 0.7 else "ctrl+y")
                        undos += 1
                        if own is not None:
                            changed.add(own)
                            observed.pop(own, None)
                    else:
                        keys = rng.choice([["ctrl+End", "F5"], ["F5"], ["F9"], ["F9"],
                                           ["Up", "F9"], ["Up"], ["Down"]])
                        xdotool("key", *keys)
                    time.sleep(rng.choice([0, 0.01, 0.03, 0.08, 0.15]))
                    files = race_files(races) - before
                    if files:
                        own = os.path.join(races, sorted(files)[-1])
                        try:
                            observed.setdefault(own, []).append(read_race(own))
                        except (OSError, ValueError) as e:
                            errors.append("round %d: unreadable copy: %s" % (rnd, e))
                if rng.random() < 0.5:
                    xdotool("key", rng.choice(["F5", "F9"]))  # killed while handling it
            finally:
                proc.send_signal(signal.SIGKILL)
                proc.wait(timeout=10)
            files = race_files(races) - before
            if not files:
                if previous_final is None or not has_data(previous_final):
                    continue  # nothing was on screen to restore, and nothing was done
                errors.append("round %d: no copy written" % rnd)
                continue
            # Every race of the round keeps all it had shown, also those cleared away.
            for path, seen_list in observed.items():
                final_of_race = read_race(path)
                for i, seen in enumerate(seen_list):
                    check_contained(seen, final_of_race, errors,
                                    "round %d %s obs %d" % (rnd, os.path.basename(path), i))
            final = read_race(os.path.join(races, sorted(files)[-1]))
            if previous_final is not None and restored_path and restored_path not in changed:
                check_contained(previous_final, read_race(restored_path), errors,
                                "round %d carried" % rnd)
            starts = sum(1 for r in final["rows"][1:] if not is_blank(r[6]))
            stops = sum(1 for r in final["rows"][1:] if not is_blank(r[6]) and
                        not is_blank(r[3]))
            most_starts = max(most_starts, starts)
            most_stops = max(most_stops, stops)
            previous_final = final
            print("round %2d: %d rows timed, %d finished, %d copies observed" %
                  (rnd, starts, stops, sum(len(v) for v in observed.values())), flush=True)

        scenarios = [
            ("SIGTERM during the restore question",
             lambda: scenario_term_during_question(program, races, errors)),
            ("start list after a crash",
             lambda: scenario_list_after_crash(program, races, work, errors)),
            ("damaged newest copy", lambda: scenario_damaged_newest(program, races, errors)),
            ("full data folder", lambda: scenario_full_folder(program, races, errors)),
            ("second start in the same folder",
             lambda: scenario_second_instance(program, races, work, errors)),
            ("SIGTERM, settings folder not writable",
             lambda: scenario_term_without_config(program, work, errors)),
            ("read-only data folder after a crash",
             lambda: scenario_read_only(program, races, work, errors)),
        ]
        for name, run in scenarios:
            count = len(errors)
            run()
            print("%s: %s" % (name, "ok" if len(errors) == count else "FAILED"), flush=True)
    finally:
        x_server.terminate()
        x_server.wait(timeout=10)
        if os.environ.get("CRASH_KEEP"):
            print("kept", base)
        else:
            shutil.rmtree(base, ignore_errors=True)

    print("total: %d starts, %d stops survived %d kills; %d running rows restored; "
          "%d clears, %d rows removed, %d undo or redo keys" %
          (starts, stops, rounds, restored_running, clears, removals, undos))
    for e in errors[:30]:
        print("ERROR", e)
    if errors:
        print("%d errors (seed %d)" % (len(errors), seed))
        return 1
    if most_starts == 0 or most_stops == 0:
        print("no starts or stops were made; the keys did not reach the program")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
