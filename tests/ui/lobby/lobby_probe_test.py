#!/usr/bin/env python3
"""launcher-probe's netplay helper commands end to end.

ports: the UDP probe, free-port search and guest bind over fixed ports, held by sockets of this
script; skipped (exit 77) when another program on the machine holds a port it needs free.
files: the endpoint texts, the moderation file, the input-delay rule and the error ingest over
the scripted fake back end.
"""
import argparse
import contextlib
import os
import socket
import subprocess
import sys
import tempfile
import unittest

SKIPPED = 77
PROBE = ""


def probe(*args):
    run = subprocess.run([PROBE, *args], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        raise AssertionError(f"{args}: status {run.returncode}: {run.stderr}")
    return run.stdout.splitlines()


def hold(port):
    """A UDP socket on 0.0.0.0:port, or None when the port is taken."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind(("0.0.0.0", port))
    except OSError:
        s.close()
        return None
    return s


@contextlib.contextmanager
def held(ports):
    sockets = [hold(p) for p in ports]
    try:
        if any(s is None for s in sockets):
            raise AssertionError(f"a port of {ports[0]}..{ports[-1]} was taken meanwhile")
        yield
    finally:
        for s in sockets:
            if s:
                s.close()


class Ports(unittest.TestCase):
    def test_available(self):
        self.assertEqual(probe("udp-available", "7777"), ["1"])
        with held([7777]):
            self.assertEqual(probe("udp-available", "7777"), ["0"])
        for port in ("0", "65536"):
            self.assertEqual(probe("udp-available", port), ["0"])

    def test_find(self):
        self.assertEqual(probe("udp-find", "65530", "32"), ["65530"])
        with held([65530]):
            self.assertEqual(probe("udp-find", "65530", "32"), ["65531"])
        with held(range(65530, 65536)):
            self.assertEqual(probe("udp-find", "65530", "32"), ["-1"])
        self.assertEqual(probe("udp-find", "0", "0"), ["7777"])

    def test_guest(self):
        self.assertEqual(probe("udp-guest", "16"), ["0 0.0.0.0:7778"])
        with held([7778]):
            self.assertEqual(probe("udp-guest", "16"), ["0 0.0.0.0:7779"])
        with held(range(7778, 7810)):
            self.assertEqual(probe("udp-guest", "16"), ["-1"])
        self.assertEqual(probe("udp-guest", "15"), ["-1"])


class Files(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="fenwarp-lobby-probe-")
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def folder(self, name, content=None):
        path = os.path.join(self.dir, name)
        os.mkdir(path)
        if content is not None:
            with open(os.path.join(path, "moderation.ini"), "w", encoding="utf-8") as f:
                f.write(content)
        return path

    def test_endpoints(self):
        for text in ("10.0.0.2:", "10.0.0.2:0", "10.0.0.2:65536", "host", "", "h:99999999999"):
            self.assertEqual(probe("endpoint-port", text), ["7777"], text)
        self.assertEqual(probe("endpoint-port", "10.0.0.2:65535"), ["65535"])
        self.assertEqual(probe("endpoint-port", "fe80::1:7000"), ["7000"])
        cases = [((":5", "64", "7000"), "0 0.0.0.0:7000"), (("hostonly", "64", "7000"), "0 hostonly:7000"),
                 (("abc:1", "8", "7000"), "-1"), (("abc:1", "9", "7000"), "0 abc:7000"),
                 (("abc:1", "64", "0"), "-1"), (("abc:1", "3", "7000"), "-1")]
        for args, line in cases:
            self.assertEqual(probe("endpoint-set-port", *args), [line], args)

    def test_moderation_file(self):
        d = self.folder("d")
        self.assertEqual(probe("moderation", d, "set", "b1", "", "2", "set", "a1", "Ann", "1",
                               "save"), ["0"])
        with open(os.path.join(d, "moderation.ini"), "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 598)
        self.assertEqual(data.count(b"\n", 0, 561), 13)
        self.assertTrue(data[:561].endswith(b"while it is closed.\n"))
        self.assertEqual(data[561:], b"\n[ignored]\na1 = Ann\n\n[blocked]\nb1 = \n")
        self.assertEqual(probe("moderation", d, "list"), ["0 a1|Ann|1", "1 b1||2"])
        self.assertEqual(probe("moderation", d, "noload", "save"), ["-1"])

    def test_moderation_rules(self):
        both = self.folder("both", "[ignored]\n  a1 = Ann  \n[blocked]\na1 = Ann2\n")
        self.assertEqual(probe("moderation", both, "level", "a1", "count"), ["1", "2"])
        case = self.folder("case", "[ignored]\n  a1 = Ann  \n[Blocked]\na1 = Ann2\n")
        self.assertEqual(probe("moderation", case, "count"), ["1"])
        order = self.folder("order")
        out = probe("moderation", order, "set", "x1", "X", "2", "set", "x2", "Y", "2", "set", "x3",
                    "Z", "2", "set", "x1", "", "0", "list")
        self.assertEqual(out, ["0 x3|Z|2", "1 x2|Y|2"])
        blocked = self.folder("blocked")
        self.assertEqual(probe("moderation", blocked, "set", "aa", "", "2", "set", "bb", "", "2",
                               "blocked", "5"), ["5 aa"])
        full = self.folder("full", "[ignored]\n" + "".join(f"p{i} = x\n" for i in range(513)))
        self.assertEqual(probe("moderation", full, "count"), ["512"])
        long_line = self.folder("long", "[blocked]\nx1 = " + "a" * 506 + "zz = tail\n")
        self.assertEqual(probe("moderation", long_line, "level", "x1", "level", "zz"), ["2", "0"])

    def test_delay(self):
        cases = [(("1", "75"), "delay=5 window=9"), (("0", "75"), "delay=6 window=10"),
                 (("1", "0"), "delay=4 window=8"), (("0", "0"), "delay=4 window=8"),
                 (("0", "1000"), "delay=20 window=16"), (("1", "s300,75"), "delay=5 window=9"),
                 (("0", "-1"), "delay=4 window=8")]
        for args, line in cases:
            self.assertEqual(probe("delay", *args), [line], args)

    def back_end(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def test_ingest(self):
        empty = self.back_end("empty", "# nothing set\n")
        peer = self.back_end("peer", "set relay_has_peer 1\n")
        ice = ("Couldn't start: not every player has a connection to the host yet. Wait for each "
               "seat to show connected, remove anyone stuck, and press Play again. Spectators ")
        cases = [
            (empty, "zzz", ["np clear_error", "status=Lobby error: zzz"]),
            (empty, "name_rejected",
             ["np clear_error", "status=", "player_name=", "player_name_open=1",
              "player_name_error=That name can't be used. Please pick another one."]),
            (empty, "peer_needs_files",
             ["np clear_error", "status=Cannot start yet: a player has not selected the files "
              "this lobby's mods need (a ROM of another game)."]),
            (peer, "relay_unavailable",
             ["np clear_error", "status=Couldn't start through the host. A guest has no "
              "connection to you yet. Wait for each seat to show connected and remove any "
              "spectators."]),
            (empty, "ice_not_connected", ["np clear_error", "status=" + ice]),
            (empty, "cooldown", ["np clear_error", "status=Matchmaking: Cooldown For Declining"]),
            (empty, "lobby_name_rejected",
             ["np clear_error", "status=",
              "host_error=That lobby name can't be used. Please rename the lobby."]),
            (empty, "", ["status="]),
        ]
        for script, code, lines in cases:
            with self.subTest(code=code):
                self.assertEqual(probe("--netplay", script, "ingest", code), lines)
        self.assertEqual(len(ice), 159)

    def test_ingest_needs_a_back_end(self):
        bad = self.back_end("bad", "set no_such_slot 1\n")
        for args in (["ingest", "zzz"], ["--netplay", bad, "ingest", "zzz"],
                     ["--netplay", os.path.join(self.dir, "missing"), "ingest", "zzz"]):
            with self.subTest(args=args):
                run = subprocess.run([PROBE, *args], capture_output=True, check=False)
                self.assertEqual(run.returncode, 2)

    def test_commands_chain(self):
        self.assertEqual(probe("delay", "1", "75", "--", "endpoint-port", "h:9"),
                         ["delay=5 window=9", "9"])


def main():
    global PROBE
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("part", choices=["ports", "files"])
    args = parser.parse_args()
    PROBE = args.probe
    if args.part == "ports":
        wanted = [7777, *range(7778, 7810), *range(65530, 65536)]
        sockets = [hold(p) for p in wanted]
        free = all(sockets)
        for s in sockets:
            if s:
                s.close()
        if not free:
            print("skipped: another program holds a UDP port these checks need free")
            return SKIPPED
    case = Ports if args.part == "ports" else Files
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(case)
    return 0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
