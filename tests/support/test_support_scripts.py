#!/usr/bin/env python3
"""Tests of the test infrastructure's scripts: the whole-binary runner, the link-graph check, the
.bss bound and the private X display."""
import os
import signal
import struct
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_bss_size  # noqa: E402
import check_link_graph  # noqa: E402

RUNNER = os.path.join(HERE, "run_whole.py")
XVFB_RUN = os.path.join(HERE, "bin", "xvfb-run")

# A stand-in test binary: prints its arguments, then does what FAKE_DO says.
FAKE_BINARY = textwrap.dedent("""\
    import os, sys
    print(" ".join(sys.argv[1:]))
    do = os.environ.get("FAKE_DO", "")
    if do == "write":
        open("left.txt", "w").close()
    sys.exit(3 if do == "fail" else 0)
    """)


class RunWhole(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="fenwarp-run-whole-")
        self.fake = os.path.join(self.tmp.name, "fake.py")
        with open(self.fake, "w", encoding="utf-8") as f:
            f.write(FAKE_BINARY)
        self.folder = os.path.join(self.tmp.name, "work")

    def tearDown(self):
        self.tmp.cleanup()

    def run_whole(self, do="", seed=0, extra=()):
        command = [sys.executable, "-B", RUNNER, "--folder", self.folder, "--seed", str(seed),
                   *extra, "--", "env", "FAKE_DO=" + do, sys.executable, self.fake]
        return subprocess.run(command, capture_output=True, text=True, cwd=self.tmp.name)

    def test_verdicts(self):
        cases = [
            # (what the binary does, exit code, folder kept, words in the output)
            ("", 0, False, []),
            ("fail", 1, True, ["exit code 3"]),
            ("write", 1, True, ["left files", "left.txt"]),
        ]
        for do, code, kept, words in cases:
            with self.subTest(do=do):
                result = self.run_whole(do)
                self.assertEqual(result.returncode, code, result.stdout)
                self.assertEqual(os.path.isdir(self.folder), kept)
                for word in words:
                    self.assertIn(word, result.stdout)

    def test_the_folder_starts_empty(self):
        os.makedirs(self.folder)
        open(os.path.join(self.folder, "stale.txt"), "w").close()
        self.assertEqual(self.run_whole().returncode, 0)

    def test_arguments_by_seed_and_filter(self):
        cases = [
            (0, (), ""),
            (2, (), "--gtest_shuffle --gtest_random_seed=2"),
            (0, ("--gtest-filter", "A.*"), "--gtest_filter=A.*"),
        ]
        for seed, extra, args in cases:
            with self.subTest(seed=seed, extra=extra):
                result = self.run_whole(seed=seed, extra=extra)
                self.assertEqual(result.stdout.splitlines()[0].strip(), args)


class LinkGraph(unittest.TestCase):
    def read(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".md", delete=False) as f:
            f.write(text)
        try:
            return check_link_graph.read_allowed(f.name)
        finally:
            os.unlink(f.name)

    def test_reads_only_the_library_tables(self):
        header = check_link_graph.TABLE_HEADER + "\n|---|---|---|---|\n"
        text = ("| `x` | x/ | `a` | a table of another kind |\n\n" + header +
                "| `a` | `a/` | `b` `c` | the first, with `code` in its text |\n"
                "| `b` | `b/`, `c/` | — | links nothing |\n\nprose `c` -> `a`\n\n" + header +
                "| `c` | `c/` | `b` | a second table |\n")
        self.assertEqual(self.read(text), {"a": {"b", "c"}, "b": set(), "c": {"b"}})

    def test_rejects_a_library_twice_and_a_row_without_a_name(self):
        header = check_link_graph.TABLE_HEADER + "\n|---|---|---|---|\n"
        for label, rows, message in [
            ("twice", "| `a` | a/ | — | one |\n| `a` | a/ | `b` | two |\n", "a is listed twice"),
            ("no name", "| a | a/ | — | one |\n", "expected"),
        ]:
            with self.subTest(label), self.assertRaisesRegex(SystemExit, message):
                self.read(header + rows)

    def test_verdicts(self):
        libraries = {"a", "b", "c"}
        allowed = {"a": {"b"}, "b": {"c"}, "c": {"a"}}
        cases = [
            ("listed chain", allowed, {("a", "b"), ("b", "c")}, []),
            ("outside edges ignored", allowed, {("a", "b"), ("a", "SDL2"), ("x", "a")}, []),
            ("unlisted link", allowed, {("a", "c")}, ["link a -> c is not listed"]),
            ("unlisted library", {"a": set(), "b": set()}, set(),
             ["runtime library c is not listed"]),
            ("cycle", allowed, {("a", "b"), ("b", "c"), ("c", "a")},
             ["link cycle: a -> b -> c -> a"]),
            ("self link", {**allowed, "a": {"a"}}, {("a", "a")}, ["link cycle: a -> a"]),
        ]
        for label, allowed_links, edges, expected in cases:
            with self.subTest(label):
                problems = check_link_graph.check(libraries, allowed_links, edges, "README")
                self.assertEqual(len(problems), len(expected), problems)
                for problem, start in zip(problems, expected):
                    self.assertTrue(problem.startswith(start), problem)


def write_elf(path, sections):
    """A 64-bit little-endian ELF file holding only a section table: `sections` is a list of
    (name, size); a string table section follows them."""
    names = b"\0" + b"".join(name.encode() + b"\0" for name, _ in sections) + b".shstrtab\0"
    header_size, entry_size = 64, 64
    names_at = header_size
    table_at = names_at + len(names)
    headers = [b"\0" * entry_size]  # the null section
    offset = 1
    for name, size in sections:
        headers.append(struct.pack("<IIQQQQIIQQ", offset, 8, 3, 0, 0, size, 0, 0, 1, 0))
        offset += len(name) + 1
    headers.append(struct.pack("<IIQQQQIIQQ", offset, 3, 0, 0, names_at, len(names), 0, 0, 1, 0))
    elf = bytearray(header_size)
    elf[0:6] = b"\x7fELF\x02\x01"
    struct.pack_into("<Q", elf, 0x28, table_at)
    struct.pack_into("<HHH", elf, 0x3A, entry_size, len(headers), len(headers) - 1)
    with open(path, "wb") as f:
        f.write(bytes(elf) + names + b"".join(headers))


class BssSize(unittest.TestCase):
    def test_verdicts(self):
        mib = check_bss_size.MIB
        cases = [
            ("well within", [(".text", 5 * mib), (".bss", mib)], True),
            ("exactly the bound", [(".bss", 32 * mib)], True),
            ("one byte above", [(".data", 1), (".bss", 32 * mib + 1)], False),
            ("no .bss", [(".text", 1)], False),
        ]
        with tempfile.TemporaryDirectory(prefix="fenwarp-bss-") as folder:
            path = os.path.join(folder, "program")
            for label, sections, expected in cases:
                with self.subTest(label):
                    write_elf(path, sections)
                    passed, message = check_bss_size.check(path, 32)
                    self.assertEqual(passed, expected, message)
            with open(path, "wb") as f:
                f.write(b"#!/bin/sh\n")
            with self.assertRaises(ValueError):
                check_bss_size.check(path, 32)


# Sets a property on the root window and exits, then reads it back from a second client: the
# display must still be the same server state after its only client left.
DISPLAY_KEEPS = textwrap.dedent("""\
    xprop -root -f FENWARP_KEPT 8s -set FENWARP_KEPT kept
    xprop -root FENWARP_KEPT
    """)


class XvfbRun(unittest.TestCase):
    def test_display_outlives_its_last_client(self):
        # A server that resets whenever its last client leaves drops the windows of a program
        # that connects in that moment (a test that stops one launcher and starts the next).
        result = subprocess.run([sys.executable, "-B", XVFB_RUN, "-a", "sh", "-c", DISPLAY_KEEPS],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('"kept"', result.stdout)

    def test_nothing_stays_behind_when_the_wrapper_is_killed(self):
        # Tests kill a hung program's wrapper outright; its folder (the cookie) and its server
        # must go all the same. Each case: how the wrapper ends.
        for case in ("orderly end", "wrapper killed", "wrapper's group killed"):
            with self.subTest(case), tempfile.TemporaryDirectory(prefix="fenwarp-xvfb-") as tmp:
                script = "echo $DISPLAY; " + ("true" if case == "orderly end" else "exec sleep 600")
                proc = subprocess.Popen([sys.executable, "-B", XVFB_RUN, "-a", "sh", "-c", script],
                                        env=dict(os.environ, TMPDIR=tmp), stdout=subprocess.PIPE,
                                        text=True, start_new_session=True)
                display = proc.stdout.readline().strip()
                self.assertTrue(display.startswith(":"), display)
                if case == "wrapper killed":
                    proc.kill()
                elif case == "wrapper's group killed":
                    os.killpg(proc.pid, signal.SIGKILL)
                proc.wait(timeout=60)
                proc.stdout.close()
                if case != "orderly end":
                    os.killpg(proc.pid, signal.SIGKILL)  # the command the wrapper left
                self.assertTrue(wait_until(lambda: not os.listdir(tmp)), os.listdir(tmp))
                self.assertTrue(wait_until(lambda: not processes_naming(tmp)), tmp)


# Seconds a check waits for the keeper's clean-up, which a loaded machine may delay.
CLEAN_UP_SECONDS = 60


def wait_until(done):
    deadline = time.monotonic() + CLEAN_UP_SECONDS
    while not done():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def processes_naming(folder):
    """The processes whose command line names something in folder (the server names its cookie)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if folder.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


if __name__ == "__main__":
    unittest.main()
