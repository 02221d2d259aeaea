#!/usr/bin/python3
"""Kills the event file's writer with SIGKILL at random moments while it records times as
fast as the file takes them, several times over the same file. After every kill the file
must open again; at the end every change the writer had reported as committed must be in
the file, and the journal must be complete (no line missing, none twice) and in order.

Usage: event_file_kill_test.py EVENT_FILE_PROBE [KILLS]. KILL_SEED repeats a run,
KILL_KEEP keeps the file.
"""
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(probe, path):
    r = subprocess.run([probe, "check", path], capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        fail("the file does not open after a kill: " + r.stdout.strip())
    journal, entries, last = [], None, None
    for line in r.stdout.splitlines():
        parts = line.split(" ")
        if parts[0] == "journal":
            journal.append((int(parts[1]), parts[2]))
        elif parts[0] == "entries":
            entries = int(parts[1])
        elif parts[0] == "last":
            last = int(parts[1])
    return journal, entries, last


def run_until_killed(probe, path, rng):
    """Starts the writer, kills it at a random moment once it writes, and returns the
    numbers it reported as committed."""
    proc = subprocess.Popen([probe, "write", path], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    committed = []
    buffer = b""
    ready = False
    deadline = time.monotonic() + 30
    kill_at = None
    while True:
        now = time.monotonic()
        if now > deadline:
            proc.kill()
            fail("the writer did not get going")
        if kill_at is not None and now >= kill_at:
            break
        timeout = 0.05 if kill_at is None else max(0.0, min(0.05, kill_at - now))
        readable, _, _ = select.select([proc.stdout], [], [], timeout)
        if readable:
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                fail("the writer ended by itself: %s" % proc.stderr.read().decode())
            buffer += chunk
            *lines, buffer = buffer.split(b"\n")
            for line in lines:
                text = line.decode()
                if text.startswith("error"):
                    proc.kill()
                    fail("the writer reported: " + text)
                if text == "ready":
                    ready = True
                    kill_at = time.monotonic() + rng.uniform(0.02, 1.5)
                elif text.startswith("committed "):
                    committed.append(int(text.split(" ")[1]))
    proc.send_signal(signal.SIGKILL)
    rest, _ = proc.communicate(timeout=30)
    # What the writer printed before it died was reported as committed too.
    for line in (buffer + rest).split(b"\n"):
        text = line.decode()
        if text.startswith("committed "):
            committed.append(int(text.split(" ")[1]))
    if not ready:
        fail("the writer never got ready")
    return committed


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 64
    probe = sys.argv[1]
    kills = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    seed = int(os.environ.get("KILL_SEED", random.randrange(1 << 30)))
    rng = random.Random(seed)
    print("seed %d" % seed)
    folder = tempfile.mkdtemp(prefix="event-file-kill-")
    path = os.path.join(folder, "event.chev")
    reported = []
    for round_ in range(kills):
        committed = run_until_killed(probe, path, rng)
        if committed != sorted(committed) or len(set(committed)) != len(committed):
            fail("commits reported out of order in round %d" % round_)
        reported.extend(committed)
        journal, entries, last = check(probe, path)
        print("round %d: %d commits reported, %d journal lines" %
              (round_, len(committed), len(journal)))
        seqs = [seq for seq, _ in journal]
        missing = sorted(set(reported) - set(seqs))
        if missing:
            fail("committed but missing after round %d: %s" % (round_, missing[:20]))
        if seqs != list(range(1, len(seqs) + 1)):
            fail("journal numbers not complete and in order after round %d" % round_)
        values = [value for _, value in journal]
        if values != [str(n) for n in range(1, len(values) + 1)]:
            fail("journal lines not complete and in order after round %d" % round_)
        if entries != len(journal):
            fail("%d times but %d journal lines after round %d" % (entries, len(journal), round_))
        if last != (seqs[-1] if seqs else 0):
            fail("last change %s, last journal line %s" % (last, seqs[-1:]))
    if not reported:
        fail("no commit was reported at all")
    print("ok: %d commits reported over %d kills, all in the file" % (len(reported), kills))
    if os.environ.get("KILL_KEEP"):
        print("kept: " + folder)
    else:
        shutil.rmtree(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
