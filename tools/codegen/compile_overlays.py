#!/usr/bin/env python3
"""The autocompile child: turns the overlay code the running program captured into native shards.

  compile_overlays.py [--captures DOC.json] [--gcc G++] [--runtime-include DIR] [--compiler gcc|tcc]
                      [--game-toml F] [--recompiler F] [--project-root DIR] [--out-dir DIR] [--cps]

Reads the capture document named by --captures (else PSX_OVERLAY_CAPTURES) and, for every window
that lists dispatch entries, builds one shard per segment plane that holds entries into
PSX_OVERLAY_SHARD_DIR (kseg0) or its seg-kuseg and seg-kseg1 subfolders. Each library is compiled
under a temporary name in TMPDIR; its manifest is renamed into place first, then the library, and
only then "PSX_SHARD_PUBLISHED <absolute path>" is printed. A shard whose library already exists is
skipped. The last line is "PSX_SHARD_RESULT ok=N failed=N skipped=N"; the exit code is 0 when
nothing failed, 1 when something did, 2 when there is no shard directory or no readable document.
The other options are those of the program's built compile command and are accepted as given.
"""

import argparse
import errno
import os
import shutil
import subprocess
import sys
import tempfile

# The child runs from the checkout (or the build's toolchain links to it): it leaves no bytecode there.
sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, HERE)

from codegen_analysis import AnalysisError  # noqa: E402
from codegen_capture import CaptureError, load_capture_document, translate, window_jobs  # noqa: E402
from codegen_shard_unit import ShardError  # noqa: E402

CHECKOUT = os.path.dirname(os.path.dirname(HERE))
# The flags every shard is built with (as the build's own shards): -z defs proves the library needs
# nothing of the program, -Bsymbolic binds its calls to its own functions.
CXX_FLAGS = ["-std=c++20", "-O2", "-fPIC", "-shared", "-fvisibility=hidden", "-fexceptions", "-funwind-tables",
             "-Wall", "-Wextra", "-Werror", "-Wl,-z,defs", "-Wl,-z,now", "-Wl,-Bsymbolic"]
# Compiler output kept in a failure's message.
COMPILER_LINES = 20
EXIT_FAILED = 1
EXIT_NO_INPUT = 2


class UsageError(Exception):
    pass


class CompileError(Exception):
    pass


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise UsageError(message)


def say(text):
    print(text, flush=True)


def complain(text):
    print(f"compile_overlays: {text}", file=sys.stderr, flush=True)


def result(ok, failed, skipped):
    say(f"PSX_SHARD_RESULT ok={ok} failed={failed} skipped={skipped}")


def parse(argv):
    ap = Parser(prog="compile_overlays.py", description=__doc__,
                formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--captures")
    ap.add_argument("--game-toml")
    ap.add_argument("--recompiler")
    ap.add_argument("--runtime-include")
    ap.add_argument("--project-root")
    ap.add_argument("--out-dir")
    ap.add_argument("--cps", action="store_true")
    ap.add_argument("--compiler", default="gcc", choices=("gcc", "tcc"))
    ap.add_argument("--gcc")
    ap.add_argument("--tcc")
    return ap.parse_args(argv)


def collect(windows):
    """(jobs, number of windows that could not be read)."""
    jobs, bad = [], 0
    for n, window in enumerate(windows):
        try:
            jobs += window_jobs(window, n)
        except CaptureError as e:
            complain(str(e))
            bad += 1
    return jobs, bad


def compile_library(cxx, include, source, work, stem):
    src = os.path.join(work, stem + ".cpp")
    with open(src, "w", encoding="utf-8") as f:
        f.write(source)
    lib = os.path.join(work, stem + ".so")
    proc = subprocess.run([cxx, *CXX_FLAGS, "-I", include, src, "-o", lib], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, errors="replace")
    if proc.returncode != 0:
        tail = "\n".join((proc.stderr or proc.stdout).splitlines()[-COMPILER_LINES:])
        raise CompileError(f"{cxx} exited with {proc.returncode}\n{tail}")
    return lib


def move_into(built, target):
    """Renames built to target; across file systems through a temporary name beside target."""
    try:
        os.replace(built, target)
    except OSError as e:
        if e.errno != errno.EXDEV:
            raise
        tmp = os.path.join(os.path.dirname(target), f".{os.path.basename(target)}.tmp")
        shutil.copy2(built, tmp)
        os.replace(tmp, target)


def publish(job, cxx, include, dest, library):
    source, manifest = translate(job, lambda text: complain(f"{job.describe()}: {text}"))
    os.makedirs(dest, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="fenwarp-shard-") as work:
        built = compile_library(cxx, include, source, work, job.stem)
        ranges = os.path.join(dest, job.stem + ".ranges")
        tmp = os.path.join(dest, f".{job.stem}.ranges.tmp")
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(manifest)
        os.replace(tmp, ranges)
        try:
            move_into(built, library)
        except OSError:
            os.unlink(ranges)
            raise


def main(argv):
    try:
        args = parse(argv)
    except UsageError as e:
        complain(str(e))
        result(0, 0, 0)
        return EXIT_NO_INPUT
    shard_dir = os.environ.get("PSX_OVERLAY_SHARD_DIR", "")
    captures = args.captures or os.environ.get("PSX_OVERLAY_CAPTURES", "")
    try:
        if not shard_dir:
            raise CaptureError("PSX_OVERLAY_SHARD_DIR is not set: no shard directory to build into")
        if not captures:
            raise CaptureError("no capture document (--captures or PSX_OVERLAY_CAPTURES)")
        windows = load_capture_document(captures)
    except (CaptureError, OSError) as e:
        complain(str(e))
        result(0, 0, 0)
        return EXIT_NO_INPUT
    jobs, failed = collect(windows)
    if args.compiler == "tcc":
        complain("the tcc tier is not supported: the generator writes C++, which tcc does not compile")
        result(0, failed + len(jobs), 0)
        return EXIT_FAILED
    cxx = args.gcc or shutil.which("g++")
    include = args.runtime_include or os.path.join(CHECKOUT, "runtime", "include")
    ok = skipped = 0
    for job in jobs:
        dest = os.path.join(shard_dir, job.subdir) if job.subdir else shard_dir
        library = os.path.abspath(os.path.join(dest, job.stem + ".so"))
        if os.path.exists(library):
            skipped += 1
            continue
        try:
            if not cxx:
                raise CompileError("no C++ compiler: give --gcc or put g++ on PATH")
            publish(job, cxx, include, dest, library)
        except (AnalysisError, ShardError, CompileError, OSError) as e:
            complain(f"{job.describe()}: {e}")
            failed += 1
            continue
        ok += 1
        say(f"PSX_SHARD_PUBLISHED {library}")
    result(ok, failed, skipped)
    return EXIT_FAILED if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
