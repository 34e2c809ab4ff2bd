"""Tests of tools/codegen/fenwarp_cli.py: its ISO9660 reader on the demo's images, the serial
rule, generate's JSON progress and disc check, update-disc-set, ensure-toolchain, and rebuild of a
small target into a fresh folder."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get(
    "FENWARP_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
)
BUILD_DIR = os.environ.get("FENWARP_BUILD_DIR_FOR_TESTS", os.path.join(SOURCE_DIR, "build"))
CLI = os.path.join(SOURCE_DIR, "tools", "codegen", "fenwarp_cli.py")
sys.path.insert(0, os.path.dirname(CLI))

import fenwarp_cli  # noqa: E402

DEMO = os.path.join(BUILD_DIR, "demo")
MARKER = "SLUS_000.01_dispatch.cpp"


def cli(*args, cwd=None):
    return subprocess.run([sys.executable, "-B", CLI, *args], capture_output=True, text=True,
                          cwd=cwd)


class DiscReader(unittest.TestCase):
    def test_boot_file_of_each_image(self):
        with open(os.path.join(DEMO, "SLUS_000.01"), "rb") as f:
            exe = f.read()
        for name in ("demo.iso", "demo.bin", "demo.cue"):
            with self.subTest(name=name):
                image = fenwarp_cli.DiscImage(os.path.join(DEMO, name))
                boot = fenwarp_cli.boot_file(image)
                self.assertEqual(boot, "SLUS_000.01")
                self.assertEqual(image.find(boot), exe)

    def test_missing_file_and_non_iso(self):
        image = fenwarp_cli.DiscImage(os.path.join(DEMO, "demo.iso"))
        with self.assertRaises(fenwarp_cli.CliError):
            image.find("NOPE.BIN")
        with tempfile.NamedTemporaryFile(suffix=".iso") as f:
            f.write(b"\0" * 2048 * 20)
            f.flush()
            with self.assertRaises(fenwarp_cli.CliError):
                fenwarp_cli.DiscImage(f.name).root()

    def test_serial_rule(self):
        for boot, serial in (("SLUS_000.01", "SLUS-00001"), ("slps_123.45", "SLPS-12345"),
                             ("DIR\\SCES_001.02", "SCES-00102")):
            self.assertEqual(fenwarp_cli.serial_of(boot), serial)


class Commands(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.root = self.work.name
        os.makedirs(os.path.join(self.root, "generated"))
        self.toml = os.path.join(self.root, "game.toml")

    def tearDown(self):
        self.work.cleanup()

    def write_toml(self, text):
        with open(self.toml, "w") as f:
            f.write(text)

    def generate(self, disc="demo.cue", marker=MARKER):
        return cli("generate", "--project-root", self.root, "--config", self.toml, "--disc",
                   os.path.join(DEMO, disc), "--gen-marker", marker, "--json-progress")

    def events(self, run):
        lines = [json.loads(line) for line in run.stdout.splitlines()]
        for event in lines:
            self.assertIn(event["event"], ("phase", "log", "error", "result"))
        return lines

    def test_generate_writes_the_game_unit(self):
        self.write_toml('[game]\nname = "Fenwarp Demo"\nid = "SLUS-00001"\n')
        r = self.generate()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        events = self.events(r)
        self.assertEqual(events[-1]["event"], "result")
        self.assertTrue(any(e["event"] == "phase" and 0.02 <= e["pct"] <= 1.0 for e in events))
        with open(os.path.join(self.root, "generated", MARKER)) as f:
            self.assertIn("psx_game_unit", f.read())

    def test_generate_refuses_another_disc_or_marker(self):
        self.write_toml('[game]\nid = "SLUS-99999"\n')
        r = self.generate()
        self.assertEqual(r.returncode, 3)
        self.assertEqual(self.events(r)[-1], {
            "event": "error",
            "message": "disc serial SLUS-00001 does not match game.toml id SLUS-99999"})
        self.assertFalse(os.path.exists(os.path.join(self.root, "generated", MARKER)))
        self.write_toml('[game]\nid = "SLUS-00001"\n')
        r = self.generate(marker="SLUS_000.02_dispatch.cpp")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(self.events(r)[-1]["event"], "error")

    def test_bad_arguments(self):
        self.assertEqual(cli("generate", "--json-progress").returncode, 2)
        self.assertEqual(cli("frobnicate").returncode, 2)

    def test_update_disc_set(self):
        self.write_toml('# keep\n[game]\nid = "SLUS-00001"\ndiscs = [\n  "old.cue",\n]\n'
                        'name = "x"\n\n[recompiler]\nseeds = "s"\n')
        r = cli("update-disc-set", "--game-toml", self.toml, "a.cue", 'b "2".cue')
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.toml) as f:
            text = f.read()
        self.assertEqual(text, '# keep\n[game]\nid = "SLUS-00001"\n'
                               'discs = ["a.cue", "b \\"2\\".cue"]\nname = "x"\n\n'
                               '[recompiler]\nseeds = "s"\n')
        self.write_toml('[game]\nid = "x"\n[other]\n')
        cli("update-disc-set", "--game-toml", self.toml, "c.cue")
        with open(self.toml) as f:
            self.assertEqual(f.read(), '[game]\nid = "x"\ndiscs = ["c.cue"]\n[other]\n')

    def test_ensure_toolchain_names_what_is_missing(self):
        empty = os.path.join(self.root, "emptybin")
        os.makedirs(empty)
        r = subprocess.run([sys.executable, "-B", CLI, "ensure-toolchain", "--project-root",
                            self.root], capture_output=True, text=True,
                           env={**os.environ, "PATH": empty})
        self.assertEqual(r.returncode, 1)
        self.assertIn("Toolchain missing: cmake, ninja, g++, mipsel-linux-gnu-gcc. Run "
                      "tools/setup.sh.", r.stderr + r.stdout)

    def rebuild(self, build_dir):
        # A small target, two compile jobs and stripped executables keep the shared machine free.
        env = {**os.environ, "CMAKE_BUILD_PARALLEL_LEVEL": "2", "LDFLAGS": "-Wl,-S"}
        return subprocess.run([sys.executable, "-B", CLI, "rebuild", "--project-root", self.root,
                               "--config", self.toml, "--build-dir", build_dir, "--target",
                               "disc-probe", "--exe-basename", "disc-probe", "--no-pgo",
                               "--prune-after", "build-intermediates"],
                              capture_output=True, text=True, env=env)

    def test_rebuild_builds_a_target_into_a_fresh_folder(self):
        self.write_toml('[game]\nid = "SLUS-00001"\n')
        build_dir = os.path.join(self.root, "fresh build")
        r = self.rebuild(build_dir)
        self.assertEqual(r.returncode, 0, r.stdout[-4000:] + r.stderr[-4000:])
        probe = subprocess.run([os.path.join(build_dir, "bin", "disc-probe"),
                                os.path.join(DEMO, "demo.iso")], capture_output=True, text=True)
        self.assertEqual(probe.returncode, 0, probe.stderr)
        self.assertIn("tracks: 1\n", probe.stdout)
        with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
            self.assertIn("FENWARP_GENERATED_DIR:PATH=" + os.path.join(self.root, "generated"),
                          f.read())

    def test_pgo_arguments(self):
        r = cli("rebuild", "--project-root", self.root, "--config", self.toml, "--build-dir",
                os.path.join(self.root, "b"), "--target", "t", "--exe-basename", "t",
                "--force-pgo")
        self.assertEqual(r.returncode, 2)
        self.assertIn("--force-pgo needs --disc", r.stderr)
        r = cli("rebuild", "--project-root", self.root, "--config", self.toml, "--build-dir",
                os.path.join(self.root, "b"), "--target", "t", "--exe-basename", "t",
                "--disc", os.path.join(self.root, "none.cue"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("disc image not found", r.stderr)

    def test_rebuild_fails_on_two_game_units(self):
        for name in ("SLUS_000.01_dispatch.cpp", "SLUS_000.02_dispatch.cpp"):
            with open(os.path.join(self.root, "generated", name), "w") as f:
                f.write("// psx_game_unit\n")
        build_dir = os.path.join(self.root, "build")
        r = self.rebuild(build_dir)
        self.assertEqual(r.returncode, 1)
        self.assertIn("holds more than one", r.stdout + r.stderr)
        self.assertFalse(os.path.exists(os.path.join(build_dir, "bin", "disc-probe")))


if __name__ == "__main__":
    unittest.main()
