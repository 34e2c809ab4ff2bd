#!/usr/bin/env python3
"""Stands in for the BIOS module build script in the loader's tests.

Writes its arguments (one per line) to $FAKE_BUILD_ARGS, prints progress lines like the real
build, copies $FAKE_BUILD_MODULE to --out unless $FAKE_BUILD_WRITE is "0", and exits with
$FAKE_BUILD_EXIT (default 0).
"""

import os
import shutil
import sys


def main():
    args = sys.argv[1:]
    with open(os.environ["FAKE_BUILD_ARGS"], "w", encoding="utf-8") as f:
        f.write("\n".join(args) + "\n")
    out = args[args.index("--out") + 1]
    print("dump: reading the image", flush=True)
    print("  compile: bios_0.c", flush=True)
    print("a line of its own", flush=True)
    code = int(os.environ.get("FAKE_BUILD_EXIT", "0"))
    if code == 0 and os.environ.get("FAKE_BUILD_WRITE", "1") != "0":
        shutil.copyfile(os.environ["FAKE_BUILD_MODULE"], out)
        sys.stdout.write("PSX_BIOS_MODULE_PUBLISHED")
    return code


if __name__ == "__main__":
    sys.exit(main())
