#!/usr/bin/env python3
"""The autocompile child: turns the overlay code the running program captured into native shards.

  compile_overlays.py [--captures DOC.json] [--gcc G++] [--runtime-include DIR] [--compiler gcc|tcc]
                      [--game-toml F] [--recompiler F] [--project-root DIR] [--out-dir DIR] [--cps]

Reads the capture document named by --captures (else PSX_OVERLAY_CAPTURES) and, for every window
that lists dispatch entries, builds one shard per segment plane that holds entries into
PSX_OVERLAY_SHARD_DIR (kseg0) or its seg-kuseg and seg-kseg1 subfolders. The recompiler
(--recompiler) translates each window; each library is compiled under a temporary name in TMPDIR;
its manifest is renamed into place first, then the library, and only then
"PSX_SHARD_PUBLISHED <absolute path>" is printed. A shard whose library already exists is skipped.
The last line is "PSX_SHARD_RESULT ok=N failed=N skipped=N"; the exit code is 0 when nothing
failed, 1 when something did, 2 when there is no shard directory, no readable document, or a shard
directory that is not the --compiler tier's folder of the --game-toml game under --out-dir.

--project-root names the toolchain folder: the recompiler (fenwarp-game) and the shard headers
(include) are taken from it unless --recompiler or --runtime-include name others; without it they
are this checkout's. --cps is handed to the recompiler. The "gcc" tier compiles C++ with g++
(--gcc, else g++ on PATH), the "tcc" tier C with tcc (--tcc, else the toolchain's tcc/tcc, else
tcc on PATH).
"""

import argparse
import errno
import tomllib
import os
import shutil
import subprocess
import sys
import tempfile

# The child runs from the program's toolchain folder (or the checkout): it leaves no bytecode there.
sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, HERE)

from codegen_analysis import AnalysisError  # noqa: E402
from codegen_capture import CaptureError, parse_capture_document, window_jobs  # noqa: E402
from codegen_shard_unit import SOURCE_SUFFIX  # noqa: E402

CHECKOUT = os.path.dirname(os.path.dirname(HERE))
# The flags every shard is built with (as the build's own shards): -z defs proves the library needs
# nothing of the program, -Bsymbolic binds its calls to its own functions.
CXX_FLAGS = ["-std=c++20", "-O2", "-fPIC", "-shared", "-fvisibility=hidden", "-fexceptions", "-funwind-tables",
             "-Wall", "-Wextra", "-Werror", "-Wl,-z,defs", "-Wl,-z,now", "-Wl,-Bsymbolic"]
# The "tcc" tier: tcc compiles C only, so the recompiler writes the shard in C.
TCC_FLAGS = ["-shared", "-Wall", "-Werror"]
# The program names a game's cache folder by at most this many characters of its id.
GAME_FOLDER_KEPT = 63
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


def game_id(game_toml):
    """The id of the game configuration's [game] (or [program]) table; "" when it names none, as
    the program then keeps its shards under an empty game folder."""
    try:
        with open(game_toml, "rb") as f:
            doc = tomllib.load(f)
    except (OSError, tomllib.TOMLDecodeError) as e:
        raise CaptureError(f"cannot read the game configuration {game_toml}: {e}") from None
    table = doc.get("game", doc.get("program", {}))
    value = table.get("id", "") if isinstance(table, dict) else ""
    return value[:GAME_FOLDER_KEPT] if isinstance(value, str) else ""


def check_shard_dir(shard_dir, args):
    """The program reads the shards of one tier of one game below its cache root: a shard directory
    elsewhere would hold libraries it never loads."""
    if not args.out_dir:
        return
    game = game_id(args.game_toml) if args.game_toml else None
    tier = os.path.realpath(os.path.join(args.out_dir, game or "", args.compiler))
    inside = os.path.realpath(shard_dir).startswith(tier + os.sep)
    if game is None:
        # Without the configuration any game folder will do.
        parts = os.path.relpath(os.path.realpath(shard_dir), os.path.realpath(args.out_dir)).split(os.sep)
        inside = len(parts) >= 4 and parts[0] != os.pardir and parts[1] == args.compiler
    if not inside:
        raise CaptureError(f"the shard directory {shard_dir} is not the {args.compiler} tier's folder of "
                           f"{game or 'the game'} under {args.out_dir}")


def recompiler_command(path):
    """A Python script runs under this interpreter (without bytecode); anything else as it is."""
    try:
        with open(path, "rb") as f:
            first = f.readline()
    except OSError as e:
        raise CompileError(f"recompiler {path}: {e.strerror}") from None
    if path.endswith(".py") or (first.startswith(b"#!") and b"python" in first):
        return [sys.executable, "-B", path]
    return [path]


def tail_of(proc):
    return "\n".join((proc.stderr or proc.stdout).splitlines()[-COMPILER_LINES:])


def translate_window(tools, captures, index, work):
    """Runs the recompiler on one window into work; its messages go on to standard error. What a
    shard it wrote no source of fails with ("" when it succeeded)."""
    cmd = [*recompiler_command(tools.recompiler), "shard", "--captures", captures, "--window", str(index), "--out-dir", work,
           "--language", tools.language]
    if tools.cps:
        cmd.append("--cps")
    proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace")
    for line in proc.stderr.splitlines():
        complain(f"window {index}: {line}")
    return f" (it exited with {proc.returncode})" if proc.returncode != 0 else ""


def compile_library(tools, src, work, stem):
    lib = os.path.join(work, stem + ".so")
    proc = subprocess.run([tools.compiler, *tools.flags, "-I", tools.include, src, "-o", lib],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace")
    if proc.returncode != 0:
        raise CompileError(f"{tools.compiler} exited with {proc.returncode}\n{tail_of(proc)}")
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


def publish(job, tools, translated, dest, library, why):
    """Compiles the job's translated source (in the folder translated) and publishes the library."""
    base = os.path.join(translated, job.subdir, job.stem)
    if not os.path.exists(base + ".ranges"):
        raise CompileError(f"the recompiler wrote no shard of it{why}")
    os.makedirs(dest, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="fenwarp-shard-") as work:
        built = compile_library(tools, base + SOURCE_SUFFIX[tools.language], work, job.stem)
        ranges = os.path.join(dest, job.stem + ".ranges")
        tmp = os.path.join(dest, f".{job.stem}.ranges.tmp")
        shutil.copyfile(base + ".ranges", tmp)
        os.replace(tmp, ranges)
        try:
            move_into(built, library)
        except OSError:
            os.unlink(ranges)
            raise


class Tools:
    """The recompiler, the compiler and the shard headers of one run."""

    def __init__(self, args):
        root = args.project_root
        self.include = args.runtime_include or (os.path.join(root, "include") if root else
                                                os.path.join(CHECKOUT, "runtime", "include"))
        self.recompiler = args.recompiler or (os.path.join(root, "fenwarp-game") if root else
                                              os.path.join(HERE, "fenwarp_codegen.py"))
        self.cps = args.cps
        if args.compiler == "tcc":
            bundled = os.path.join(root, "tcc", "tcc") if root else ""
            self.compiler = args.tcc or (bundled if os.path.exists(bundled) else shutil.which("tcc"))
            self.flags, self.language = TCC_FLAGS, "c"
            self.missing = "no tcc: give --tcc or put tcc on PATH"
        else:
            self.compiler = args.gcc or shutil.which("g++")
            self.flags, self.language = CXX_FLAGS, "c++"
            self.missing = "no C++ compiler: give --gcc or put g++ on PATH"


def build_window(index, jobs, tools, captures):
    """(ok, failed) of one window's shards that are not built yet."""
    ok = failed = 0
    with tempfile.TemporaryDirectory(prefix="fenwarp-window-") as translated:
        try:
            if not tools.compiler:
                raise CompileError(tools.missing)
            why = translate_window(tools, captures, index, translated)
        except (CompileError, OSError) as e:
            for job, _library in jobs:
                complain(f"{job.describe()}: {e}")
            return 0, len(jobs)
        for job, library in jobs:
            dest = os.path.dirname(library)
            try:
                publish(job, tools, translated, dest, library, why)
            except (CompileError, OSError) as e:
                complain(f"{job.describe()}: {e}")
                failed += 1
                continue
            ok += 1
            say(f"PSX_SHARD_PUBLISHED {library}")
    return ok, failed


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
        check_shard_dir(shard_dir, args)
        if not captures:
            raise CaptureError("no capture document (--captures or PSX_OVERLAY_CAPTURES)")
        with open(captures, "rb") as f:
            raw = f.read()
        windows = parse_capture_document(raw, captures)
    except (CaptureError, OSError) as e:
        complain(str(e))
        result(0, 0, 0)
        return EXIT_NO_INPUT
    with tempfile.TemporaryDirectory(prefix="fenwarp-captures-") as held:
        # The program goes on rewriting its document during the run: the recompiler reads the
        # bytes the jobs were listed from, so a window index names the same window for both.
        listed = os.path.join(held, os.path.basename(captures))
        with open(listed, "wb") as f:
            f.write(raw)
        return build_listed(args, shard_dir, windows, listed)


def build_listed(args, shard_dir, windows, captures):
    """Builds the shards of windows (read from the document at captures) not built yet; the exit
    code."""
    jobs, failed = collect(windows)
    tools = Tools(args)
    ok = skipped = 0
    missing = {}  # window index -> [(job, library path)]
    for job in jobs:
        dest = os.path.join(shard_dir, job.subdir) if job.subdir else shard_dir
        library = os.path.abspath(os.path.join(dest, job.stem + ".so"))
        if os.path.exists(library):
            skipped += 1
        else:
            missing.setdefault(job.window, []).append((job, library))
    for index, pending in missing.items():
        built, bad = build_window(index, pending, tools, captures)
        ok += built
        failed += bad
    result(ok, failed, skipped)
    return EXIT_FAILED if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
