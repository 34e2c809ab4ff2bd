"""The profile-guided rebuild of tools/codegen/fenwarp_cli.py end to end: an instrumented build
of the program, a short training run on the demo disc, and the build that uses the profile."""

import glob
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_fenwarp_cli import CLI, DEMO  # noqa: E402

import codegen_pgo  # noqa: E402

# The chain builds the program from scratch; a release build without debug information and a
# short training run are enough to see that it writes a profile and builds with it.
PGO_JOBS = 8
PGO_TRAINING_FRAMES = 120
BOOT_SECONDS = 120
BOOT_FRAMES = 60
EXECUTING = "fenwarp runtime: executing from PC=0xBFC00000"


class TrainingWatch(unittest.TestCase):
    def test_when_training_has_seen_enough(self):
        # (frame, decoder count) polls, and the poll index at which training is done.
        cases = (
            ("no movie: the frame limit", [(f, 0) for f in range(0, 1900, 100)], 18),
            ("a movie that ends", [(100, 0), (200, 5), (300, 40), (400, 40), (420, 40)], 4),
            ("a movie still playing at the limit",
             [(f, f) for f in range(1000, 1900, 100)], 8),
            ("decoding pauses shorter than the idle span", [(100, 5), (200, 5), (219, 5),
                                                           (220, 9), (339, 9), (340, 9)], 5),
        )
        for name, polls, done_at in cases:
            with self.subTest(name):
                watch = codegen_pgo.Watch(codegen_pgo.TRAINING_FRAMES)
                done = [watch.done(frame, decodes) for frame, decodes in polls]
                self.assertEqual(done.index(True), done_at, done)


class ProfileGuidedRebuild(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)
        self.root = self.work.name
        os.makedirs(os.path.join(self.root, "generated"))
        self.toml = os.path.join(self.root, "game.toml")
        with open(self.toml, "w") as f:
            f.write('[game]\nname = "Fenwarp Demo"\nid = "SLUS-00001"\n')

    def test_pgo_chain_on_the_demo_disc(self):
        """Instrumented build, a short training run on the demo disc, the build with the profile:
        the profile files exist and the optimised program boots the demo."""
        build_dir = os.path.join(self.root, "pgo build")
        env = {**os.environ, "CMAKE_BUILD_PARALLEL_LEVEL": str(PGO_JOBS), "LDFLAGS": "-Wl,-S",
               "CMAKE_BUILD_TYPE": "Release"}
        r = subprocess.run([sys.executable, "-B", CLI, "rebuild", "--project-root", self.root,
                            "--config", self.toml, "--build-dir", build_dir, "--target",
                            "marrowline", "--exe-basename", "marrowline", "--disc",
                            os.path.join(DEMO, "demo.cue"), "--force-pgo", "--pgo-video",
                            "--pgo-frames", str(PGO_TRAINING_FRAMES)],
                           capture_output=True, text=True, env=env)
        self.assertEqual(r.returncode, 0, r.stdout[-4000:] + r.stderr[-4000:])
        self.assertIn("the training run wrote", r.stderr)
        profile = os.path.join(build_dir, "pgo-profile")
        self.assertTrue(glob.glob(os.path.join(glob.escape(profile), "**", "*.gcda"),
                                  recursive=True))
        with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
            self.assertIn("FENWARP_PGO:STRING=use", f.read())
        self.assert_boots(os.path.join(build_dir, "marrowline"))

    def assert_boots(self, exe):
        """The program runs the demo for a second of frames and quits through its debug server."""
        port = codegen_pgo.free_port()
        env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
        env["PSX_DEBUG_SERVER"] = "1"
        log_path = os.path.join(self.root, "boot.log")
        with open(log_path, "w") as log:
            proc = subprocess.Popen([exe, "--headless", "--disc", os.path.join(DEMO, "demo.cue"),
                                     "--debug-port", str(port)], cwd=self.root, env=env,
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        try:
            codegen_pgo.wait_for_server(proc, port)
            deadline = time.monotonic() + BOOT_SECONDS
            frame = 0
            while frame < BOOT_FRAMES and time.monotonic() < deadline:
                frame = codegen_pgo.request(port, {"cmd": "frame"}).get("frame", 0)
                time.sleep(0.1)
            codegen_pgo.request(port, {"cmd": "quit"})
            proc.wait(timeout=BOOT_SECONDS)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        with open(log_path) as f:
            out = f.read()
        self.assertGreaterEqual(frame, BOOT_FRAMES)
        self.assertEqual(proc.returncode, 0, out[-4000:])
        self.assertIn(EXECUTING, out)


if __name__ == "__main__":
    unittest.main()
