#!/usr/bin/python3
"""Two real chronivo programs time a hill climb together: one is the start station, the
other the finish station, linked over a Mosquitto broker this test starts on a free
loopback port with its own configuration and persistence. The operator's keys are
typed into their windows: F5 at the start (several cars on course at once), F9 at the
finish (it stops the first car on course). The finish station is the test build whose
wall clock runs a known offset ahead.

Midway the broker is stopped; while it is away cars start and finish, so the finish
station holds finishes whose starts have not arrived, and it is killed with SIGKILL
and started again (the restore question answered "yes"); the start station is killed
too and started with its start list, the restore declined. Once the broker is back,
what was made meanwhile must arrive. Later the finish station is killed once more and
started with the start list, the restore declined, and times the rest.

Both programs must end with every car timed exactly once, as their live results'
JSON says, each time marked (the clocks are further apart than the tolerance) and
equal to the truth within 1 ms. The truth comes from the stations' own journals (each
impulse's wall time as stamped): the finish's stamp minus its start's, minus the known
shift. The offset each program measured shows in its times: the journals' difference
minus the program's time is what it took the offset to be.

Each program gets an Xvfb of its own (Xvfb and xdotool are needed). Both get the start
list on the command line, as the desktop passes a file along. Usage:
two_station_programs_test.py CHRONIVO CHRONIVO_SHIFTED_CLOCK. TWO_STATIONS_SEED repeats
a run, TWO_STATIONS_KEEP keeps its files.
"""
import json
import os
import random
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.request

TITLE = "chronivo"
CARS = 20
EVENT = "Bergrennen-Test"
SHIFT_MS = 137  # the finish station's wall clock runs this far ahead
MOSQUITTO = "/usr/sbin/mosquitto"
SKIP = 77


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def spawn(cmd, log_path, **kwargs):
    """A process in a session of its own, so that it goes with everything it started."""
    log = open(log_path, "ab")
    try:
        return subprocess.Popen(cmd, stdout=log, stderr=log, start_new_session=True, **kwargs)
    finally:
        log.close()


def end_process(proc, sig=signal.SIGTERM, timeout=10.0):
    if proc is None or proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, sig)
    except ProcessLookupError:
        return
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait(timeout=10)


def start_x_server(log_path):
    """An Xvfb of our own on a free, high display number, on the abstract socket too and
    without a reset when its last client (a killed program) goes."""
    pick = random.Random()
    for _ in range(30):
        number = pick.randint(400, 999)
        if os.path.exists("/tmp/.X%d-lock" % number):
            continue
        display = ":%d" % number
        server = spawn(["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                        "-listen", "local", "-noreset"], log_path)
        env = dict(os.environ, DISPLAY=display)
        end = time.monotonic() + 10
        while time.monotonic() < end and server.poll() is None:
            if subprocess.run(["xdotool", "getmouselocation"], env=env,
                              capture_output=True).returncode == 0:
                return server, display
            time.sleep(0.05)
        end_process(server, signal.SIGKILL)
    raise RuntimeError("no X server could be started")


class Broker:
    """Mosquitto on a free loopback port; a stop is orderly (it saves its sessions), and
    a start keeps port and folder."""

    def __init__(self, base):
        self.folder = os.path.join(base, "broker")
        data = os.path.join(self.folder, "data")
        os.makedirs(data)
        # Started by root, the broker goes on as its own user and must write there.
        os.chmod(self.folder, 0o711)
        os.chmod(data, 0o777)
        self.port = free_port()
        self.conf = os.path.join(self.folder, "mosquitto.conf")
        self.log = os.path.join(self.folder, "broker.log")
        with open(self.conf, "w") as f:
            f.write("listener %d 127.0.0.1\n" % self.port)
            f.write("allow_anonymous true\n")
            f.write("persistence true\n")
            f.write("persistence_location %s/\n" % data)
            f.write("set_tcp_nodelay true\n")
            f.write("log_dest stderr\n")
            f.write("log_type all\n")
        self.proc = None

    def start(self):
        self.proc = spawn([MOSQUITTO, "-c", self.conf], self.log)
        end = time.monotonic() + 10
        while time.monotonic() < end and self.proc.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.02)
        raise RuntimeError("the broker did not start (see %s)" % self.log)

    def stop(self):
        end_process(self.proc)
        self.proc = None

    def connected(self, client_hint):
        """How often a client whose id holds client_hint has connected."""
        with open(self.log, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        return sum(1 for line in text.splitlines()
                   if "New client connected" in line and client_hint in line)


class Station:
    """One chronivo with its own home, settings, working folder and X server."""

    def __init__(self, base, name, exe, role, station_id, broker_port, shift_ms=0):
        self.name, self.role, self.station_id = name, role, station_id
        self.base = os.path.join(base, name)
        self.work = os.path.join(self.base, "work")
        self.config = os.path.join(self.base, "config")
        os.makedirs(self.work)
        os.makedirs(os.path.join(self.config, "Software"))
        # It is the program's runtime folder as well, which must be private.
        os.chmod(self.base, 0o700)
        # The program's title is its file's name: both run as "chronivo".
        self.exe = os.path.join(self.base, TITLE)
        shutil.copy(exe, self.exe)
        self.web_port = free_port()
        self.x_server, self.display = start_x_server(os.path.join(self.base, "xvfb.log"))
        with open(os.path.join(self.config, "Software", TITLE + ".ini"), "w") as f:
            f.write("[Station]\n")
            f.write("Rolle=%s\n" % role)
            f.write("Veranstaltung=%s\n" % EVENT)
            f.write("Station=%s\n" % station_id)
            f.write("Broker=127.0.0.1\n")
            f.write("Port=%d\n" % broker_port)
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.base,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": os.path.join(self.base, "data"),
            "XDG_RUNTIME_DIR": self.base,
            "DISPLAY": self.display,
            "QT_QPA_PLATFORM": "xcb",
            "CHRONIVO_RESTORE": "no",
            "CHRONIVO_TEST_CLOCK_SHIFT_MS": str(shift_ms),
            "USER": "zeitnahme",
        })
        self.proc = None
        self.window = None
        self.runs = 0

    def journal_path(self):
        return os.path.join(self.config, "Software", TITLE + "-stationen.db")

    def start(self, args, restore="no"):
        self.runs += 1
        self.env["CHRONIVO_RESTORE"] = restore
        self.proc = spawn([self.exe, "--web-port", str(self.web_port), *args],
                          os.path.join(self.base, "run%d.log" % self.runs), cwd=self.work,
                          env=self.env)
        self.window = self.find("^%s 1\\.1" % TITLE, 40)
        if self.window is None:
            raise RuntimeError("%s: no window" % self.name)
        self.xdotool("windowfocus", "--sync", self.window)
        # Wait until the live results answer: the window has done its start-up.
        end = time.monotonic() + 20
        while self.results() is None:
            if time.monotonic() > end:
                raise RuntimeError("%s: the live results do not answer" % self.name)
            time.sleep(0.1)

    def kill(self):
        end_process(self.proc, signal.SIGKILL)

    def end(self):
        end_process(self.proc, signal.SIGTERM, 20)

    def xdotool(self, *args, check=True):
        r = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20,
                           env=self.env)
        if check and r.returncode != 0:
            raise RuntimeError("%s: xdotool %s failed: %s" % (self.name, args, r.stderr))
        return r.stdout.strip()

    def find(self, pattern, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            out = self.xdotool("search", "--onlyvisible", "--name", pattern, check=False)
            if out:
                return out.split()[0]
            time.sleep(0.05)
        return None

    def key(self, name):
        self.xdotool("windowfocus", "--sync", self.window)
        self.xdotool("key", name)

    def results(self):
        url = "http://127.0.0.1:%d/api/results.json" % self.web_port
        try:
            with urllib.request.urlopen(url, timeout=2) as r:
                return json.loads(r.read())
        except (OSError, ValueError):
            return None


def read_journal(path, scratch):
    """(station, seq, kind, wall_ms, nr) of every impulse in a station's journal, read
    from a copy of the file so that the file stays untouched."""
    os.makedirs(scratch, exist_ok=True)
    copy = os.path.join(scratch, os.path.basename(path))
    for suffix in ("", "-wal"):
        if os.path.exists(path + suffix):
            shutil.copy(path + suffix, copy + suffix)
    db = sqlite3.connect(copy)
    rows = db.execute("SELECT station, seq, kind, wall_ms, payload FROM station_impulses "
                      "WHERE event = ? ORDER BY station, seq", (EVENT,)).fetchall()
    db.close()
    out = []
    for station, seq, kind, wall, payload in rows:
        body = json.loads(bytes(payload).decode("utf-8"))
        out.append((station, seq, kind, wall, body.get("nr")))
    return out


def truth(start_journal, finish_journal, start_id, finish_id, errors):
    """Nr. -> the true run time in ms: the k-th finish the finish station stamped stopped
    the k-th car the start station started (no car overtakes another here)."""
    starts = [i for i in start_journal if i[0] == start_id]
    stops = [i for i in finish_journal if i[0] == finish_id]
    for label, own in (("start", starts), ("finish", stops)):
        if any(i[2] not in ("start", "stop") for i in own):
            errors.append("the %s station journaled something other than impulses: %s"
                          % (label, own))
        if [i[1] for i in own] != list(range(1, len(own) + 1)):
            errors.append("the %s station's sequence numbers have gaps: %s"
                          % (label, [i[1] for i in own]))
    nrs = [i[4] for i in starts]
    if sorted(nrs) != list(range(1, CARS + 1)):
        errors.append("the start station started %s, not each car once" % nrs)
    if len(stops) != CARS:
        errors.append("the finish station stamped %d finishes, not %d" % (len(stops), CARS))
    # Each station must also hold the other's impulses, exactly as they were stamped.
    for label, journal, other in (("start", start_journal, stops),
                                  ("finish", finish_journal, starts)):
        mine = {(i[0], i[1]): i for i in journal}
        for i in other:
            if mine.get((i[0], i[1])) != i:
                errors.append("the %s station's journal lacks or altered %s (has %s)"
                              % (label, i, mine.get((i[0], i[1]))))
    result = {}
    for start, stop in zip(starts, stops):
        if stop[3] - start[3] - SHIFT_MS <= 0:
            errors.append("finish %s before start %s" % (stop, start))
        result[start[4]] = (stop[3] - start[3] - SHIFT_MS, stop[3] - start[3])
    return result


def finished_times(results):
    """Nr. -> list of the times (ms) the live results give; the rows by Nr."""
    times = {}
    for row in results.get("ranked", []):
        times.setdefault(row["nr"], []).append(row.get("timeMs"))
    rows = {}
    for row in results.get("startList", []):
        rows[row["nr"]] = rows.get(row["nr"], 0) + 1
    return times, rows


def all_timed(results):
    if results is None:
        return False
    times, _ = finished_times(results)
    return (all(len(times.get(str(nr), [])) >= 1 and times[str(nr)][0] is not None
                for nr in range(1, CARS + 1)) and not results.get("onCourse"))


def on_course(results):
    return {int(row["nr"]) for row in results.get("onCourse", [])}


def known_cars(results):
    """The cars a station knows to have started: on course or timed."""
    return on_course(results) | {int(nr) for nr in finished_times(results)[0]}


def settle(station, condition, timeout, what, errors):
    """Waits until the station's live results meet the condition."""
    end = time.monotonic() + timeout
    results = None
    while time.monotonic() < end:
        results = station.results()
        if results is not None and condition(results):
            return
        time.sleep(0.1)
    errors.append("%s: %s did not arrive within %d s: on course %s, timed %s" % (
        station.name, what, timeout, results and sorted(on_course(results)),
        results and sorted(finished_times(results)[0])))


def schedule(rng):
    """When each car starts and finishes, in seconds from the first start: starts every
    0.9 s or so, each run about 2.5 s, so three cars are on course at once, and no car
    passes another."""
    starts, finishes = [], []
    t = 0.0
    for _ in range(CARS):
        starts.append(t)
        finish = t + 2.4 + rng.uniform(0.0, 0.3)
        if finishes:
            finish = max(finish, finishes[-1] + 0.6)
        finishes.append(finish)
        t += 0.85 + rng.uniform(0.0, 0.15)
    return starts, finishes


def check_station(label, results, expected, errors):
    """Every car once, with its true time within 1 ms; what the offset was taken to be."""
    if results is None:
        errors.append("%s: no live results" % label)
        return []
    times, rows = finished_times(results)
    implied = []
    for nr in range(1, CARS + 1):
        key = str(nr)
        if rows.get(key, 0) != 1:
            errors.append("%s: Nr. %d has %d rows" % (label, nr, rows.get(key, 0)))
        got = times.get(key, [])
        if len(got) != 1 or got[0] is None:
            errors.append("%s: Nr. %d has the times %s" % (label, nr, got))
            continue
        if nr not in expected:
            continue
        true_ms, raw_ms = expected[nr]
        if abs(got[0] - true_ms) > 1:
            errors.append("%s: Nr. %d timed %d ms, the truth is %d ms" % (label, nr, got[0],
                                                                         true_ms))
        implied.append(raw_ms - got[0])
    # The clocks are further apart than the tolerance (5 ms): every time crossed the
    # stations while they were, and its gap says so with a "*".
    unmarked = [row["nr"] for row in results.get("ranked", [])
                if not (row.get("gapLeader") or "").endswith("*")]
    if unmarked:
        errors.append("%s: times not marked although the clocks are %d ms apart: %s"
                      % (label, SHIFT_MS, unmarked))
    extra = sorted(set(times) - {str(nr) for nr in range(1, CARS + 1)})
    if extra:
        errors.append("%s: times for cars not on the list: %s" % (label, extra))
    if results.get("onCourse"):
        errors.append("%s: still on course: %s" % (label, results["onCourse"]))
    return implied


def main():
    if len(sys.argv) < 3:
        print("usage: two_station_programs_test.py CHRONIVO CHRONIVO_SHIFTED_CLOCK")
        return 2
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed" % tool)
            return SKIP
    if not os.access(MOSQUITTO, os.X_OK):
        print("SKIP: mosquitto is not installed")
        return SKIP
    plain_exe, shifted_exe = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    seed = int(os.environ.get("TWO_STATIONS_SEED", str(random.randrange(1 << 30))))
    rng = random.Random(seed)
    print("seed %d" % seed, flush=True)

    base = tempfile.mkdtemp(prefix="chronivo-two-stations-")
    os.chmod(base, 0o711)
    listing = os.path.join(base, "starter.txt")
    with open(listing, "wb") as f:
        for nr in range(1, CARS + 1):
            f.write(("%d\tFahrer %d\tAuto %d\r\n" % (nr, nr, nr)).encode())

    errors = []
    broker = None
    stations = []
    began = time.monotonic()

    def ended(signum, _frame):
        # Ended from outside (a time-out): the processes are ended on the way out.
        raise SystemExit("ended by signal %d" % signum)

    signal.signal(signal.SIGTERM, ended)
    signal.signal(signal.SIGINT, ended)
    try:
        broker = Broker(base)
        broker.start()
        start = Station(base, "start", plain_exe, "Start", "start-1", broker.port)
        stations.append(start)
        finish = Station(base, "ziel", shifted_exe, "Ziel", "ziel-1", broker.port, SHIFT_MS)
        stations.append(finish)
        start.start([listing])
        finish.start([listing])
        # Both linked before the first car goes; the clocks have a moment to be compared.
        end = time.monotonic() + 20
        while broker.connected("start-1") < 1 or broker.connected("ziel-1") < 1:
            if time.monotonic() > end:
                raise RuntimeError("the stations did not connect to the broker")
            time.sleep(0.1)
        time.sleep(2.0)

        starts, finishes = schedule(rng)
        # The broker goes after six starts and comes back a moment after the finish
        # station's first restart, so that cars start and finish while it is away: the
        # finish station holds finishes whose start has not arrived yet, and is killed
        # with them. The first time the operator takes up the race the crash left; the
        # second time he declines and starts with the start list again: the station's
        # journal alone must bring the race back.
        broker_stop_after = 6
        kills = {8: ("yes", []), 16: ("no", [listing])}
        # The start station is killed once too, while the broker is away, and started
        # with the start list again, the restore declined: its journal must bring back
        # which cars have started, so that F5 starts the next car and no car twice.
        start_kills = {12: ("no", [listing])}
        finish_down_s = 2.0
        si = fi = 0
        known = None  # while the broker is away: the starts made before it went
        restart = None
        t0 = time.monotonic()
        broker_back_at = None
        finish_back_at = None

        def wait_for(station, condition, what):
            """The race waits (its timetable moves on by as long)."""
            nonlocal t0
            waited = time.monotonic()
            settle(station, condition, 25, what, errors)
            t0 += time.monotonic() - waited

        while si < CARS or fi < CARS:
            now = time.monotonic() - t0
            due = []
            if si < CARS:
                due.append((starts[si], "start"))
            if fi < si and finish_back_at is None:
                due.append((finishes[fi], "finish"))
            if broker_back_at is not None:
                due.append((broker_back_at, "broker"))
            if finish_back_at is not None:
                due.append((finish_back_at, "restart"))
            when, what = min(due)
            if when > now:
                time.sleep(when - now)
            if what == "start":
                start.key("F5")
                si += 1
                if si in start_kills:
                    time.sleep(0.3)
                    start.kill()
                    print("start station killed after %d starts, %d finishes%s"
                          % (si, fi, ", the broker away" if known else ""), flush=True)
                    restarted = time.monotonic()
                    time.sleep(1.0)
                    start.start(start_kills[si][1], restore=start_kills[si][0])
                    print("start station back (restore %s)" % start_kills[si][0], flush=True)
                    t0 += time.monotonic() - restarted
                    wait_for(start, lambda r: known_cars(r) == set(range(1, si + 1)),
                             "the starts before the kill")
                if si == broker_stop_after:
                    broker.stop()
                    known = si
                    print("broker stopped after %d starts, %d finishes" % (si, fi), flush=True)
            elif what == "finish":
                finish.key("F9")
                fi += 1
                if fi in kills:
                    # Killed while cars are on course; the start goes on meanwhile.
                    time.sleep(0.3)
                    finish.kill()
                    print("finish station killed after %d starts, %d finishes%s"
                          % (si, fi, ", the broker away" if known else ""), flush=True)
                    finish_back_at = time.monotonic() - t0 + finish_down_s
                    restart = kills[fi]
            elif what == "broker":
                broker.start()
                known = None
                broker_back_at = None
                print("broker back", flush=True)
                # What was made meanwhile arrives now, not only at the end of the race.
                wait_for(finish, lambda r: known_cars(r) == set(range(1, si + 1)) and
                         len(finished_times(r)[0]) == fi,
                         "the starts made while the broker was away")
                wait_for(start, lambda r: len(finished_times(r)[0]) == fi,
                         "the finishes made while the broker was away")
            else:
                finish.start(restart[1], restore=restart[0])
                finish_back_at = None
                print("finish station back (restore %s)" % restart[0], flush=True)
                # Resumed from its journal: the cars it had timed keep their times, the
                # cars whose start it has are on course, and a finish held for a start
                # still away stays held.
                cars = known if known is not None else si
                wait_for(finish, lambda r: (on_course(r) == set(range(fi + 1, cars + 1)) and
                                            len(finished_times(r)[0]) == min(fi, cars)),
                         "the race resumed after the kill")
                if known is not None:
                    broker_back_at = time.monotonic() - t0 + 1.0
                # The rest of the finishes come after the restart, in their order.
                late = time.monotonic() - t0 + 0.8 - finishes[fi]
                if late > 0:
                    finishes[fi:] = [f + late for f in finishes[fi:]]

        # Every time arrives on both sides once the impulses have gone round.
        end = time.monotonic() + 60
        while not all(all_timed(s.results()) for s in stations):
            if time.monotonic() > end:
                break
            time.sleep(0.25)
        # A moment more, so that a late duplicate would show.
        time.sleep(1.0)
        final = {s.name: s.results() for s in stations}
        for name, results in final.items():
            with open(os.path.join(base, "results-%s.json" % name), "w") as f:
                json.dump(results, f, indent=1)
        for s in stations:
            s.end()
        broker.stop()

        scratch = os.path.join(base, "scratch")
        start_journal = read_journal(start.journal_path(), os.path.join(scratch, "start"))
        finish_journal = read_journal(finish.journal_path(), os.path.join(scratch, "ziel"))
        expected = truth(start_journal, finish_journal, "start-1", "ziel-1", errors)
        for s in stations:
            implied = check_station(s.name, final[s.name], expected, errors)
            if implied:
                print("%s: offset taken as %.1f .. %.1f ms (shifted by %d ms)"
                      % (s.name, min(implied), max(implied), SHIFT_MS), flush=True)
    except Exception as e:  # noqa: BLE001 - any failure on the way is the finding
        errors.append("%s: %s" % (type(e).__name__, e))
    finally:
        for s in stations:
            end_process(s.proc, signal.SIGKILL)
            end_process(s.x_server, signal.SIGKILL)
        if broker is not None:
            broker.stop()
        if os.environ.get("TWO_STATIONS_KEEP"):
            print("kept %s" % base)
        else:
            shutil.rmtree(base, ignore_errors=True)

    for e in errors:
        print("FAIL " + e, flush=True)
    print("seed %d: %d problems in %.0f s" % (seed, len(errors), time.monotonic() - began),
          flush=True)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
