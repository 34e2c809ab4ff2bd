#!/usr/bin/env python3
"""launcher-probe's emoji and flag commands: the emoji scanner, the flag code, the renderer
back end and the flag sheet, with sheets written into a temporary folder."""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from flag_sheet import write_flag_sheet  # noqa: E402

PROBE = ""
FAMILY = "F09F91A8E2808DF09F91A9E2808DF09F91A7E2808DF09F91A6"
TAG_FLAG = "F09F8FB4F3A081A7F3A081A2F3A081A5F3A081AEF3A081A7F3A081BF"


def probe(*args):
    run = subprocess.run([PROBE, *args], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        raise AssertionError(f"{args}: status {run.returncode}: {run.stderr}")
    return run.stdout.splitlines()


class Scan(unittest.TestCase):
    def test_runs(self):
        cases = [
            ("31EFB88FE283A3", ["run 0 7", "runs=1"]),  # keycap 1
            ("31", ["runs=0"]),
            ("31E283A3", ["run 0 4", "runs=1"]),  # keycap without the selector
            ("E29DA4", ["runs=0"]),  # heavy heart shows as text
            ("E29DA4EFB88F", ["run 0 6", "runs=1"]),
            (FAMILY, ["run 0 25", "runs=1"]),
            (FAMILY + "E2808D", ["run 0 25", "runs=1"]),  # a trailing joiner is left out
            ("F09F87BAF09F87B8F09F87A6", ["run 0 8", "run 8 4", "runs=2"]),
            (TAG_FLAG, ["run 0 28", "runs=1"]),
            (TAG_FLAG[:-8], ["run 0 4", "runs=1"]),  # no cancel tag: the black flag alone
            ("41F09F9880", ["run 1 4", "runs=1"]),  # text before the emoji
            ("F09F918DF09F8FBD", ["run 0 8", "runs=1"]),  # skin tone
            ("FF41F09F9880", ["run 2 4", "runs=1"]),  # a bad byte is stepped over
            ("F09F98", ["runs=0"]),  # a cut sequence
            ("", ["runs=0"]),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(probe("emoji-scan", text), expected)

    def test_bad_hex(self):
        run = subprocess.run([PROBE, "emoji-scan", "3"], capture_output=True, check=False)
        self.assertEqual(run.returncode, 2)


class Flag(unittest.TestCase):
    def test_code(self):
        cases = [
            ("F09F87BAF09F87B8", "flag US"),
            ("F09F87BA", "flag none"),
            ("F09F87BAF09F87B841", "flag none"),  # more than one flag's bytes
            ("F09F87A6F09F87BF", "flag AZ"),
            ("F09F87A5F09F87B8", "flag none"),  # below A
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(probe("emoji-flag", text), [expected])

    def test_backend(self):
        self.assertEqual(probe("emoji-backend"), ["backend=none available=0 render=0"])


class Sheet(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.sheet = os.path.join(self.dir.name, "flags.png")
        write_flag_sheet(self.sheet, 1664, 1248, {"US": (10, 20, 30, 255)})

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_sheet_flags(self):
        self.assertEqual(
            probe("flags", self.sheet, "US@16", "QQ@16", "us@16"),
            [
                "load=1 available=1",
                "US@16 has=1 render=1 21x16 rgba=0A141EFF",
                "QQ@16 has=0 render=0 0x0 rgba=-",
                "us@16 has=1 render=1 21x16 rgba=0A141EFF",
            ],
        )

    def test_no_sheet(self):
        self.assertEqual(probe("flags", "US@16"), ["US@16 has=0 render=0 0x0 rgba=-"])

    def test_refused_sheets_keep_the_first(self):
        wide = self.path("wide.png")
        write_flag_sheet(wide, 1691, 1248, {"US": (1, 2, 3, 255)})
        small = self.path("small.png")
        write_flag_sheet(small, 13, 13)
        text = self.path("text.png")
        with open(text, "w") as f:
            f.write("not a picture")
        self.assertEqual(
            probe("flags", self.sheet, wide, small, text, self.path("missing.png"), "US@16"),
            ["load=1 available=1"]
            + ["load=0 available=1"] * 4
            + ["US@16 has=1 render=1 21x16 rgba=0A141EFF"],
        )
        self.assertEqual(probe("flags", wide), ["load=0 available=0"])

    def test_oversized_sheet_is_refused_unread(self):
        big = self.path("big.png")
        write_flag_sheet(big, 5200, 5200)
        self.assertEqual(probe("flags", big), ["load=0 available=0"])

    def test_pixel_limit(self):
        # 5,200 x 3,224 is 16,764,800 pixels, under the 16,777,216 the launcher decodes; 5,200 x
        # 3,250 is over it.
        under, over = self.path("under.png"), self.path("over.png")
        write_flag_sheet(under, 5200, 3224, {"ZZ": (0, 0, 0, 255)})
        write_flag_sheet(over, 5200, 3250, {"ZZ": (0, 0, 0, 255)})
        self.assertEqual(
            probe("flags", over, under, "ZZ@62"),
            ["load=0 available=0", "load=1 available=1", "ZZ@62 has=1 render=1 100x62 rgba=000000FF"],
        )


class DisplayRestore(unittest.TestCase):
    """The lobby's emoji text: sequences become private-use sprite characters and back."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.sheet = os.path.join(self.dir.name, "flags.png")
        write_flag_sheet(self.sheet, 52, 52, {"US": (10, 20, 30, 255)})

    def test_flag_round_trip(self):
        self.assertEqual(
            probe("emoji-display", "--flags", self.sheet, "hi \U0001F1FA\U0001F1F8!", "64", "18",
                  "--", "emoji-restore", "686920ee808021"),
            ["hex=686920ee808021 sprites=1", "hex=686920f09f87baf09f87b821"],
        )

    def test_display_cases(self):
        text = "hi \U0001F1FA\U0001F1F8!"
        text_hex = text.encode().hex()
        cases = [
            (["--flags", self.sheet, text, "6", "18"], "hex=686920 sprites=1"),
            (["--flags", self.sheet, text, "64", "0"], f"hex={text_hex} sprites=0"),
            (["\U0001F600\U0001F600", "64", "18"], "hex=f09f9880f09f9880 sprites=1"),
            (["plain", "64", "18"], "hex=" + b"plain".hex() + " sprites=0"),
        ]
        for args, expected in cases:
            with self.subTest(args=args[-3:]):
                self.assertEqual(probe("emoji-display", *args), [expected])

    def test_restore_without_sprites_copies(self):
        self.assertEqual(probe("emoji-restore", "ee808041"), ["hex=ee808041"])

    def test_bad_commands(self):
        for args in (["emoji-display", "x", "0", "18"], ["emoji-display", "x", "64"],
                     ["emoji-restore", "zz"], ["emoji-restore", "41", "--", "hash"]):
            with self.subTest(args=args):
                run = subprocess.run([PROBE, *args], capture_output=True, check=False)
                self.assertEqual(run.returncode, 2)


def main():
    global PROBE
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    args, rest = parser.parse_known_args()
    PROBE = args.probe
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
