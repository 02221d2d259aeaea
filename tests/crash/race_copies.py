"""Reads the program's crash copies: one event file (SQLite) per race in the data folder,
its whole grid as JSON under the key "race_grid". A copy is read from a private copy of
the file and its log, so the program's file is never touched; a copy taken while the
program checkpoints its log can be torn, and is taken again."""
import json
import os
import shutil
import sqlite3
import tempfile
import time

SUFFIX = ".chev"


def race_files(folder):
    if not os.path.isdir(folder):
        return set()
    return {n for n in os.listdir(folder) if n.startswith("race-") and n.endswith(SUFFIX)}


def read_race(path, tries=5):
    """The race's grid as the crash copy holds it: rows, current, raceStarted, ..."""
    last_error = None
    for _ in range(tries):
        with tempfile.TemporaryDirectory() as d:
            copy = os.path.join(d, "copy.sqlite")
            shutil.copyfile(path, copy)
            if os.path.exists(path + "-wal"):
                shutil.copyfile(path + "-wal", copy + "-wal")
            try:
                con = sqlite3.connect(copy)
                try:
                    row = con.execute("SELECT value FROM meta WHERE key = 'race_grid'").fetchone()
                finally:
                    con.close()
                if row is None:
                    raise ValueError("no race grid in %s" % path)
                return json.loads(row[0])
            except (sqlite3.DatabaseError, ValueError) as e:
                last_error = e
        time.sleep(0.02)
    raise ValueError("%s cannot be read: %s" % (path, last_error))
