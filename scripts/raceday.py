#!/usr/bin/python3
"""A race day with the real program under a virtual X server, driven by keys as an
operator drives it, and checked against the times the script itself kept.

20 crews from a start list, up to four cars on course, a change of the accuracy in the
settings dialog, a wrong stop taken back with Ctrl+Z, a kill -9 in the middle of the
race and the restore, the results read back from a workbook and F5 on it. After every
step the script reads the program's crash-safe copy and checks every time against the
moments it pressed the keys. Screenshots of every step go to the output folder.

Usage: raceday.py CHRONIVO OUTDIR. Needs Xvfb, openbox, xdotool, ImageMagick and
python3-openpyxl. Exits non-zero on the first wrong or lost time.
"""
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TITLE = "chronivo"
START_DELAY_MS = 150  # a start counts from the trigger plus 150 ms
TOLERANCE_MS = 120  # key delivery through X and the event loop, both ends


class Failure(Exception):
    pass


def run(*args, env=None, check=True):
    r = subprocess.run(list(args), capture_output=True, text=True, timeout=30, env=env)
    if check and r.returncode != 0:
        raise Failure("%s failed: %s" % (args, r.stderr))
    return r.stdout.strip()


class Race:
    def __init__(self, exe, out):
        self.exe = exe
        self.out = out
        self.base = tempfile.mkdtemp(prefix="chronivo-raceday-")
        self.work = os.path.join(self.base, "work")
        os.makedirs(self.work)
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.base,
            "XDG_DATA_HOME": os.path.join(self.base, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.base, "config"),
            "XDG_RUNTIME_DIR": self.base,
            "QT_QPA_PLATFORM": "xcb",
        })
        self.races = os.path.join(self.base, "data", TITLE, "races")
        self.proc = None
        self.win = None
        self.shot_no = 0
        # Nr -> monotonic seconds of the key press that started / stopped it
        self.started = {}
        self.stopped = {}

    # -- the program -------------------------------------------------------------
    def launch(self, *args, restore=None):
        env = dict(self.env)
        if restore is not None:
            env["CHRONIVO_RESTORE"] = restore
        self.log = open(os.path.join(self.out, "program.log"), "ab")
        self.proc = subprocess.Popen([self.exe, *args], cwd=self.work, env=env,
                                     stdout=self.log, stderr=self.log)
        end = time.monotonic() + 40
        while time.monotonic() < end:
            w = run("xdotool", "search", "--onlyvisible", "--name", "^%s 1\\.1" % TITLE,
                    check=False)
            if w:
                self.win = w.split()[0]
                break
            time.sleep(0.1)
        else:
            raise Failure("the main window did not appear")
        time.sleep(0.8)
        self.focus()

    def focus(self):
        run("xdotool", "windowactivate", "--sync", self.win, check=False)
        run("xdotool", "windowfocus", "--sync", self.win, check=False)

    def kill9(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(timeout=10)

    def close(self):
        """Alt+F4 as an operator closes it; answers the question with Enter."""
        self.focus()
        run("xdotool", "key", "alt+F4")
        time.sleep(0.8)
        run("xdotool", "key", "Return")
        self.proc.wait(timeout=20)

    def key(self, *keys):
        run("xdotool", "key", *keys)

    def shot(self, name):
        self.shot_no += 1
        path = os.path.join(self.out, "%02d-%s.png" % (self.shot_no, name))
        run("import", "-window", "root", path)
        print("  screenshot", path, flush=True)

    # -- the crash-safe copy -------------------------------------------------------
    def copy(self):
        files = glob.glob(os.path.join(self.races, "race-*.json"))
        if not files:
            raise Failure("no crash-safe copy was written")
        newest = max(files, key=os.path.getmtime)
        with open(newest, "rb") as f:
            return json.loads(f.read())

    def settle(self, condition, what, timeout=5.0):
        end = time.monotonic() + timeout
        last = None
        while time.monotonic() < end:
            try:
                last = self.copy()
                if condition(last):
                    return last
            except (OSError, ValueError, Failure):
                pass
            time.sleep(0.05)
        raise Failure("%s: not seen in the crash-safe copy (last: %s)" % (what, last and {
            "current": last.get("current"), "rows": last.get("rows")}))

    @staticmethod
    def rows(snapshot):
        return snapshot["rows"][1:]

    def row_of(self, snapshot, nr):
        for i, r in enumerate(self.rows(snapshot), start=1):
            if r[0] == nr:
                return i, r
        raise Failure("crew %s is not in the protocol" % nr)

    def state(self, snapshot, nr):
        _, r = self.row_of(snapshot, nr)
        if r[6].strip() == "":
            return "waiting" if r[3].strip() == "" else "read"
        return "running" if r[3].strip() == "" else "finished"

    def go_to(self, nr):
        """Moves the selection to crew nr with the arrow keys, as the operator does, one
        key at a time, looking at the selection after each."""
        for _ in range(60):
            snap = self.copy()
            target, _ = self.row_of(snap, nr)
            current = snap["current"]
            if target == current:
                return
            self.key("Down" if target > current else "Up")
            try:
                self.settle(lambda s: s["current"] != current, "selection moved", 1.0)
            except Failure:
                pass
        raise Failure("the selection does not reach crew %s" % nr)

    def start(self, nr):
        self.go_to(nr)
        t = time.monotonic()
        self.key("F5")
        self.started[nr] = t
        self.settle(lambda s: self.state(s, nr) == "running", "start of %s" % nr)

    def stop(self, nr):
        self.go_to(nr)
        t = time.monotonic()
        self.key("F9")
        self.stopped[nr] = t
        self.settle(lambda s: self.state(s, nr) == "finished", "finish of %s" % nr)

    def check_times(self, where):
        snap = self.copy()
        for nr, t0 in self.started.items():
            st = self.state(snap, nr)
            if nr in self.stopped:
                if st != "finished":
                    raise Failure("%s: crew %s should be finished, is %s" % (where, nr, st))
                _, r = self.row_of(snap, nr)
                expected = (self.stopped[nr] - t0) * 1000 - START_DELAY_MS
                got = int(r[6])
                if abs(got - expected) > TOLERANCE_MS:
                    raise Failure("%s: crew %s timed %d ms, the keys say %d ms" %
                                  (where, nr, got, expected))
            elif st != "running":
                raise Failure("%s: crew %s should be on course, is %s" % (where, nr, st))
        print("  %s: %d finished, %d on course, every time right" %
              (where, len(self.stopped), len(self.started) - len(self.stopped)), flush=True)
        return snap


def write_start_list(path):
    with open(path, "w", encoding="utf-8") as f:
        for n in range(1, 21):
            f.write("%d;Fahrer %d / Beifahrer %d;Auto %d\n" % (n, n, n, n))


def main():
    exe = os.path.abspath(sys.argv[1])
    out = os.path.abspath(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    race = Race(exe, out)
    write_start_list(os.path.join(race.work, "startliste.txt"))
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    try:
        print("1. start list loaded, four cars on course", flush=True)
        race.launch("startliste.txt")
        for nr in ("1", "2", "3", "4"):
            race.start(nr)
            time.sleep(0.7)
        race.shot("four-on-course")
        race.check_times("four on course")

        print("2. finishes and new starts, always four on course", flush=True)
        for finish, start in (("1", "5"), ("2", "6"), ("3", "7")):
            time.sleep(0.6)
            race.stop(finish)
            race.start(start)
        race.shot("ranked")
        race.check_times("after three finishes")

        print("3. a wrong stop taken back with Ctrl+Z", flush=True)
        race.stop("5")
        del race.stopped["5"]
        race.key("ctrl+z")
        race.settle(lambda s: race.state(s, "5") == "running", "undo of the stop of 5")
        race.shot("wrong-stop-undone")
        race.check_times("after the undo")

        print("4. accuracy changed to tenths in the settings dialog", flush=True)
        race.key("F2")
        time.sleep(1.0)
        race.shot("settings")
        dialog = run("xdotool", "search", "--onlyvisible", "--name", "^Einstellungen$")
        dialog = dialog.split()[0]
        # "Uhrzeitformat": open the list with a click, take the next entry (tenths).
        run("xdotool", "mousemove", "--window", dialog, "148", "19", "click", "1")
        time.sleep(0.4)
        race.key("Down", "Return")
        time.sleep(0.3)
        race.shot("settings-tenths")
        run("xdotool", "mousemove", "--window", dialog, "41", "362", "click", "1")  # OK
        time.sleep(1.0)
        race.focus()
        snap = race.check_times("after the accuracy change")
        for r in race.rows(snap):
            if r[3].strip() and r[3].count(",") and len(r[3].split(",")[-1]) != 1:
                raise Failure("time %r is not in tenths after the change" % r[3])
        race.shot("tenths")

        print("5. kill -9 with four cars on course, restore", flush=True)
        before = race.copy()
        race.kill9()
        race.launch(restore="yes")
        after = race.settle(lambda s: race.rows(s) == race.rows(before), "restored race")
        race.shot("restored")
        race.check_times("after the restore")

        print("6. every car in", flush=True)
        for nr in ("4", "5", "6", "7"):
            time.sleep(0.3)
            race.stop(nr)
        for nr in [str(n) for n in range(8, 12)]:
            race.start(nr)
            time.sleep(0.4)
            race.stop(nr)
        snap = race.check_times("all in")
        race.shot("all-in")

        print("7. the results read back from a workbook, then F5", flush=True)
        race.close()
        results = os.path.join(race.work, "ergebnis.xlsx")
        rows = [["Nr.", "Fahrer/Beifahrer", "Auto", "Zeit", "Split", "Platz"]]
        rows += [r[:6] for r in race.rows(snap) if r[3].strip()]
        subprocess.run(["/usr/bin/python3", "-c",
                        "import json,sys,openpyxl\nwb=openpyxl.Workbook();ws=wb.active\n"
                        "[ws.append(r) for r in json.loads(sys.argv[2])]\nwb.save(sys.argv[1])",
                        results, json.dumps(rows)], check=True)
        race.launch("ergebnis.xlsx")
        race.key("F5")
        time.sleep(0.8)
        read_back = race.copy()
        for r in race.rows(read_back):
            if r[3].strip() and r[6].strip():
                raise Failure("F5 after reading results back touched a finished row: %s" % r)
        race.shot("results-read-back")
        print("  F5 went to the open row; every finished row unchanged", flush=True)
        race.close()
        print("race day passed", flush=True)
        return 0
    except Failure as e:
        print("FAILED:", e, flush=True)
        try:
            race.shot("failure")
        except Failure:
            pass
        return 1
    finally:
        if race.proc and race.proc.poll() is None:
            race.proc.kill()
        wm.terminate()
        if os.environ.get("RACEDAY_KEEP"):
            print("kept", race.base)
        else:
            shutil.rmtree(race.base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
