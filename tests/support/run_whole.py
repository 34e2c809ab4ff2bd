#!/usr/bin/env python3
"""Runs one GoogleTest binary whole from a fresh empty folder and fails when it fails or leaves
anything in that folder.

    run_whole.py --folder DIR --seed N [--gtest-filter PATTERN] -- COMMAND...

Seed 0 runs the tests in their written order; any other seed shuffles them with that seed. The
folder is emptied first and removed again when the run passes.
"""
import argparse
import os
import shutil
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--gtest-filter")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command to run")
    if args.seed:
        command += ["--gtest_shuffle", "--gtest_random_seed=%d" % args.seed]
    if args.gtest_filter:
        command += ["--gtest_filter=" + args.gtest_filter]

    shutil.rmtree(args.folder, ignore_errors=True)
    os.makedirs(args.folder)
    result = subprocess.run(command, cwd=args.folder)
    left = sorted(os.listdir(args.folder))
    if left:
        print("run_whole: the run left files in %s: %s" % (args.folder, ", ".join(left)))
        return 1
    if result.returncode != 0:
        print("run_whole: exit code %d from %s" % (result.returncode, " ".join(command)))
        return 1
    os.rmdir(args.folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
