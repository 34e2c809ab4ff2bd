"""Soft checks shared by the overlay drivers: every failed check is reported and counted, and a
case runs in a fresh temporary folder that is removed afterwards."""

import shutil
import sys
import tempfile

FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print(f"FAIL: {what}", file=sys.stderr)


def run_in_temp(name, prefix, call):
    """Runs call(folder) in a fresh temporary folder; the exit code (1 when a check failed)."""
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        call(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if FAILURES:
        print(f"{len(FAILURES)} check(s) failed", file=sys.stderr)
        return 1
    print(f"{name}: ok")
    return 0
