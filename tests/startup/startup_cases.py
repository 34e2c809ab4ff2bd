"""End-to-end cases of the program's start-up.

Each case lays out a fresh temporary folder like the build folder (the program, bios/, demo/,
game.toml, licenses/, assets/), runs the program from another working folder and checks its
lines, files and exit code. fw-fixture (the start-up linked with the fixture BIOS units) runs
alone in its folder, without a game.toml.
"""

import argparse
import glob
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import zlib
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_exe import private_executable  # noqa: E402

DEMO_FILES = ("SLUS_000.01", "demo.cue", "demo.bin", "demo.seeds")
RUN_TIMEOUT = 60


def fail(message, run=None):
    print("FAIL:", message)
    if run is not None:
        print("--- exit", run.code, "\n--- stdout\n" + run.out + "\n--- stderr\n" + run.err)
    sys.exit(1)


class Run:
    def __init__(self, code, out, err):
        self.code, self.out, self.err = code, out, err


def layout(args, root):
    """The program's folder: the program linked (or copied) with the bundled default."""
    os.makedirs(os.path.join(root, "bios"))
    os.makedirs(os.path.join(root, "demo"))
    os.makedirs(os.path.join(root, "licenses"))
    os.makedirs(os.path.join(root, "assets"))
    os.makedirs(os.path.join(root, "translations"))
    place(args.program, os.path.join(root, "marrowline"))
    bios = os.path.join("bios", "OpenBIOS.BIN")
    place(os.path.join(args.build, bios), os.path.join(root, bios))
    for name in DEMO_FILES:
        place(os.path.join(args.build, "demo", name), os.path.join(root, "demo", name))
    for name in ("game.toml", "licenses/fenwarp-LICENSE", "assets/fenwarp.png",
                 "translations/demo.toml"):
        shutil.copy(os.path.join(args.build, name), os.path.join(root, name))
    return os.path.join(root, "marrowline")


def place(source, target):
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


def env_with(extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.update(extra or {})
    return env


def run(cmd, cwd, env=None, timeout=RUN_TIMEOUT):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=timeout,
                       env=env_with(env))
    return Run(p.returncode, p.stdout, p.stderr)


def run_until(cmd, cwd, wanted, env=None, timeout=RUN_TIMEOUT):
    """Runs until `wanted` appears on stdout, then SIGTERM; the run's lines and exit code."""
    proc = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=env_with(env))
    lines = []
    deadline = time.monotonic() + timeout
    for line in proc.stdout:
        lines.append(line)
        if wanted in line or time.monotonic() > deadline:
            break
    proc.send_signal(signal.SIGTERM)
    out, err = proc.communicate(timeout=timeout)
    return Run(proc.returncode, "".join(lines) + out, err)


def expect_in_order(run_, texts, stream="out"):
    text = getattr(run_, stream)
    at = 0
    for t in texts:
        found = text.find(t, at)
        if found < 0:
            fail(f"missing (in order) on std{stream}: {t!r}", run_)
        at = found + len(t)


def exit_origin(cwd):
    """The exit origin of the last run in `cwd`, from the report the process leaves at its end."""
    with open(os.path.join(cwd, "psx_last_run_report.json")) as f:
        return json.load(f)["exit_origin"]


def expect(cond, message, run_=None):
    if not cond:
        fail(message, run_)


EXECUTING = "fenwarp runtime: executing from PC=0xBFC00000"


def case_audit(args, root, cwd):
    fw = layout(args, root)
    runs = [run([fw, "--audit-mod-plugins"], cwd) for _ in range(2)]
    ident = []
    for r in runs:
        lines = r.err.splitlines()
        expect(lines[:1] == ["fenwarp: main() entered"], "stderr must begin with main() entered", r)
        m = re.fullmatch(r"fenwarp: execution=ENHANCED identity=([0-9a-f]{64})", lines[1])
        expect(m is not None, "no identity line", r)
        ident.append(m.group(1))
        expect(re.search(r"^mod plugin audit: 0 manifest\(s\), 0 declared id\(s\), \d+ registered "
                         r"id\(s\)$", r.out, re.M), "no summary line", r)
        expect("mod plugin audit: FAIL" in r.out and r.code == 1, "no paths must fail", r)
    expect(ident[0] == ident[1], "the identity differs between runs")


def case_audit_pass(args, root, cwd):
    fw = layout(args, root)
    mods = os.path.join(cwd, "mods", "one")
    os.makedirs(mods)
    with open(os.path.join(mods, "manifest.toml"), "w") as f:
        f.write('format_version = 5\nid = "one"\nversion = "1.0.0"\nname = "N"\n[[target]]\n'
                'game_id = "*"\n[[feature]]\nid = "f"\nname = "F"\n[[plugin]]\nfeature = "f"\n'
                'id = "p"\n')
    # The program registers the built-in plugins, which the bundled manifests declare.
    bundled = os.path.join(args.build, "mods", "bundled")
    r = run([fw, "--audit-mod-plugins", bundled, os.path.join(cwd, "mods")], cwd)
    expect("mod plugin audit: PASS" in r.out and r.code == 0, "a valid manifest must pass", r)


def remove_demo_disc(root):
    for name in ("demo.cue", "demo.bin"):
        os.remove(os.path.join(root, "demo", name))


def remove_bundled_bios(root):
    os.remove(os.path.join(root, "bios", "OpenBIOS.BIN"))


# Start-up failures: what to change in the program's folder, the arguments, the stderr text.
START_FAILURES = (
    (None, ["--game", "/no/such.toml"],
     "fenwarp: failed to load --game /no/such.toml: game config not found: /no/such.toml\n"),
    (None, ["--game", "nothere.toml"], "fenwarp: failed to load --game nothere.toml: "),
    (remove_demo_disc, [], "fenwarp: no disc image selected; exiting.\n"),
    (None, ["--disc", "/no/such.cue"], "fenwarp: the disc image /no/such.cue was not found; "
     "exiting.\n"),
    (remove_bundled_bios, [], "fenwarp: no BIOS selected; exiting.\n"),
)


def case_start_failures(args, root, cwd):
    for change, extra, text in START_FAILURES:
        shutil.rmtree(root)
        os.makedirs(root)
        fw = layout(args, root)
        if change:
            change(root)
        extra = [a.replace("@", root) for a in extra]
        r = run([fw, "--headless", *extra], cwd)
        expect(text in r.err and r.code == 1, f"{extra}: expected {text!r} and exit 1", r)
        expect(EXECUTING not in r.out, "no session may start", r)


def case_broken_settings(args, root, cwd):
    fw = layout(args, root)
    with open(os.path.join(root, "settings.toml"), "w") as f:
        f.write("[video\n")
    with open(os.path.join(root, "settings.toml.bad"), "w") as f:
        f.write("older\n")
    r = run_until([fw, "--headless"], cwd, EXECUTING)
    bad = os.path.join(root, "settings.toml.bad")
    expect_in_order(r, ["Settings file ignored: settings.toml has a TOML syntax error, so ALL "
                        "settings in it were ignored this run (renderer, BIOS/disc paths, "
                        "everything).\n\nThe broken file was preserved as:\n" + bad], "err")
    expect(EXECUTING in r.out, "the run must go on", r)
    expect(open(bad).read() == "[video\n", "the broken file must replace the older copy", r)
    expect(not os.path.exists(os.path.join(root, "settings.toml")), "the file must be moved", r)


def case_memcard_dir(args, root, cwd):
    fw = layout(args, root)
    os.makedirs(os.path.join(cwd, "my cards"))
    r = run_until([fw, "--headless", "--memcard-dir", os.path.join(cwd, "my"), "cards"], cwd,
                  EXECUTING)
    expect("fenwarp: CLI writable-state directory = " + os.path.join(cwd, "my cards") + "\n"
           in r.out, "the joined folder must be taken", r)
    r = run([fw, "--headless", "--memcard-dir", "/proc/fw"], cwd)
    expect(re.search(r"^fenwarp: cannot create --memcard-dir /proc/fw: \S", r.err, re.M)
           and r.code == 1, "an impossible folder must end the run", r)


def case_card_not_a_card(args, root, cwd):
    """A card the player chose in a folder of their own: a file of 128 KiB that is not a formatted
    card is named as such, and the temporaries that a killed write of that card left there are
    removed at start-up, while the folder's other files stay."""
    fw = layout(args, root)
    mine = os.path.join(cwd, "saves")
    os.makedirs(mine)
    card = os.path.join(mine, "mine.mcd")
    with open(card, "wb") as f:
        f.write(bytes(131072))
    child = subprocess.Popen(["true"])
    child.wait()
    stale = os.path.join(mine, f"mine.mcd.tmp.{child.pid}.0")
    others = [os.path.join(mine, f"notes.txt.tmp.{child.pid}.0"),
              os.path.join(mine, f"mine.mcd.tmp.{child.pid}")]
    for path in [stale] + others:
        with open(path, "w") as f:
            f.write("content")
    with open(os.path.join(root, "settings.toml"), "w") as f:
        f.write(f'[memcard]\ncard1 = "{card}"\n')
    r = run_until([fw, "--headless"], cwd, EXECUTING)
    expect(f"fenwarp: memory card: {card} is not a formatted memory card; a copy is kept as "
           f"{card}.bak before the first write\n" in r.err, "the card must be named", r)
    expect(not os.path.exists(stale) and all(os.path.exists(p) for p in others),
           f"left in {mine}: {sorted(os.listdir(mine))}", r)
    expect(open(card, "rb").read() == bytes(131072), "the card must be left as it was", r)


def case_positional(args, root, cwd):
    fw = layout(args, root)
    bios = os.path.join(root, "bios", "OpenBIOS.BIN")
    r = run_until([fw, "--headless", "--bios", bios, "extra"], cwd, EXECUTING)
    expect("fenwarp: ignoring unexpected positional argument after BIOS selection: extra\n"
           in r.err, "the extra argument must be reported", r)
    expect(r.code == 0, "SIGTERM must end the run with 0", r)


# settings.toml content, the stream and the line it must print.
SETTINGS_MESSAGES = (
    ('[video]\naspect_ratio = "16:9"\n', "out",
     "fenwarp: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n"),
    ('[video]\nfov_scale = 9.0\n', "err",
     "fenwarp: settings.toml [video] fov_scale 9 ignored (must be > 0 and <= 8)\n"),
    ('[video]\nfov_scale = 0.0\n', "err",
     "fenwarp: settings.toml [video] fov_scale 0 ignored (must be > 0 and <= 8)\n"),
    ('[video]\nrenderer = "vulkan"\n', "out",
     "fenwarp: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
     "using OpenGL.\n"),
    ('[video]\nturbo_loads = true\n', "out",
     "fenwarp: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the "
     "\"Fast Loading (host pacing)\" mod instead. The stale key is dropped on the next settings "
     "save.\n"),
    ('[controller]\njogcon_force_feedback = true\n', "out",
     "fenwarp: EXPERIMENTAL JogCon wheel force feedback on (player setting)\n"),
    ('[video]\nframe_interpolation = true\n', "out",
     "fenwarp: Frame interpolation is mod-owned for this title; ignoring the legacy Settings "
     "value\n"),
)


def case_settings_messages(args, root, cwd):
    fw = layout(args, root)
    for content, stream, line in SETTINGS_MESSAGES:
        with open(os.path.join(root, "settings.toml"), "w") as f:
            f.write(content)
        r = run_until([fw, "--headless"], cwd, EXECUTING)
        expect(line in getattr(r, stream), f"settings {content!r}: missing {line!r}", r)
        expect(EXECUTING in r.out, "the run must go on", r)


# game.toml tables added to the demo's, the environment, the stream and the line it must print.
GAME_MESSAGES = (
    ('[video]\ncrt_filter = "crt"\n', {}, "out", "fenwarp: screen-colour model crt\n"),
    ('[audio]\nspu_hq = true\n', {}, "out",
     "fenwarp: SPU float-shadow enabled (verified-enhancement)\n"),
    ('[runtime]\nturbo_loads = true\noffer_turbo_loads = false\n', {}, "out",
     "fenwarp: game.toml [runtime] turbo_loads / offer_turbo_loads is DEPRECATED and ignored; "),
    ('[runtime]\nidle_skip = true\n', {}, "out", "fenwarp: idle_skip enabled\n"),
    ('', {"PSX_IDLE_SKIP": "1"}, "out", "fenwarp: idle_skip enabled (environment override)\n"),
    ('[runtime]\nidle_skip = true\n', {"PSX_IDLE_SKIP": "0"}, "out",
     "fenwarp: idle_skip disabled (environment override)\n"),
    ('[controller]\ndirect_shortcut = "rewind"\ndirect_shortcut_button = "nosuch"\n', {}, "err",
     "fenwarp: [controller] direct_shortcut 'rewind' / button 'nosuch' not recognised; ignored\n"),
    ('', {"PSX_INTERNAL_RESOLUTION": "8x"}, "out",
     "fenwarp: supersampling 8x clamped to 4x (software maximum)\n"),
    ('[video]\nantialiasing = false\n', {"PSX_INTERNAL_RESOLUTION": "2x"}, "out",
     "fenwarp: supersampling 2x (antialiasing off, texture filter nearest)\n"),
    # Without a mod's request the session runs native, whatever the title names.
    ('[video]\ninternal_resolution = "1080p"\nsupersampling = 3\n', {}, "out",
     "fenwarp: internal resolution 1080p (reference 240 lines): 1x requested\n"),
    ('[video]\nresolution_reference_lines = 480\n', {"PSX_INTERNAL_RESOLUTION": "1080p"}, "out",
     "fenwarp: internal resolution 1080p (reference 480 lines): 3x requested\n"),
    ('', {"PSX_INTERNAL_RESOLUTION": "900"}, "out",
     "fenwarp: internal resolution 900 lines (reference 240 lines): 4x requested\n"),
    ('', {"PSX_INTERNAL_RESOLUTION": "display"}, "out",
     "fenwarp: internal resolution Match display (reference 240 lines): measured when the game "
     "window opens\n"),
    ('', {"PSX_INTERNAL_RESOLUTION": "720p", "PSX_SUPERSAMPLE": "1.5"}, "out",
     "fenwarp: supersample 1.5x on the internal-resolution target\n"),
    ('', {"PSX_INTERNAL_RESOLUTION": "720p", "PSX_SUPERSAMPLE": "1.5"}, "out",
     "fenwarp: supersampling 5x clamped to 4x (software maximum)\n"),
    ('[controller]\nexperimental_jogcon_force_feedback = true\n', {}, "out",
     "fenwarp: EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the "
     "player setting overrides)\n"),
    ('[video]\nfov_scale = 9\n', {}, "err",
     "fenwarp: [video] fov_scale ignored (must be > 0 and <= 8); using 1.0 (faithful)\n"),
    ('[video]\ngeometry_correction = true\n', {}, "out",
     "fenwarp: geometry correction on, perspective texturing off (needs an internal resolution "
     "of 2x or more to be visible)\n"),
    ('[video]\nperspective_texturing = true\n', {"PSX_INTERNAL_RESOLUTION": "2x"}, "out",
     "fenwarp: geometry correction off, perspective texturing on\n"),
    ('', {"PSX_GEOMETRY_CORRECTION": "1", "PSX_INTERNAL_RESOLUTION": "2x"}, "out",
     "fenwarp: geometry correction on, perspective texturing off\n"),
    ('', {"PSX_TEXTURE_FILTER": "1"}, "out",
     "fenwarp: supersampling 1x (antialiasing on, texture filter bilinear)\n"),
    ('[runtime]\nturbo_audio_sink = true\n', {}, "out",
     "fenwarp: turbo_audio_sink enabled (opt-in)\n"),
    ('[video]\nauto_skip_fmv = true\n', {}, "out",
     "fenwarp: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n"),
    ('', {"PSX_GUEST_CYCLE_SCALE": "2"}, "err",
     "[timing] guest_cycle_scale 2 (instructions charge 1/2 of their guest cycles; "
     "VBlank/timers/CD/SPU/DMA unchanged)\n"),
)


def case_netplay(args, root, cwd):
    fw = layout(args, root)
    # The demo's disc passes the match's disc check; this build has no transport to start.
    r = run([fw, "--headless", "--netplay"], cwd)
    expect(r.code == 1, f"exit code {r.code}", r)
    expect("fenwarp: netplay start failed (-1) — This build has no netplay: it was built without "
           "the netplay library. (slot=0 bind=0.0.0.0:7777 peer=)\n" in r.out, "start failure", r)
    # A guest cycle scale other than 1 is part of what every peer must agree on.
    r = run([fw, "--headless", "--netplay"], cwd, env={"PSX_GUEST_CYCLE_SCALE": "2"})
    expect(r.code == 1 and "fenwarp: netplay requires guest_cycle_scale 2, batch profile 0 on "
           "every peer\n" in r.out, "cycle scale named", r)
    # The mods are committed for the match, and a match simulates in software at 1x: OpenGL only
    # presents the dual raster (above 1x), Vulkan gives way to software.
    expect("fenwarp: mods cleared for netplay (vanilla session)\n" in r.out, "netplay commit", r)
    scaled = {"PSX_INTERNAL_RESOLUTION": "1080p"}
    rows = (
        ("opengl", ["fenwarp: netplay — dual-raster (SW@1x CPU-auth + OpenGL present quality; no "
                    "FBO readback)\n",
                    "fenwarp: renderer backend requested: opengl (netplay dual-raster)\n",
                    "fenwarp: netplay GL present supersampling 5x (SW authority stays 1x)\n"]),
        ("vulkan", ["fenwarp: netplay — Vulkan present not yet CPU-auth; using software window "
                    "(was vulkan)\n",
                    "fenwarp: renderer backend requested: software (netplay sim)\n",
                    "fenwarp: netplay sim supersampling clamped to 1x (settings 4x kept for "
                    "offline)\n"]),
        ("software", ["fenwarp: renderer backend requested: software (netplay sim)\n",
                      "fenwarp: netplay sim supersampling clamped to 1x (settings 4x kept for "
                      "offline)\n"]),
    )
    for renderer, lines in rows:
        r = run([fw, "--headless", "--netplay", "--renderer", renderer], cwd, env=scaled)
        expect(r.code == 1, f"{renderer}: exit code {r.code}", r)
        expect_in_order(r, lines)
        expect("Vulkan renderer is not available" not in r.out, f"{renderer}: no OpenGL swap", r)
    r = run([fw, "--headless", "--net-bind", ""], cwd)
    expect(r.code == 1 and "fenwarp: netplay refused — empty bind (bind='' peer='' session=1)\n"
           in r.err, "empty bind refused", r)
    # Without netplay the session runs, with the self-check armed when asked for.
    r = run_until([fw, "--headless"], cwd, "executing from PC", env={"PSX_RB_SELFCHECK": "1"})
    expect("fenwarp: selfcheck enabled interval=600 span=32 fault=0 prime=1 mash=0 rate=75 "
           "seed=12648430\n" in r.err, "self-check armed", r)
    expect("netplay" not in r.out, "no netplay line offline", r)


def case_traces(args, root, cwd):
    fw = layout(args, root)
    rows = (
        ({"PSX_PARITY_TRACE": "1"},
         "fenwarp: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (6 watch)\n"),
        ({"PSX_PARITY_TRACE": "1", "PSX_PARITY_TCB": "0x1000",
          "PSX_PARITY_WATCH": "1,2,3,4,5,6,7,8"},
         "fenwarp: parity trace ARMED tcb=0x00001000 trigger=0x800CD3F8 (6 watch)\n"),
        ({"PSX_PARITY_TRACE": "1", "PSX_PARITY_WATCH": "0x10,0x20"},
         "fenwarp: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (2 watch)\n"),
        ({"PSX_DEVTRACE": "1"}, "fenwarp: device-event trace ARMED\n"),
    )
    for env, line in rows:
        r = run_until([fw, "--headless"], cwd, "ARMED", env=env)
        expect(line in r.out, f"{env}: missing {line!r}", r)
    # A run to its end shows every line it would print.
    r = run([fixture(args, root), "--headless", "--bios", args.fixture_bios], cwd,
            env={"PSX_PARITY_TRACE": "0"})
    expect(r.code == 0 and "ARMED" not in r.out, "PSX_PARITY_TRACE=0 arms nothing", r)


# game.toml tables added to the demo's, the environment and a text the run must not print.
GAME_QUIET = (
    ('', {}, "fenwarp: internal resolution"),
    ('[video]\ngeometry_correction = true\npgxp_mod_only = true\n', {}, "geometry correction"),
    ('[video]\ngeometry_correction = true\n', {"PSX_GEOMETRY_CORRECTION": "0"},
     "geometry correction"),
    # A supersampling factor that depends on the display is measured when the window opens.
    ('[video]\nsupersample_disable_at_lines = 1080\n',
     {"PSX_INTERNAL_RESOLUTION": "720p", "PSX_SUPERSAMPLE": "2"}, "on the internal-resolution"),
)


def case_game_messages(args, root, cwd):
    fw = layout(args, root)
    config = os.path.join(root, "game.toml")
    demo = open(config).read()
    for tables, env, stream, line in GAME_MESSAGES:
        with open(config, "w") as f:
            f.write(demo + tables)
        r = run_until([fw, "--headless"], cwd, EXECUTING, env=env)
        expect(line in getattr(r, stream), f"{tables!r} {env}: missing {line!r}", r)
    for tables, env, text in GAME_QUIET:
        with open(config, "w") as f:
            f.write(demo + tables)
        r = run_until([fw, "--headless"], cwd, EXECUTING, env=env)
        expect(text not in r.out + r.err, f"{tables!r} {env}: must not print {text!r}", r)


def case_look_order(args, root, cwd):
    """The session's look lines: precision geometry, then the resolution, scale and screen."""
    fw = layout(args, root)
    with open(os.path.join(root, "game.toml"), "a") as f:
        f.write('\n[video]\ngeometry_correction = true\ncrt_filter = "crt"\n'
                'texture_filtering = "bilinear"\n')
    r = run_until([fw, "--headless"], cwd, EXECUTING, env={"PSX_INTERNAL_RESOLUTION": "2x"})
    expect_in_order(r, ["fenwarp: geometry correction on, perspective texturing off\n",
                        "fenwarp: internal resolution 2x (reference 240 lines): 2x requested\n",
                        "fenwarp: supersampling 2x (antialiasing on, texture filter bilinear)\n",
                        "fenwarp: screen-colour model crt\n"])


def make_iso(folder, boot_name, name):
    """An ISO 9660 image whose SYSTEM.CNF boots `boot_name`."""
    tree = os.path.join(folder, name + ".tree")
    os.makedirs(tree)
    with open(os.path.join(tree, "SYSTEM.CNF"), "w") as f:
        f.write(f"BOOT = cdrom:\\{boot_name};1\r\nTCB = 4\r\nSTACK = 801FFFF0\r\n")
    with open(os.path.join(tree, boot_name), "wb") as f:
        f.write(os.urandom(150000))
    iso = os.path.join(folder, name + ".iso")
    subprocess.run(["genisoimage", "-quiet", "-V", "GAME", "-o", iso, tree], check=True)
    return iso


# A cue sheet's FILE and TRACK lines for one data track.
ONE_TRACK_CUE = 'FILE "{}" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n'
NOISE_BYTES = 1 << 20


def bad_discs(folder):
    """Three images the launcher rejects, none holding a serial: a cue sheet naming an empty
    track file, a track file of random bytes and a cue sheet that does not exist."""
    with open(os.path.join(folder, "empty.bin"), "wb"):
        pass
    empty = os.path.join(folder, "empty.cue")
    with open(empty, "w") as f:
        f.write(ONE_TRACK_CUE.format("empty.bin"))
    noise = os.path.join(folder, "noise.bin")
    with open(noise, "wb") as f:
        f.write(os.urandom(NOISE_BYTES))
    return [empty, noise, os.path.join(folder, "missing.cue")]


def case_disc_check(args, root, cwd):
    fw = layout(args, root)
    tail = f"handoff=0 crc_required=0 config={root}/game.toml\n"
    demo_iso = os.path.join(args.build, "demo", "demo.iso")
    for extra in ([], ["--disc", demo_iso]):
        r = run([fw, "--launcher-disc-check", *extra], cwd)
        expect(r.code == 0 and "launcher-disc-check expected=SLUS-00001 serial=SLUS-00001 "
               "verdict=1 iso=1 " + tail in r.out, f"the demo disc {extra}", r)
        expect(EXECUTING not in r.out, "the check mode starts no session", r)
    other = make_iso(cwd, "SLUS_077.19", "other")
    r = run([fw, "--launcher-disc-check", "--disc", other], cwd)
    expect(r.code == 1 and "launcher-disc-check expected=SLUS-00001 serial=SLUS-07719 verdict=3 "
           "iso=1 " + tail in r.out, "another game's disc is rejected", r)
    # A disc that holds no serial is named by none, not by the one the game expects.
    for bad in bad_discs(cwd):
        r = run([fw, "--launcher-disc-check", "--disc", bad], cwd)
        expect(r.code == 1 and "launcher-disc-check expected=SLUS-00001 serial= verdict=3 iso=0 "
               + tail in r.out, f"{os.path.basename(bad)} is rejected without a serial", r)
    text = open(os.path.join(root, "game.toml")).read()
    with open(os.path.join(root, "game.toml"), "w") as f:
        f.write(text.replace('disc = "demo/demo.cue"\n',
                             'disc = "demo/demo.cue"\nrequired_disc_sha256 = ["' + "0" * 64
                             + '"]\n'))
    r = run([fw, "--launcher-disc-check", "--disc", demo_iso], cwd)
    expect(r.code == 1 and "serial=SLUS-00001 verdict=3 iso=1 " in r.out,
           "a disc the build does not require is rejected", r)


DISC_TITLE = "Select Fenwarp Demo disc image (.cue / .bin / .img / .iso / .car / .chd)"
NO_DISC = "fenwarp: no disc image selected; exiting.\n"
NOT_REQUIRED = "is not the original disc this build requires"


def refused(path, reason):
    """The last line of a start-up that refused the disc given on the command line."""
    return f"fenwarp: the disc image {path} {reason}; exiting.\n"
DEMO_BOOT = "fenwarp: disc region NTSC-U (serial SLUS-00001)"


def edit_game_toml(root, old, new):
    path = os.path.join(root, "game.toml")
    text = open(path).read()
    expect(old in text, f"game.toml lacks {old!r}")
    with open(path, "w") as f:
        f.write(text.replace(old, new))


def fake_zenity(folder, answer_line, status):
    """A zenity that records its arguments (one a line) and answers like the real one."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "zenity")
    with open(path, "w") as f:
        f.write('#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a"; done > "$0.args"\n'
                f'echo "GTK warning on stderr" >&2\nprintf "%s\\n" "{answer_line}"\n'
                f"exit {status}\n")
    os.chmod(path, 0o755)
    return path + ".args"


def case_disc_choice(args, root, cwd):
    fw = layout(args, root)
    edit_game_toml(root, 'disc = "demo/demo.cue"', 'disc = "demo/gone.cue"')
    r = run([fw, "--headless"], cwd)
    expect(r.code == 1 and f"fenwarp: headless \u2014 cannot prompt for '{DISC_TITLE}'.\n"
           "  Supply it on the command line:  --disc <path>   (or set it in game.toml).\n"
           + NO_DISC in r.err, "the headless prompt lines", r)
    missing = os.path.join(cwd, "missing.iso")
    r = run([fw, "--headless", "--disc", missing], cwd)
    expect(r.code == 1 and re.search(r"^Disc Image Not Found: .*\n\nSelected path:\n"
                                     + re.escape(missing) + "\n"
                                     + re.escape(refused(missing, "was not found")), r.err,
                                     re.M | re.S)
           and "cannot prompt" not in r.err, "a missing --disc ends without a dialog", r)
    # The remembered disc, when game.toml names none.
    edit_game_toml(root, 'disc = "demo/gone.cue"\n', "")
    with open(os.path.join(root, "disc.cfg"), "w") as f:
        f.write("demo/demo.cue\n")
    r = run_until([fw, "--headless"], cwd, EXECUTING)
    expect(DEMO_BOOT in r.out, "disc.cfg must boot the demo", r)
    # A window without a display: the file dialog answers.
    os.remove(os.path.join(root, "disc.cfg"))
    edit_game_toml(root, 'exe = "demo/SLUS_000.01"\n',
                   'exe = "demo/SLUS_000.01"\ndisc = "demo/gone.cue"\n')
    tools = os.path.join(cwd, "tools")
    window = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy",
              "PATH": tools + os.pathsep + os.environ.get("PATH", "")}
    cue = os.path.join(root, "demo", "demo.cue")
    recorded = fake_zenity(tools, cue, 0)
    r = run_until([fw, "--no-launcher", "--renderer", "software"], cwd, EXECUTING, env=window)
    argv = open(recorded).read().splitlines()
    expect("--file-selection" in argv and "--title=" + DISC_TITLE in argv,
           f"the dialog arguments {argv}", r)
    expect("--file-filter=PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd) | *.cue *.CUE "
           "*.bin *.BIN *.img *.IMG *.iso *.ISO *.car *.CAR *.chd *.CHD" in argv
           and "--file-filter=All Files (*.*) | *" in argv, f"the filters {argv}", r)
    expect(DEMO_BOOT in r.out, "the picked disc must boot", r)
    expect(open(os.path.join(root, "disc.cfg")).read() == "demo/demo.cue\n", "disc.cfg", r)
    os.remove(os.path.join(root, "disc.cfg"))
    fake_zenity(tools, "", 1)
    r = run([fw, "--no-launcher", "--renderer", "software"], cwd, env=window)
    expect(r.code == 1 and NO_DISC in r.err and EXECUTING not in r.out,
           "a cancelled dialog ends the run", r)


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def case_disc_content(args, root, cwd):
    fw = layout(args, root)
    iso = os.path.join(cwd, "demo.iso")
    shutil.copy(os.path.join(args.build, "demo", "demo.iso"), iso)
    sectors = os.path.getsize(iso) // 2048
    toc = f"fenwarp-toc-v1\ntracks=1\nleadout={sectors}\nt=1,a=0,start=0,pregap=0\n"
    fp = hashlib.sha256(toc.encode()).hexdigest()
    wrong = fp[:-1] + ("0" if fp[-1] != "0" else "1")
    head = 'disc = "demo/demo.cue"\n'
    for key, good, bad, refusal in (
            ("required_disc_fps", fp, wrong, "fenwarp: Unsupported disc layout. Use the original "
             "disc and track layout; apply changes through Mods.\n"),
            ("required_disc_sha256", sha256_of(iso), wrong, "fenwarp: Unsupported disc image. Use "
             "the verified original disc; apply changes through Mods. Disc SHA-256: "
             + sha256_of(iso) + "\n")):
        edit_game_toml(root, head, f'{head}{key} = ["{good}"]\n')
        r = run_until([fw, "--headless", "--disc", iso], cwd, EXECUTING)
        expect(DEMO_BOOT in r.out, f"{key}: the matching disc must boot", r)
        edit_game_toml(root, good, bad)
        r = run([fw, "--headless", "--disc", iso], cwd)
        expect(r.code == 1 and refusal + refused(iso, NOT_REQUIRED) in r.err,
               f"{key}: the refusal", r)
        edit_game_toml(root, f'{key} = ["{bad}"]\n', "")
    # An image without a volume descriptor at sector 16 has no layout to check.
    blank = os.path.join(cwd, "blank.iso")
    with open(blank, "wb") as f:
        f.write(b"\0" * 2048 * 20)
    edit_game_toml(root, head, f'{head}required_disc_fps = ["{fp}"]\n')
    r = run([fw, "--headless", "--disc", blank], cwd)
    expect(r.code == 1 and "fenwarp: Cannot verify the required original disc layout. Select the "
           "original supported disc image.\n" + refused(blank, NOT_REQUIRED) in r.err,
           "a disc without a layout", r)
    edit_game_toml(root, f'required_disc_fps = ["{fp}"]\n', "")


def case_bios_choice(args, root, cwd):
    fw = layout(args, root)
    other = os.path.join(cwd, "other.bin")
    data = os.urandom(524288)
    with open(other, "wb") as f:
        f.write(data)
    # Only the bundled BIOS and no module toolchain: any --bios is ignored without a message.
    r = run_until([fw, "--headless", "--bios", other], cwd, EXECUTING)
    expect(f"fenwarp runtime: loading BIOS from {root}/bios/OpenBIOS.BIN\n" in r.out
           and "BIOS Mismatch" not in r.err, "the bundled BIOS must be used", r)
    edit_game_toml(root, "[recompiler]", "[runtime]\nopenbios = false\n\n[recompiler]")
    r = run([fw, "--headless", "--bios", other], cwd)
    crc = f"{zlib.crc32(data):08X}"
    expect(r.code == 1 and f"BIOS Mismatch: That BIOS (524288 bytes, CRC32 {crc}) is not an image "
           "this build was compiled from.\n\nThis build accepts: (this build ships its own BIOS)"
           "\n\nThe compiled-in code would execute against mismatched data and crash.\n"
           "fenwarp: no BIOS selected; exiting.\n" in r.err, "the mismatch report", r)
    edit_game_toml(root, "[runtime]\nopenbios = false\n\n", "")
    os.remove(os.path.join(root, "bios", "OpenBIOS.BIN"))
    r = run([fw, "--headless"], cwd)
    expect(r.code == 1 and "Bundled BIOS Missing: This build ships its own BIOS (OPENBIOS), but "
           "the bundled image is missing or does not match.\n\nExpected next to the executable:\n"
           "bios/openbios.bin\n\nReinstall or rebuild.\nfenwarp: no BIOS selected; exiting.\n"
           in r.err, "the missing bundled BIOS", r)


def regional_package(args, root):
    """Two copies of the program and two discs, each disc the other copy's."""
    for name in ("fw-a", "fw-b"):
        shutil.copy2(args.program, os.path.join(root, name))
    discs = [make_iso(root, f"SLES_000.0{n}", f"disc{n}") for n in (1, 2)]
    entries = "".join(
        f'[[profile]]\nid = "SLES-0000{n}"\nsha256 = "{sha256_of(disc)}"\n'
        f'size = {os.path.getsize(disc)}\nbackend = "{exe}"\n\n'
        for n, disc, exe in ((1, discs[0], "fw-a"), (2, discs[1], "fw-b")))
    return discs, entries


def write_catalog(root, text):
    with open(os.path.join(root, "regional-launch.toml"), "w") as f:
        f.write(text)


def case_regional(args, root, cwd):
    discs, entries = regional_package(args, root)
    write_catalog(root, entries)
    fw_a = os.path.join(root, "fw-a")
    selection = os.path.join(root, "europe-selection.toml")
    r = run([fw_a, "--regional-probe", "--disc", discs[1]], cwd)
    expect(r.code == 0 and r.out == "regional profile=SLES-00002 backend=fw-b\n"
           and "main() entered" not in r.err and not os.path.exists(selection), "the probe", r)
    r = run([fw_a, "--regional-select-only", "--disc", discs[1]], cwd)
    expect(r.code == 0 and "regional profile=SLES-00002 backend=fw-b\n" in r.out, "select", r)
    record = open(selection).read()
    expect('profile = "SLES-00002"' in record and f'disc = "{discs[1]}"' in record,
           f"the selection {record!r}", r)
    r = run([fw_a, "--regional-exec-probe", "--disc", discs[1]], cwd)
    expect(r.code == 0, "the hand-off must exit 0", r)
    # The started copy inherits our output pipe, so its line is read before the run returns.
    expect("regional entered=SLES-00002\n" in r.out, "the other copy must be entered", r)
    # The launcher's route: the disc is classified, then the pending executable is started.
    r = run([fw_a, "--regional-ui-route-probe", "--disc", discs[1]], cwd)
    expect(r.code == 0 and "regional entered=SLES-00002\n" in r.out, "the launcher's route", r)
    # A remembered selection that cannot be read leaves no disc.
    with open(selection, "w") as f:
        f.write("disc = [\n")
    r = run([fw_a, "--regional-probe"], cwd)
    expect(r.code == 1 and r.err == "Ignoring unreadable European selection record\n",
           "an unreadable selection", r)
    os.remove(selection)
    r = run([fw_a, "--regional-probe", "--disc", os.path.join(cwd, "none.iso")], cwd)
    expect(r.code == 1 and "Unsupported European disc or missing backend\n" in r.err,
           "an unknown disc", r)
    for text, message in (
            ("profile = []\n", "Executable not declared in regional catalog"),
            (entries.replace('backend = "fw-b"', 'backend = "../x"'),
             "Profile backend escapes package"),
            (entries.replace('backend = "fw-b"', 'backend = "/bin/true"'),
             "Profile backend must be relative"),
            (entries.replace('id = "SLES-00002"', 'id = "SLES-00001"'),
             "Duplicate regional profile"),
            # A digest of 63 or 65 hexadecimal digits, or a size of 0, is no identity.
            (re.sub(r'sha256 = "([0-9a-fA-F]{64})"', lambda m: f'sha256 = "{m[1][:63]}"',
                    entries, count=1), "Invalid regional identity"),
            (re.sub(r'sha256 = "([0-9a-fA-F]{64})"', lambda m: f'sha256 = "{m[1]}0"', entries,
                    count=1), "Invalid regional identity"),
            (re.sub(r"size = \d+", "size = 0", entries, count=1), "Invalid regional identity")):
        write_catalog(root, text)
        r = run([fw_a, "--regional-probe", "--disc", discs[1]], cwd)
        expect(r.code == 1 and r.err == f"regional launcher: {message}\n", message, r)
    write_catalog(root, entries)
    os.chmod(root, 0o777)
    try:
        r = run([fw_a, "--regional-probe", "--launcher-disc-check", "--disc", discs[1]], cwd)
    finally:
        os.chmod(root, 0o700)
    expect(f"fenwarp: not trusting {root}/regional-launch.toml for regional launch: "
           in r.err and "fenwarp: main() entered" in r.err and "regional profile" not in r.out,
           "an untrusted catalog counts as absent", r)
    # A copy of a regional package reads the game.toml beside itself; none there ends the run.
    r = run([fw_a, "--headless"], cwd)
    expect(r.code == 1 and r.err.endswith("Missing regional backend game.toml\n")
           and "main() entered" in r.err, "a regional copy without its game.toml", r)
    layout(args, root)
    r = run_until([fw_a, "--headless"], cwd, EXECUTING)
    expect(f"fenwarp: loaded game config {root}/game.toml (Fenwarp Demo, SLUS-00001)\n" in r.out,
           "the regional copy's own game.toml", r)


WORKER_TOML = ('[game]\nname = "W"\nid = "SLUS-00001"\nexe = "none.exe"\n'
               'load_address = "0x80010000"\nentry_pc = "0x80010000"\ntext_size = "0x1000"\n'
               'stack_base = "0x801FFF00"\n\n[recompiler]\nseeds = "none.seeds"\n\n'
               '[runtime]\noverlay_cache = true\n')


def case_worker(args, root, cwd):
    pkg = os.path.join(root, "pkg")
    os.makedirs(pkg)
    fw = os.path.join(pkg, "marrowline")
    place(args.program, fw)
    toml_path = os.path.join(pkg, "game.toml")

    def worker_run(extra_toml, env=None, argv=()):
        with open(toml_path, "w") as f:
            f.write(WORKER_TOML + extra_toml)
        return run([fw, "--launcher-disc-check", *argv], cwd, env=env)

    r = worker_run("")
    expect(f"fenwarp: additive overlay capture store = {pkg}/overlay_captures.json (+ .d "
           "history)\n" in r.out and "blocklist" not in r.out and "enabled" not in r.out,
           "the capture store alone", r)
    for blocks, line in ((["0x80100000"], "1 entry"), (["0x80100000", "0x80200000"], "2 entries")):
        listed = ", ".join(f'"{b}"' for b in blocks)
        r = worker_run(f"overlay_native_block = [{listed}]\n")
        expect(f"fenwarp: overlay native blocklist seeded with {line}\n" in r.out, line, r)
    enabled = (f"fenwarp: overlay autocompile enabled (gcc); cache={pkg}/cache; "
               f"captures={pkg}/overlay_captures.json\n")
    gcc_on_path = shutil.which("gcc") or shutil.which("cc") or shutil.which("clang")
    if gcc_on_path:
        r = worker_run('overlay_autocompile_cmd = "true"\n')
        expect(enabled in r.out, "the configured command", r)
    for value, off in (("1", True), ("0", False)):
        r = worker_run('overlay_autocompile_cmd = "true"\n',
                       env={"PSX_OVERLAY_AUTOCOMPILE_OFF": value})
        expect(("fenwarp: overlay autocompile disabled by environment\n" in r.out) == off,
               f"PSX_OVERLAY_AUTOCOMPILE_OFF={value}", r)
    # The environment's captures, relative to the project root (game.toml's folder here).
    for env, path in (({"PSX_OVERLAY_CAPTURES": "env/c.json"}, f"{pkg}/env/c.json"),
                      ({"PSX_OVERLAY_CAPTURE_ROOT": "croot"},
                       f"{pkg}/croot/SLUS-00001/overlay_captures.json")):
        r = worker_run("", env=env)
        expect(f"capture store = {path} (+" in r.out, f"captures from {env}", r)
    # Captures named by a settings file beside the program, relative to that file's folder.
    with open(os.path.join(pkg, ".fenwarp.env"), "w") as f:
        f.write('# where captures go\nPSX_OVERLAY_CAPTURES = "caps/c.json"\n')
    r = worker_run("")
    expect(f"capture store = {pkg}/caps/c.json (+" in r.out and os.path.isdir(
        os.path.join(pkg, "caps")), "the settings file's captures", r)
    os.remove(os.path.join(pkg, ".fenwarp.env"))
    # game.toml one folder above the program, in a folder others may write.
    os.remove(toml_path)
    above = os.path.join(root, "game.toml")
    with open(above, "w") as f:
        f.write(WORKER_TOML + 'overlay_autocompile_cmd = "true"\n')
    os.chmod(root, 0o777)
    try:
        r = run([fw, "--launcher-disc-check"], cwd)
        named = run([fw, "--launcher-disc-check", "--game", above], cwd)
    finally:
        os.chmod(root, 0o700)
    expect(f"fenwarp: not trusting {above} for overlay_autocompile_cmd: " in r.err
           and "autocompile enabled" not in r.out, "an untrusted game.toml's command", r)
    if gcc_on_path:
        expect("fenwarp: overlay autocompile enabled (gcc)" in named.out
               and "not trusting" not in named.err, "a game.toml named with --game", named)


def launcher_run(fw, root, cwd, script, settings=None, env=None):
    """fw-fixture with the scripted launcher window; settings.toml written first when given."""
    with open(os.path.join(root, "launcher.txt"), "w") as f:
        f.write(script)
    if settings is not None:
        with open(os.path.join(root, "settings.toml"), "w") as f:
            f.write(settings)
    return run([fw, "--launcher", "--headless"], cwd,
               env={"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy",
                    "FW_FAKE_LAUNCHER": os.path.join(root, "launcher.txt"), **(env or {})})


def case_launcher_seed(args, root, cwd):
    """The launcher starts from settings.toml with the variables read before it over the file,
    not from those read after it; what it hands back is what settings.toml keeps."""
    fw = fixture(args, root)
    settings = '[video]\nvsync = "vrr"\nrender_thread = false\n'

    def saved_value(key):
        found = re.search(rf"^{key}\s*=\s*(\S+)$",
                          open(os.path.join(root, "settings.toml")).read(), re.M)
        return found.group(1) if found else None

    cases = [  # (variables, script, launcher's vsync row, saved vsync, saved render_thread)
        ({}, "result 1\n", 4, '"vrr"', "false"),
        ({"PSX_VSYNC": "0"}, "result 1\n", 2, '"immediate"', "false"),
        ({"PSX_RENDER_THREAD": "1"}, "result 1\n", 4, '"vrr"', "false"),
        ({"PSX_VSYNC": "0"}, "set vsync 1\nset render_thread 1\nresult 1\n", 2, '"on"', "true"),
    ]
    for env, script, shown, vsync, render_thread in cases:
        r = launcher_run(fw, root, cwd, script, settings, env)
        what = f"{env} {script!r}"
        expect(r.code == 0 and "fenwarp: launcher closed; exiting.\n" in r.out, what, r)
        expect(f"in vsync={shown}\n" in r.out and "in render_thread=0\n" in r.out,
               f"{what}: the launcher's first values", r)
        expect(saved_value("vsync") == vsync and saved_value("render_thread") == render_thread,
               f"{what}: settings.toml keeps vsync {saved_value('vsync')} and render_thread "
               f"{saved_value('render_thread')}", r)
    # The pad hotkeys, fast forward and rewind reach the launcher through the same merge, and
    # what it hands back is kept beside what it did not touch.
    settings = "[hotkeys]\nrewind_pad = 5\nfast_forward_speed = 2.5\n[rewind]\ndepth = 80\n"
    r = launcher_run(fw, root, cwd, "set shortcut_pad3 9\nresult 1\n", settings)
    expect(all(f"in {line}\n" in r.out
               for line in ("shortcut_pad0=5", "ff_speed=25", "rewind_depth=80")),
           "the launcher starts from settings.toml's hotkeys and rewind", r)
    kept = {key: saved_value(key) for key in ("rewind_pad", "fast_forward_toggle_pad", "depth")}
    expect(kept == {"rewind_pad": "5", "fast_forward_toggle_pad": "9", "depth": "80"},
           f"settings.toml keeps {kept}", r)


def case_launcher(args, root, cwd):
    fw = fixture(args, root)
    os.makedirs(os.path.join(root, "demo"))
    for name in DEMO_FILES:
        place(os.path.join(args.build, "demo", name), os.path.join(root, "demo", name))
    sidecars = [os.path.join(root, n) for n in ("bios.cfg", "disc.cfg")]
    r = launcher_run(fw, root, cwd, "result 1\n")
    expect(r.code == 0 and "fenwarp: launcher closed; exiting.\n" in r.out
           and os.path.exists(os.path.join(root, "settings.toml"))
           and not any(os.path.exists(p) for p in sidecars), "a closed launcher", r)
    expect("in card_api=1\n" in r.out, "the launcher is handed the card service", r)
    r = launcher_run(fw, root, cwd, f"out {root}/demo/demo.cue\nresult 0\n")
    expect(r.code == 0 and open(sidecars[0]).read() == "\n"
           and open(sidecars[1]).read() == "demo/demo.cue\n", "play writes the sidecars", r)
    # A match the launcher settled becomes the session's netplay settings; this build has no
    # transport, so the session stops at the start failure, with the launcher's values, and the
    # match, which came from the lobby, goes back there.
    r = launcher_run(fw, root, cwd, f"out {root}/demo/demo.cue\nset np_ready 1\nset np_slot 1\n"
                     "set np_slots 3\nset np_mask 6\nset np_session 42\n"
                     "set np_bind 0.0.0.0:7100\nset np_peer 10.0.0.2:7000\nresult 0\n")
    expect("fenwarp: launcher netplay slot=1 slots=3 mask=0x6 bind=0.0.0.0:7100 "
           "peer=10.0.0.2:7000 session=42\n" in r.out, "the launcher's match", r)
    expect_in_order(r, ["fenwarp: netplay start failed (-1) — This build has no netplay: it was "
                        "built without the netplay library. (slot=1 bind=0.0.0.0:7100 "
                        "peer=10.0.0.2:7000)\n",
                        "fenwarp: netplay ended (netplay_start_failed) — returning to lobby\n"])
    expect(r.code == 0, f"the lobby return ends the run: {r.code}", r)
    # The netplay name and lobby address survive the launcher; the name is the launcher's.
    # Load turbo is the mods' choice: a stale settings value is neither shown nor kept.
    r = launcher_run(fw, root, cwd, "set turbo_loads 1\nresult 1\n",
                     '[netplay]\nplayer_name = "Ann"\nlobby_url = "ws://lobby.invalid:8765"\n'
                     '[video]\nturbo_loads = true\n')
    saved = open(os.path.join(root, "settings.toml")).read()
    expect("in player_name=Ann\n" in r.out and "in turbo_loads=0\n" in r.out
           and 'player_name = "Ann"' in saved and 'lobby_url = "ws://lobby.invalid:8765"' in saved
           and "turbo_loads" not in saved, f"the netplay texts kept: {saved}", r)
    r = launcher_run(fw, root, cwd, "set player_name Bob\nresult 1\n")
    saved = open(os.path.join(root, "settings.toml")).read()
    expect('player_name = "Bob"' in saved and 'lobby_url = "ws://lobby.invalid:8765"' in saved,
           f"the launcher's name saved: {saved}", r)
    # A pad hotkey the player cleared stays cleared; a code the hotkeys do not know takes the
    # default.
    r = launcher_run(fw, root, cwd, "set shortcut_pad0 0\nset shortcut_pad3 50\nresult 1\n",
                     "[hotkeys]\nrewind_pad = 1272\nfast_forward_toggle_pad = 1004\n")
    saved = open(os.path.join(root, "settings.toml")).read()
    expect("in shortcut_pad0=1272\n" in r.out and "in shortcut_pad3=1004\n" in r.out
           and re.search(r"^rewind_pad\s*=\s*0$", saved, re.M)
           and re.search(r"^fast_forward_toggle_pad\s*=\s*0$", saved, re.M),
           f"hotkeys back: {saved}", r)
    os.remove(os.path.join(root, "settings.toml"))
    # settings.toml holds widths from 640 on; narrower ones are covered by the unit table.
    for width, scale in ((1000, 3), (640, 2), (2000, 4)):
        r = launcher_run(fw, root, cwd, "result 1\n", f"[video]\nwindow_width = {width}\n")
        expect(f"in window_scale={scale}\n" in r.out, f"width {width}", r)
    r = launcher_run(fw, root, cwd, "set deadzone_pct 10\nresult 1\n",
                     "[controller]\ndeadzone = 3277\n[hotkeys]\nfast_forward_speed = 2.25\n")
    expect("in deadzone_pct=10\n" in r.out and "in ff_speed=23\n" in r.out, "the conversions", r)
    saved = open(os.path.join(root, "settings.toml")).read()
    expect(re.search(r"^deadzone\s*=\s*3276$", saved, re.M), f"10 per cent saved: {saved}", r)
    os.remove(os.path.join(root, "settings.toml"))
    short = os.path.join(cwd, "short.bin")
    with open(short, "wb") as f:
        f.write(b"\0" * 524287)
    card = os.path.join(cwd, "card.mcd")
    with open(card, "wb") as f:
        f.write(b"\0" * 100)
    r = launcher_run(fw, root, cwd, f'call bios_verify ""\ncall bios_verify {short}\n'
                     f'call disc_verify ""\ncall memcard_inspect {card}\nresult 1\n')
    expect("bios_verify result=1 usable=1 recognised=0 needs_prepare=0 message=Using bundled "
           "OpenBIOS.\n" in r.out, "no BIOS chosen", r)
    # This build offers no BIOS choice (only built-in images, no module toolchain).
    expect("bios_verify result=1 usable=0 recognised=0 needs_prepare=0 message=This build runs "
           "its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear the BIOS field to "
           "play.\n" in r.out, "a retail BIOS is refused", r)
    expect("disc_verify result=0 " in r.out, "an empty disc path gives no verdict", r)
    expect("memcard_inspect result=1 formatted=0 used_blocks=0\n" in r.out, "a short card", r)
    # Disc preparation, offered once tools/prepare_disc.py is found beside or above the program.
    dump = os.path.join(cwd, "dump.iso")
    with open(dump, "wb") as f:
        f.write(b"\0" * 4896)
    r = launcher_run(fw, root, cwd, f"call disc_prepare {dump}\nresult 1\n")
    expect("disc_prepare offered=0\n" in r.out, "no tool, no offer", r)
    os.makedirs(os.path.join(root, "tools"))
    with open(os.path.join(root, "tools", "prepare_disc.py"), "w") as f:
        f.write("import os, sys\nout = sys.argv[sys.argv.index('--out-dir') + 1]\n"
                "open(os.path.join(out, 'Qvar (USA).cue'), 'w').write(sys.argv[1])\n")
    r = launcher_run(fw, root, cwd, f"call disc_prepare {dump}\ncall disc_prepare "
                     f"{cwd}/none.iso\nresult 1\n")
    expect(f"disc_prepare result=1 out={root}/qvar/Qvar (USA).cue error=\n" in r.out
           and open(os.path.join(root, "qvar", "Qvar (USA).cue")).read() == dump,
           "the prepared image", r)
    # The setup's progress bar moves with the conversion; a refused dump reports none.
    expect_in_order(r, ["progress 0.05 Converting the 2448-byte dump\u2026\n",
                        "progress 0.90 Checking the prepared image\u2026\n",
                        "progress 1.00 Disc ready.\n",
                        "disc_prepare result=1 ", "disc_prepare result=0 "])
    expect(r.out.count("progress ") == 3, "one report a step", r)
    expect("disc_prepare result=0 out= error=Source dump not found.\n" in r.out, "no dump", r)
    with open(os.path.join(root, "game.toml"), "w") as f:
        f.write(WORKER_TOML.replace("overlay_cache = true", "overlay_cache = false") +
                '\n[controller]\ndirect_shortcut = "fast_forward"\n'
                'direct_shortcut_button = "x"\n')
    r = launcher_run(fw, root, cwd, "set multitap_analog 0\nresult 1\n")
    expect("in shortcut_default_pad=1272,2040,1004,0\n" in r.out
           and "in direct_shortcut=3\n" in r.out, "the direct shortcut", r)
    game = open(os.path.join(root, "game.toml")).read()
    expect(re.search(r"^multitap_analog\s*=\s*false$", game, re.M), f"written back: {game}", r)
    # A pad mode locked by game.toml leaves the file alone.
    with open(os.path.join(root, "game.toml"), "w") as f:
        f.write(game.replace("multitap_analog = false", "lock_mode = true"))
    r = launcher_run(fw, root, cwd, "set multitap_analog 0\nresult 1\n")
    expect("multitap_analog" not in open(os.path.join(root, "game.toml")).read(),
           "a locked pad mode", r)


def case_game_options(args, root, cwd):
    fw = layout(args, root)
    options = os.path.join(root, "game_options.toml")
    with open(options, "w") as f:
        f.write('[[option]]\nname = "volume"\naddr = "0x800F0010"\nsize = 1\n')
    r = run_until([fw, "--headless"], cwd, EXECUTING)
    expect(f"fenwarp: game options persistence armed (1 field(s)) -> {root}/SLUS-00001.options\n"
           in r.out, "the options must be armed in the writable folder", r)
    with open(options, "w") as f:
        f.write('[[option]]\nname = "volume"\naddr = "0x800F0010"\nsize = 3\n')
    r = run_until([fw, "--headless"], cwd, EXECUTING)
    expect("fenwarp: game_options.toml ignored: " in r.err and EXECUTING in r.out,
           "a bad options file is reported and the run goes on", r)


def enable_bundled(args, root, features):
    """The bundled packages in the program's mods folder, with (package, option, value) enabled."""
    mods = os.path.join(root, "mods")
    shutil.copytree(os.path.join(args.build, "mods", "bundled"), os.path.join(mods, "bundled"))
    state = "format_version = 2\n"
    for package, _, _ in features:
        state += f'\n[[package]]\nid = "psx.enhancement.{package}"\nenabled = true\n'
    for package, option, value in features:
        state += (f'\n[[feature]]\npackage_id = "psx.enhancement.{package}"\nid = "{package}"\n'
                  f'enabled = true\n[feature.values]\n"{option}" = "{value}"\n')
    with open(os.path.join(mods, "state.toml"), "w") as f:
        f.write(state)


def case_mod_speed(args, root, cwd):
    """The built-in speed plugins' requests reach the session: load turbo and the disc divisor."""
    fw = layout(args, root)
    enable_bundled(args, root, (("fast-loading", "multiplier", "12"),
                                ("cd-speed", "multiplier", "2")))
    r = run_until([fw, "--headless"], cwd, EXECUTING)
    expect("fenwarp: mod selected 12x load acceleration (0 release frames)\n" in r.out,
           "the mod's load acceleration is taken at the session start", r)
    expect("fenwarp: disc speed divisor=2 (applied post-BIOS, instant budget " in r.out,
           "the mod's disc divisor wins over the configured speed", r)


def case_mod_look(args, root, cwd):
    """The CRT filter plugin's screen model is the session's, over the title's raw picture."""
    fw = layout(args, root)
    r = run_until([fw, "--headless"], cwd, EXECUTING)
    expect("screen-colour model" not in r.out, "the demo's own picture is raw", r)
    enable_bundled(args, root, (("crt-filter", "screen_model", "trinitron"),))
    r = run_until([fw, "--headless"], cwd, EXECUTING)
    expect_in_order(r, ["fenwarp: host enhancements: CRT Filter\n",
                        "fenwarp: screen-colour model trinitron\n"])


# Environment switches that are not understood: the variable, its value, the stream and the line.
ENV_MESSAGES = (
    ("PSX_GTE_FOV_SCALE", "9", "err",
     'fenwarp: PSX_GTE_FOV_SCALE="9" ignored (must be a number > 0 and <= 8)\n'),
    ("PSX_GTE_FOV_SCALE", "1.5x", "err",
     'fenwarp: PSX_GTE_FOV_SCALE="1.5x" ignored (must be a number > 0 and <= 8)\n'),
    ("PSX_GTE_FOV_SCALE", "0x1p1", "err",
     'fenwarp: PSX_GTE_FOV_SCALE="0x1p1" ignored (must be a number > 0 and <= 8)\n'),
    ("PSX_INTERNAL_RESOLUTION", "huge", "out",
     "fenwarp: PSX_INTERNAL_RESOLUTION=huge not understood (native, 720p, 1080p, 1440p, 4k, 5k, "
     "8k, display, or lines)\n"),
    ("PSX_SUPERSAMPLE", "9.0", "out", "fenwarp: PSX_SUPERSAMPLE=9.0 not understood (1.0..4.0)\n"),
    ("PSX_AA_MODE", "msaa", "out",
     "fenwarp: PSX_AA_MODE=msaa not understood (off, fxaa, fxaa_hq)\n"),
    ("PSX_DYNRES_MIN", "x", "out",
     "fenwarp: PSX_DYNRES_MIN=x not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, "
     "or lines)\n"),
    ("PSX_FRAME_GEN_METHOD", "warp", "err",
     "fenwarp: PSX_FRAME_GEN_METHOD=warp ignored (redraw|reprojection)\n"),
)


def case_env_messages(args, root, cwd):
    fw = layout(args, root)
    for name, value, stream, line in ENV_MESSAGES:
        r = run_until([fw, "--headless"], cwd, EXECUTING, env={name: value})
        expect(line in getattr(r, stream), f"{name}={value}: missing {line!r}", r)
    # Accepted values and an empty method print nothing.
    quiet = {"PSX_GTE_FOV_SCALE": "2.5 ", "PSX_INTERNAL_RESOLUTION": "1080p",
             "PSX_SUPERSAMPLE": "2.0", "PSX_AA_MODE": "fxaa", "PSX_FRAME_GEN_METHOD": ""}
    r = run_until([fw, "--headless"], cwd, EXECUTING, env=quiet)
    expect("ignored" not in r.out + r.err and "not understood" not in r.out + r.err,
           "accepted values must pass silently", r)


def case_load_slot(args, root, cwd):
    fw = layout(args, root)
    for value in ("12", "-1", "3x"):
        r = run_until([fw, "--headless"], cwd, EXECUTING, env={"PSX_LOAD_SLOT": value})
        expect(f"fenwarp: PSX_LOAD_SLOT={value} ignored (expected 0..11)\n" in r.err,
               f"PSX_LOAD_SLOT={value} must be reported", r)


def case_headless_order(args, root, cwd):
    fw = layout(args, root)
    r = run_until([fw, "--headless"], cwd, "thread scheduler")
    expect_in_order(r, [
        f"fenwarp: loaded game config {root}/game.toml (Fenwarp Demo, SLUS-00001)",
        f"fenwarp runtime: loading BIOS from {root}/bios/OpenBIOS.BIN",
        "fenwarp: renderer backend requested: opengl (headless)",
        "fenwarp: disc region NTSC-U (serial SLUS-00001)",
        "fenwarp: text image guard armed (0x00010000..0x",
        ", local EXE)",
        "fenwarp: headless frontend enabled",
        "fenwarp: bios_backend=HLE (LLE fallback)  bios_boot=HLE (shell skipped)  image=OPENBIOS",
        EXECUTING,
        "fenwarp: thread scheduler = HLE (deterministic TCB) (PSX_HLE_SCHEDULER)",
    ])


def case_lle_env(args, root, cwd):
    fw = layout(args, root)
    r = run_until([fw, "--headless"], cwd, "thread scheduler",
                  env={"PSX_BIOS_HLE": "0", "PSX_HLE_SCHEDULER": "0"})
    expect_in_order(r, [
        "fenwarp: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=OPENBIOS",
        "fenwarp: thread scheduler = LLE (host fibers) (PSX_HLE_SCHEDULER)"])
    # Guest threads on fibers: the exit is served wherever the guest runs, and still ends cleanly.
    expect(r.code == 0 and exit_origin(cwd) == "signal_sigterm", "SIGTERM must exit 0", r)


def case_disc_guard(args, root, cwd):
    fw = layout(args, root)
    exe = os.path.join(args.build, "demo", "SLUS_000.01")
    data = open(exe, "rb").read()
    entry, load, size = (int.from_bytes(data[o:o + 4], "little") for o in (0x10, 0x18, 0x1C))
    text = open(os.path.join(root, "game.toml")).read().replace(
        'disc = "demo/demo.cue"\n',
        f'disc = "demo/demo.cue"\nload_address = "0x{load:08X}"\nentry_pc = "0x{entry:08X}"\n'
        f'text_size = "0x{size:X}"\nstack_base = "0x801FFF00"\n')
    with open(os.path.join(root, "game.toml"), "w") as f:
        f.write(text)
    lo = load & 0x1FFFFFFF
    local = os.path.join(root, "demo", "SLUS_000.01")
    os.remove(local)
    r = run_until([fw, "--headless"], cwd, EXECUTING)
    expect(f"fenwarp: text image guard armed (0x{lo:08X}..0x{lo + size:08X}, disc SLUS_000.01)"
           in r.out, "without the local EXE the guard must come from the disc's boot file", r)
    with open(local, "wb") as f:  # a header alone is no executable to guard
        f.write(b"\0" * 2048)
    r = run_until([fw, "--headless"], cwd, EXECUTING)
    expect(", disc SLUS_000.01)\n" in r.out, "a 2,048-byte local EXE must not be used", r)


# Lines a session's start-up says about its command line: the arguments ("@" stands for the
# working folder), the environment, the stream, the text that must (True) or must not (False) be
# there. Each run goes on to the session, then ends with SIGTERM.
CLI_MESSAGES = (
    (["--bogus"], None, "err", "fenwarp: ignoring unknown option --bogus (see --help)\n", True),
    (["--regional-probe", "--window-title", "-t", "--renderer", "-r"], None, "err",
     "ignoring unknown option", False),
    (["--renderer"], None, "err", "fenwarp: ignoring --renderer: it needs a value (see --help)\n",
     True),
    (["--renderer", "softwar"], None, "err", "fenwarp: ignoring --renderer softwar: the renderer "
     "is software, opengl or vulkan (see --help)\n", True),
    (["--renderer", "Software"], None, "out", "fenwarp: renderer backend requested: opengl "
     "(headless)\n", True),
    (["--renderer", "sw"], None, "err", "fenwarp: ignoring --renderer sw: ", True),
    (["--renderer", "software"], None, "err", "fenwarp: ignoring --renderer", False),
    (["--bios", "/no/such.bin"], None, "err",
     "fenwarp: BIOS /no/such.bin not used: no such file; falling back to the bundled BIOS\n",
     True),
    (["--bios", "@/junk.bin"], None, "err",
     "fenwarp: BIOS @/junk.bin not used: this build runs only on its bundled BIOS; falling back "
     "to the bundled BIOS\n", True),
    (["--bios", "bios/OpenBIOS.BIN"], None, "err", "not used", False),
    (["--debug-port", "0"], None, "err",
     "fenwarp: --debug-port 0 ignored: the debug server is off; set PSX_DEBUG_SERVER=1 in the "
     "environment to switch it on\n", True),
    (["--debug-port", "0"], {"PSX_DEBUG_SERVER": "0"}, "err", "the debug server is off", True),
    (["--debug-port", "0"], {"PSX_DEBUG_SERVER": "1"}, "err", "the debug server is off", False),
)


def case_cli_messages(args, root, cwd):
    fw = layout(args, root)
    with open(os.path.join(cwd, "junk.bin"), "wb") as f:
        f.write(b"\x5a" * 524288)
    for extra, env, stream, text, present in CLI_MESSAGES:
        extra = [a.replace("@", cwd) for a in extra]
        text = text.replace("@", cwd)
        wd = root if extra[-1:] == ["bios/OpenBIOS.BIN"] else cwd
        r = run_until([fw, "--headless", *extra], wd, EXECUTING, env=env)
        expect((text in getattr(r, stream)) == present, f"{extra} {env}: {text!r} present must "
               f"be {present}", r)
        expect(EXECUTING in r.out and r.code == 0, f"{extra}: the session runs", r)


def case_bios_unreadable(args, root, cwd):
    """A named BIOS that cannot be read is named with that reason and the bundled one runs."""
    fw = layout(args, root)
    bios = os.path.join(cwd, "locked.bin")
    with open(bios, "wb") as f:
        f.write(b"\x5a" * 524288)
    os.chmod(bios, 0)
    os.chmod(cwd, 0o777)
    as_user = []
    if os.geteuid() == 0:  # root reads any file: run as a user who may not
        for folder, _, _ in os.walk(root):
            os.chown(folder, 65534, 65534)
        as_user = ["setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"]
    r = run_until([*as_user, fw, "--headless", "--bios", bios], cwd, EXECUTING,
                  env={"HOME": cwd})
    expect(f"fenwarp: BIOS {bios} not used: the file cannot be read; falling back to the "
           "bundled BIOS\n" in r.err, "the reason is given", r)
    expect(EXECUTING in r.out, "the bundled BIOS runs", r)


def case_help(args, root, cwd):
    """--help and -h print the usage text and end at once with 0, whatever else is given."""
    fw = layout(args, root)
    for argv in (["--help"], ["-h"], ["--headless", "--disc", "/no/such.cue", "--help"]):
        r = run([fw, *argv], cwd, timeout=10)
        expect(r.code == 0 and r.out.startswith("Usage: "), f"{argv}: the usage text", r)
        expect("main() entered" not in r.err, f"{argv}: nothing starts", r)
        for name in ("--bios FILE", "--disc FILE", "--debug-port N", "--headless", "--help",
                     "Shift+F5", "QuickLoad", "F10"):
            expect(name in r.out, f"{argv}: the usage names {name}", r)


def readme_table():
    """The rows of README.md's options and hotkeys table: (first column, second column)."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
    text = open(path, encoding="utf-8").read()
    section = text.split("## Options and hotkeys\n", 1)[1].split("\n## ", 1)[0]
    rows = [line.split("|")[1:3] for line in section.splitlines() if line.startswith("| ")]
    return [(a.strip(), b.strip()) for a, b in rows[1:]]  # the header row left out


def case_readme(args, root, cwd):
    """README.md's table names exactly the options the program takes and the hotkeys of its key
    map, as its usage text (from the option table and the key map) prints them."""
    fw = layout(args, root)
    usage = run([fw, "--help"], cwd, timeout=10)
    expect(usage.code == 0, "the usage text", usage)
    options_text, hotkeys_text = usage.out.split("\nOptions:\n", 1)[1].split("\nHotkeys", 1)
    column = r"^  (.+?)\s{2,}(\S.*)$"
    options = {m.group(1) for m in re.finditer(column, options_text, re.M)}
    hotkeys = {(m.group(1), m.group(2))
               for m in re.finditer(column, hotkeys_text.split("\n", 1)[1], re.M)}
    table = readme_table()
    readme_options = {a.strip("`") for a, _ in table if a.startswith("`--")}
    readme_hotkeys = {(a, re.split(r"[ :(]", b, 1)[0]) for a, b in table if not a.startswith("`")}
    expect(readme_options == options, f"options: README only {readme_options - options}, "
           f"program only {options - readme_options}")
    expect(readme_hotkeys == hotkeys, f"hotkeys: README only {readme_hotkeys - hotkeys}, "
           f"program only {hotkeys - readme_hotkeys}")
    expect(len(table) == len(readme_options) + len(readme_hotkeys), "one row each")


def case_empty_disc(args, root, cwd):
    """A zero-byte image is called empty or unreadable and refused, as a .bin, as a .cue and as a
    .cue naming a zero-byte .bin; the last line names the image and the reason."""
    fw = layout(args, root)
    open(os.path.join(cwd, "hollow.bin"), "wb").close()
    with open(os.path.join(cwd, "hollow.cue"), "w") as f:
        f.write('FILE "hollow.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
    open(os.path.join(cwd, "empty.bin"), "wb").close()
    open(os.path.join(cwd, "empty.cue"), "wb").close()
    for name in ("empty.bin", "empty.cue", "hollow.cue"):
        path = os.path.join(cwd, name)
        r = run([fw, "--headless", "--no-launcher", "--disc", path], cwd)
        expect("Disc Image Empty or Unreadable: The disc image is empty or cannot be read, so "
               "there is no game on it.\n\nSelected path:\n" + path + "\n" in r.err, name, r)
        expect("try to run it anyway" not in r.err and "could not mount" not in r.err
               and "CD001" not in r.err, f"{name}: no misleading words", r)
        expect(r.code == 1 and r.err.endswith(refused(path, "is empty or cannot be read"))
               and NO_DISC not in r.err, f"{name}: start-up ends naming the image", r)


def case_disc_damaged(args, root, cwd):
    """A cut CHD is damaged or incomplete, not missing; a .bin or .iso shorter than its volume
    gets one line saying so and still runs; the whole image says nothing of the kind."""
    fw = layout(args, root)
    cut = os.path.join(cwd, "cut.chd")
    with open(os.path.join(args.build, "demo", "demo.chd"), "rb") as f:
        whole = f.read()
    with open(cut, "wb") as f:
        f.write(whole[:len(whole) // 2])
    r = run([fw, "--headless", "--no-launcher", "--disc", cut], cwd)
    expect(r.code == 1 and "Disc Image Damaged or Incomplete: Could not open or decode the CHD "
           "disc image. (the file is cut short)\n\nSelected path:\n" + cut + "\n" in r.err
           and "Disc Image Not Found" not in r.err, "the cut CHD's title and reason", r)
    expect(r.err.endswith(refused(cut, "is damaged or incomplete")), "the cut CHD's last line", r)

    sectors = 188
    with open(os.path.join(args.build, "demo", "demo.bin"), "rb") as f:
        raw = f.read()
    expect(len(raw) == sectors * 2352, "the demo disc's size")
    iso = b"".join(raw[s * 2352 + 24:s * 2352 + 2072] for s in range(sectors))
    kept = 150
    for name, data, size in (("short.bin", raw, 2352), ("short.iso", iso, 2048)):
        path = os.path.join(cwd, name)
        with open(path, "wb") as f:
            f.write(data[:kept * size])
        r = run_until([fw, "--headless", "--no-launcher", "--disc", path], cwd, EXECUTING)
        line = (f"fenwarp: the disc image {path} holds {kept} sectors of data, but its ISO9660 "
                f"volume declares {sectors}; the image is incomplete\n")
        expect(EXECUTING in r.out and r.err.count(line) == 1, f"{name}: one line, then the run", r)
    whole_bin = os.path.join(cwd, "whole.bin")
    with open(whole_bin, "wb") as f:
        f.write(raw)
    r = run_until([fw, "--headless", "--no-launcher", "--disc", whole_bin], cwd, EXECUTING)
    expect(EXECUTING in r.out and "incomplete" not in r.err, "the whole image says nothing", r)


def damage_chd(args, source, target, sector, kind):
    """`source` rewritten to `target` with the hunk holding `sector` damaged; the hunk's number."""
    return subprocess.run([args.chd_damage, source, target, str(sector), kind], check=True,
                          capture_output=True, text=True).stdout.strip()


DAMAGED = "Disc Image Damaged or Incomplete: "


def expect_one_damage_report(r, path, text):
    """The run refused `path` with one damaged-image report of `text` and its last line, with no
    word of trying anyway or of mods."""
    expect(r.code == 1 and f"{DAMAGED}{text}\n\nSelected path:\n{path}\n" in r.err
           and r.err.count("Disc Image") == 1, f"one damaged-image report: {text!r}", r)
    expect(r.err.endswith(refused(path, "is damaged or incomplete")), "the last line", r)
    expect("anyway" not in r.err and "mods" not in r.err, "no word of running anyway or mods", r)


def case_disc_hunks_damaged(args, root, cwd):
    """A CHD hunk that does not decompress, or whose data does not match its CRC, is a read error:
    the image is damaged, and start-up says where and why once. Within the sectors start-up scans
    the scan finds it; further in, measuring the disc's content does."""
    fw = layout(args, root)
    demo = os.path.join(args.build, "demo", "demo.chd")
    scan = "The CHD header is present, but its data track could not be scanned."
    for kind, why in (("data", "does not decompress"), ("crc", "does not match its checksum")):
        path = os.path.join(cwd, f"hunk_{kind}.chd")
        hunk = damage_chd(args, demo, path, 16, kind)
        r = run([fw, "--headless", "--no-launcher", "--disc", path], cwd)
        expect_one_damage_report(r, path, f"{scan} (hunk {hunk} {why})")
    # The demo disc followed by more sectors than the scan reads, each its own, so that no hunk
    # is a copy of another.
    with open(os.path.join(args.build, "demo", "demo.bin"), "rb") as f:
        raw = bytearray(f.read())
    sectors = len(raw) // 2352
    scanned = 8192
    for lba in range(sectors, scanned + 200):
        sector = bytearray(2352)
        sector[0:4] = lba.to_bytes(4, "little")
        raw += sector
    with open(os.path.join(cwd, "long.bin"), "wb") as f:
        f.write(raw)
    with open(os.path.join(cwd, "long.cue"), "w") as f:
        f.write('FILE "long.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
    whole = os.path.join(cwd, "long.chd")
    subprocess.run(["chdman", "createcd", "-f", "-i", os.path.join(cwd, "long.cue"), "-o", whole],
                   check=True, capture_output=True)
    path = os.path.join(cwd, "long_damaged.chd")
    hunk = damage_chd(args, whole, path, scanned + 100, "data")
    r = run([fw, "--headless", "--no-launcher", "--disc", path], cwd)
    expect_one_damage_report(r, path, f"cannot finish decoding image fingerprint: {path} "
                                      f"(hunk {hunk} does not decompress)")
    r = run_until([fw, "--headless", "--no-launcher", "--disc", whole], cwd, EXECUTING)
    expect(EXECUTING in r.out and "Damaged" not in r.err, "the whole long image runs", r)


def case_disc_not_a_file(args, root, cwd):
    """A disc path naming a device, a named pipe or a folder is refused in one line before
    anything is read, from the command line, game.toml and settings.toml, and so is a cue sheet
    naming one as its track. Such runs hashed /dev/zero for ever or blocked on the pipe, until
    RUN_TIMEOUT ended them."""
    fw = layout(args, root)
    pipe = os.path.join(cwd, "pipe.bin")
    os.mkfifo(pipe)
    folder = os.path.join(cwd, "folder.iso")
    os.makedirs(folder)
    cue = os.path.join(cwd, "device.cue")
    with open(cue, "w") as f:
        f.write('FILE "/dev/zero" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
    device = "is a character device, not a file"
    for path, what in (("/dev/zero", device), ("/dev/urandom", device),
                       (pipe, "is a named pipe, not a file"),
                       (folder, "is a directory, not a file"),
                       (cue, f"names the track file /dev/zero, which {device}")):
        r = run([fw, "--headless", "--no-launcher", "--disc", path], cwd)
        expect(r.code == 1 and r.err.endswith(refused(path, what)), f"{path}: the one line", r)
        expect("Disc Image" not in r.err and "fenwarp: the disc image" not in r.err[:-len(refused(path, what))],
               f"{path}: nothing else said", r)
        r = run([fw, "--headless", "--launcher-disc-check", "--disc", path], cwd)
        expect(r.code == 1 and "launcher-disc-check " in r.out and " iso=0 " in r.out,
               f"{path}: the launcher's check ends", r)
    edit_game_toml(root, 'disc = "demo/demo.cue"', 'disc = "/dev/zero"')
    r = run([fw, "--headless"], cwd)
    expect(r.code == 1 and f"fenwarp: the disc image /dev/zero {device}\n" in r.err
           and NO_DISC in r.err and "Disc Image" not in r.err, "game.toml's device", r)
    with open(os.path.join(root, "settings.toml"), "w") as f:
        f.write(f'[disc]\npath = "{pipe}"\n')
    r = run([fw, "--headless"], cwd)
    expect(r.code == 1 and f"fenwarp: the disc image {pipe} is a named pipe, not a file\n" in r.err
           and NO_DISC in r.err and "Disc Image" not in r.err, "settings.toml's pipe", r)


def case_cue_nul_name(args, root, cwd):
    """A cue sheet FILE name holding a NUL byte is refused with its whole line, the NUL shown
    escaped: cut at the NUL it named the demo's track file, which then ran (until RUN_TIMEOUT),
    and a name cut short cut the message short too."""
    fw = layout(args, root)
    shutil.copy(os.path.join(root, "demo", "demo.bin"), os.path.join(cwd, "demo.bin"))
    track = b'  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
    for name, line in (("cut.cue", b'FILE "demo.bin\0junk" BINARY'),
                       ("short.cue", b'FILE "d\0emo.bin" BINARY')):
        path = os.path.join(cwd, name)
        with open(path, "wb") as f:
            f.write(line + b"\n" + track)
        shown = line.decode().replace("\0", "\\x00")
        r = run([fw, "--headless", "--no-launcher", "--disc", path], cwd)
        expect(r.code == 1 and r.err.endswith(refused(
            path, f"names a track file with a NUL byte in its name: {shown}")), f"{name}: the line", r)
        expect(EXECUTING not in r.out and "Disc Image" not in r.err, f"{name}: nothing runs", r)


def case_settings_disc_gone(args, root, cwd):
    """A disc settings.toml names that is gone is named with settings.toml. Headless, with no
    other source to take, start-up ends with that line, not the prompt's advice to set the disc
    in game.toml; with disc.cfg to take next, it says so once and plays that disc."""
    fw = layout(args, root)
    settings = os.path.join(root, "settings.toml")
    with open(settings, "w") as f:
        f.write('[disc]\npath = "gone.cue"\n')
    line = f"fenwarp: the disc image {os.path.join(root, 'gone.cue')} named in {settings} does not exist"
    r = run([fw, "--headless"], cwd)
    expect(r.code == 1 and r.err.endswith(line + "; exiting.\n") and "cannot prompt" not in r.err
           and NO_DISC not in r.err, "the gone disc's line ends the run", r)
    with open(os.path.join(root, "disc.cfg"), "w") as f:
        f.write("demo/demo.cue\n")
    r = run_until([fw, "--headless"], cwd, EXECUTING)
    expect(DEMO_BOOT in r.out and r.err.count(line + "\n") == 1 and "exiting" not in r.err,
           "named once, then disc.cfg's disc plays", r)


READ_ONLY_WORDS = "Program Folder Not Writable: The program's folder must be writable: "


def read_only_layout(args, root, cwd):
    """The program's folder with no folder in it writable, run by a user who does not own it (root
    may write anywhere); the command prefix that runs as that user."""
    fw = layout(args, root)
    for folder, _, _ in os.walk(root):
        os.chmod(folder, 0o555)
    os.chmod(cwd, 0o777)
    if os.geteuid() != 0:
        return fw, []
    return fw, ["setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"]


def tree(root):
    return sorted(os.path.relpath(os.path.join(d, n), root)
                  for d, dirs, files in os.walk(root) for n in dirs + files)


def case_read_only_folder(args, root, cwd):
    """Headless, a read-only program folder ends start-up with the reason, before anything runs,
    and nothing is left in it."""
    fw, as_user = read_only_layout(args, root, cwd)
    before = tree(root)
    r = run([*as_user, fw, "--headless"], cwd, env={"HOME": cwd})
    expect(READ_ONLY_WORDS + root + "\n" in r.err and "(Permission denied)" in r.err,
           "the folder and the reason are named", r)
    expect(r.err.count(READ_ONLY_WORDS) == 1, "said once", r)
    expect(r.code == 1 and r.err.endswith("fenwarp: program folder not writable; exiting.\n"),
           "start-up ends with 1", r)
    expect(EXECUTING not in r.out and "fenwarp: mods unavailable" not in r.err and
           "cannot launch" not in r.err, "nothing runs after it", r)
    expect(tree(root) == before, "nothing is written into the folder", r)


def case_read_only_folder_window(args, root, cwd):
    """With a display the reason is said in a dialog before the launcher opens; the launcher opens
    once it is dismissed."""
    fw, as_user = read_only_layout(args, root, cwd)
    # The display's cookie is made readable for the other user. The message box is found by its
    # title and closed as a window manager would.
    closer = os.path.join(os.path.dirname(os.path.abspath(__file__)), "startup_window_close.py")
    script = ('chmod 644 "$XAUTHORITY"; "$@" >out.txt 2>&1 & p=$!; '
              'until grep -q "Program Folder Not Writable" out.txt; do sleep 0.1; done; '
              # No launcher for a while once the dialog's window shows: one that did not wait for
              # the dialog would open beside it.
              'until w=$(xwininfo -root -tree | sed -n \'s/^ *\\(0x[0-9a-f]*\\) "Program Folder '
              'Not Writable".*/\\1/p\'); [ -n "$w" ]; do sleep 0.1; done; sleep 2; '
              'grep -c "\\[launcher\\]" out.txt; '
              'python3 ' + closer + ' "$((w))"; '
              'for i in $(seq 1 300); do grep -q "\\[launcher\\]" out.txt && break; sleep 0.1; '
              'done; kill -TERM $p; wait $p; echo "exit_code=$?"; cat out.txt')
    p = subprocess.run(["xvfb-run", "-a", "-f", os.path.join(cwd, "xauth"), "bash", "-c", script,
                        "ro", *as_user, fw],
                       cwd=cwd, capture_output=True, text=True, timeout=180,
                       env=env_with({"HOME": cwd, "SDL_AUDIODRIVER": "dummy"}))
    r = Run(p.returncode, p.stdout, p.stderr)
    expect(r.out.startswith("0\n"), "the launcher waits for the dialog", r)
    expect_in_order(r, [READ_ONLY_WORDS + root + "\n", "[launcher]", ])
    expect(r.out.count(READ_ONLY_WORDS) == 1, "said once", r)


# ./run.sh: the environment (DISPLAY set or not), its arguments, what the program is started with
# (None: the 600-frame headless run instead).
RUN_SH = (
    ({}, [], None),
    ({"DISPLAY": ":77"}, [], []),
    ({"WAYLAND_DISPLAY": "wayland-9"}, ["--renderer", "software"], ["--renderer", "software"]),
    ({}, ["--disc", "x.cue"], ["--disc", "x.cue", "--headless"]),
)


def run_sh_tree(args, tree):
    """run.sh in a tree of its own: set-up and cmake do nothing, the guest core driver and the
    bundled default are the build's, the program records its arguments."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "run.sh")
    shutil.copy(source, os.path.join(tree, "run.sh"))
    for name, text in (("tools/setup.sh", "exit 0\n"), ("bin/cmake", "exit 0\n"),
                       ("build/marrowline", 'out="$(dirname "$0")/args"; : > "$out"\n'
                        'for a in "$@"; do echo "$a" >> "$out"; done\n')):
        path = os.path.join(tree, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + text)
        os.chmod(path, 0o755)
    for name in ("tests/boot/psxcore_boot", "bios/OpenBIOS.BIN", "demo/demo.cue", "demo/demo.bin"):
        os.makedirs(os.path.dirname(os.path.join(tree, "build", name)), exist_ok=True)
        os.symlink(os.path.join(args.build, name), os.path.join(tree, "build", name))


def case_run_sh(args, root, cwd):
    run_sh_tree(args, root)
    picture = os.path.join(root, "build", "headless-demo.png")
    for env, argv, started in RUN_SH:
        for leftover in (picture, os.path.join(root, "build", "args")):
            if os.path.exists(leftover):
                os.remove(leftover)
        env = dict(env, PATH=os.path.join(root, "bin") + os.pathsep + os.environ["PATH"])
        r = run([os.path.join(root, "run.sh"), *argv], cwd, env=env, timeout=120)
        expect(r.code == 0, f"{env} {argv}: exit 0", r)
        if started is None:
            m = re.search(r"^No display: ran the bundled demo for 600 frames in \d+\.\d{3} s "
                          r"\((\d+) frames/s, unpaced\)\.\nLast picture: (.*)$", r.out, re.M)
            expect(m and m.group(2) == picture and int(m.group(1)) > 0, "where and how fast", r)
            with open(picture, "rb") as f:
                expect(f.read(8) == b"\x89PNG\r\n\x1a\n", "the picture is a PNG", r)
            expect(not os.path.exists(os.path.join(root, "build", "args")), "no program run", r)
        else:
            with open(os.path.join(root, "build", "args")) as f:
                expect(f.read().splitlines() == started, f"{env} {argv}: program arguments", r)
            expect(not os.path.exists(picture), "no headless demo run", r)


def signal_case(args, root, cwd, sig, origin):
    fw = layout(args, root)
    proc = subprocess.Popen([fw, "--headless"], cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env_with(None))
    # The signal goes once the guest runs (its own "executing" line), however long start-up
    # takes on a loaded machine; then the pipes are drained to the end.
    out_lines = []
    for line in proc.stdout:
        out_lines.append(line)
        if line.startswith(EXECUTING):
            break
    proc.send_signal(sig)
    try:
        out, err = proc.communicate(timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
    r = Run(proc.returncode, "".join(out_lines) + out, err)
    expect(any(l.startswith(EXECUTING) for l in out_lines), "the run started the guest", r)
    expect(r.code == 0, "the signal exit must be 0", r)
    expect(exit_origin(cwd) == origin, f"the origin must be {origin}", r)


def case_sigterm(args, root, cwd):
    signal_case(args, root, cwd, signal.SIGTERM, "signal_sigterm")


def case_sigint(args, root, cwd):
    signal_case(args, root, cwd, signal.SIGINT, "signal_sigint")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def debug_request(port, line, wait=None):
    """One request line to the program's debug server; the whole reply as parsed JSON. The server
    is waited for up to `wait` seconds (RUN_TIMEOUT when not given)."""
    deadline = time.monotonic() + (RUN_TIMEOUT if wait is None else wait)
    while True:
        try:
            conn = socket.create_connection(("127.0.0.1", port), timeout=RUN_TIMEOUT)
            break
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)
    with conn:
        conn.sendall(line.encode() + b"\n")
        conn.shutdown(socket.SHUT_WR)
        reply = b""
        while chunk := conn.recv(65536):
            reply += chunk
    return json.loads(reply)


def case_debug_quit(args, root, cwd):
    fw = layout(args, root)
    port = free_port()
    proc = subprocess.Popen([fw, "--headless", "--debug-port", str(port)], cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=env_with({"PSX_DEBUG_SERVER": "1"}))
    pong = debug_request(port, '{"cmd":"ping"}')
    bye = debug_request(port, '{"cmd":"quit"}')
    out, err = proc.communicate(timeout=RUN_TIMEOUT)
    r = Run(proc.returncode, out, err)
    expect(pong.get("pong") is True and bye.get("ok") is True, f"replies {pong} {bye}", r)
    expect(r.code == 0 and exit_origin(cwd) == "tcp_quit", "quit must end the run with 0", r)


def case_debug_savestate(args, root, cwd):
    """The session sets save states up beside the program: a save over the debug server leaves
    slot 0 in the BIOS family's folder."""
    fw = layout(args, root)
    port = free_port()
    proc = subprocess.Popen([fw, "--headless", "--debug-port", str(port)], cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=env_with({"PSX_DEBUG_SERVER": "1"}))
    try:
        reply = debug_request(port, '{"cmd":"savestate","id":1,"op":"save","slot":0}')
        deadline = time.monotonic() + RUN_TIMEOUT
        status = debug_request(port, '{"cmd":"savestate_status","id":2}')
        while status.get("last_ok") != 1 and time.monotonic() < deadline:
            time.sleep(0.05)
            status = debug_request(port, '{"cmd":"savestate_status","id":2}')
    finally:
        debug_request(port, '{"cmd":"quit"}')
        out, err = proc.communicate(timeout=RUN_TIMEOUT)
    r = Run(proc.returncode, out, err)
    expect(reply.get("ok") is True and status.get("last_op") == "save" and
           status.get("last_ok") == 1, f"replies {reply} {status}", r)
    slots = glob.glob(os.path.join(root, "openbios", "state_*_slot00.pst"))
    expect(len(slots) == 1 and os.path.getsize(slots[0]) > 0, f"slot files {slots}", r)


def fixture(args, root):
    """fw-fixture beside its bundled image: the fixture BIOS stands where the bundled one lies."""
    target = os.path.join(root, "fw-fixture")
    place(args.fixture, target)
    os.makedirs(os.path.join(root, "bios"), exist_ok=True)
    place(args.fixture_bios, os.path.join(root, "bios", "openbios.bin"))
    return target


def case_fixture_end(args, root, cwd):
    fw = fixture(args, root)
    r = run([fw, "--headless", "--bios", args.fixture_bios], cwd)
    expect(r.code == 0, "the fixture run must end with 0", r)
    expect("fenwarp runtime: execution completed, PC=0x00000000\n" in r.out, "no completion", r)
    expect(re.search(r"^fenwarp runtime: \[slice diag\] slice_fired=", r.out, re.M),
           "no slice line", r)
    text = open(os.path.join(cwd, "psx_cps_exit_trace.json")).read()
    trace = json.loads(text)
    seq = trace["fntrace_seq"]
    want = list(range(max(0, seq - 128), seq))
    expect(trace["final_pc"] == "0x00000000" and len(trace["stack"]) == 40
           and [e["seq"] for e in trace["tail"]] == want, f"trace {trace}")
    if seq == 0:
        expect('  "tail": [\n  ],\n' in text, "the empty tail must close on the next line")


def case_fixture_halt(args, root, cwd):
    fw = fixture(args, root)
    r = run([fw, "--headless", "--bios", args.fixture_bios], cwd, env={"PSX_EXIT_HALT": "1"})
    expect(r.code == 1 and "top-level dispatch returned PC=0 (abnormal boot exit \u2014 inspect "
           "live)" in r.err, "PSX_EXIT_HALT=1 must halt", r)
    for value in ("0", ""):
        r = run([fw, "--headless", "--bios", args.fixture_bios], cwd, env={"PSX_EXIT_HALT": value})
        expect(r.code == 0 and "execution completed" in r.out, f"PSX_EXIT_HALT={value!r}", r)


def case_headless_opengl(args, root, cwd):
    fw = layout(args, root)
    r = run_until([fw, "--headless-opengl"], cwd, "fenwarp: hidden OpenGL")
    expect("fenwarp: renderer backend requested: opengl (hidden context)\n" in r.out,
           "the hidden context is asked for", r)
    # Where OpenGL can be had the run goes on (ended here by SIGTERM); else one failure line.
    failures = ("fenwarp: hidden OpenGL SDL init failed: ",
                "fenwarp: hidden OpenGL window failed: ",
                "fenwarp: hidden OpenGL validation unavailable; refusing fallback\n")
    started = "fenwarp: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 " \
              "controllers=0)\n" in r.out
    expect((started and r.code == 0) or (r.code == 1 and any(f in r.err for f in failures)),
           "the hidden validation run either starts or refuses with exit 1", r)


# The launcher's PLAY button in its default 1100 x 880 window, for a script click.
LAUNCHER_PLAY = "click:971,819;wait:60"


# startup_window.sh waits for the window and its picture up to 2 minutes each; a bound, not a pace.
WINDOW_RUN_BOUND = 300


def window_run(fw, cwd, ending, *extra, env=None, launcher=False):
    """The program in a window; the launcher is skipped unless asked for (its script then plays)."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "startup_window.sh")
    skip = [] if launcher else ["--no-launcher"]
    p = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1600x1200x24", "bash", script, fw,
                        cwd, ending, *skip, *extra], cwd=cwd, capture_output=True, text=True,
                       timeout=WINDOW_RUN_BOUND, env=env_with(env))
    return Run(p.returncode, p.stdout, p.stderr)


def case_window_opengl(args, root, cwd):
    fw = layout(args, root)
    r = window_run(fw, cwd, "sigterm")
    expect("fenwarp: renderer backend requested: opengl\n" in r.out, "OpenGL is the default", r)
    expect("software rasteriser" not in r.out, "the OpenGL context presents the picture", r)
    colours = re.search(r"^colours=(\d+)$", r.out, re.M)
    expect(colours and int(colours.group(1)) > 1, "the window must show the game", r)
    expect("exit_code=0" in r.out, "SIGTERM must exit 0", r)


def case_hidden_opengl(args, root, cwd):
    """Under an X server the hidden validation context starts (the headless audio is set up
    before it) and the run goes on until SIGTERM; in a match the dual raster presents it."""
    fw = layout(args, root)

    def hidden(*extra, env=None):
        ended = 'timeout --preserve-status -s TERM 5 "$@"; echo "exit_code=$?"'
        p = subprocess.run(["xvfb-run", "-a", "bash", "-c", ended, "hidden", fw,
                            "--headless-opengl", *extra],
                           cwd=cwd, capture_output=True, text=True, timeout=120,
                           env=env_with(env))
        return Run(p.returncode, p.stdout, p.stderr)

    started = "fenwarp: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 " \
              "controllers=0)\n"
    r = hidden()
    expect_in_order(r, ["fenwarp: renderer backend requested: opengl (hidden context)\n",
                        "fenwarp: OpenGL context created", started, EXECUTING, "exit_code=0\n"])
    expect("headless frontend enabled" not in r.out, "one headless line", r)
    r = hidden("--netplay", env={"PSX_INTERNAL_RESOLUTION": "1080p"})
    expect_in_order(r, ["fenwarp: renderer backend requested: opengl (netplay dual-raster)\n",
                        "fenwarp: netplay GL present supersampling 5x (SW authority stays 1x)\n",
                        started, "fenwarp: netplay start failed (-1)", "exit_code=1\n"])


def rerun_under_xvfb(args, case):
    """Runs the case again inside xvfb-run; True when this call was the outer one."""
    if "DISPLAY" in os.environ:
        return False
    cmd = ["xvfb-run", "-a", sys.executable, "-B", os.path.abspath(__file__), "--case", case,
           "--program", args.program, "--build", args.build, "--fixture", args.fixture,
           "--fixture-bios", args.fixture_bios, "--chd-damage", args.chd_damage]
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    expect(p.returncode == 0, "the case under Xvfb passes", Run(p.returncode, p.stdout, p.stderr))
    return True


def hidden_gl_env(extra=None):
    """The environment of a hidden OpenGL run: the Xvfb display kept."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    env.update(extra or {})
    return env


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"^VmRSS:\s+(\d+) kB", f.read(), re.M).group(1))


def heartbeat_frame(cwd):
    """The frame count the freeze heartbeat last wrote, 0 before it exists or while rewritten."""
    try:
        with open(os.path.join(cwd, "psx_freeze_heartbeat.json")) as f:
            found = re.search(r'"frame_count":(\d+)', f.read())
        return int(found.group(1)) if found else 0
    except OSError:
        return 0


def hidden_gl_start(args, root, cwd, extra):
    fw = layout(args, root)
    return subprocess.Popen([fw, "--headless-opengl"], cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=hidden_gl_env(extra))


def wait_frame(proc, cwd, frame, what):
    """Waits until the guest has run `frame` frames; a generous bound keeps a stuck run from
    hanging the test."""
    deadline = time.monotonic() + 120
    while heartbeat_frame(cwd) < frame:
        if proc.poll() is not None or time.monotonic() > deadline:
            proc.kill()
            fail(f"{what}: the run did not reach frame {frame} (at {heartbeat_frame(cwd)})")
        time.sleep(0.1)


# The hidden OpenGL run at scale 1 and at scale 4 (960 lines), with the two frames at which its
# memory is read (the second far enough on for an unbounded queue to show).
HIDDEN_GL_SCALES = (("scale 1", {}, 300, 900),
                    ("scale 4", {"PSX_INTERNAL_RESOLUTION": "960"}, 120, 360))


def case_hidden_opengl_memory(args, root, cwd):
    """The hidden OpenGL run keeps the driver's queue bounded: its memory stays level over many
    frames instead of growing with every frame the driver has not drawn yet."""
    if rerun_under_xvfb(args, "hidden_opengl_memory"):
        return
    bound_kib = 64 * 1024
    peak_kib = 1024 * 1024
    for name, extra, early, late in HIDDEN_GL_SCALES:
        for folder in (root, cwd):
            shutil.rmtree(folder)
            os.makedirs(folder)
        proc = hidden_gl_start(args, root, cwd, extra)
        try:
            wait_frame(proc, cwd, early, name)
            first = rss_kib(proc.pid)
            wait_frame(proc, cwd, late, name)
            last = rss_kib(proc.pid)
        finally:
            proc.kill()
            proc.wait()
        print(f"{name}: RSS {first} KiB at frame {early}, {last} KiB at frame {late}")
        expect(last - first < bound_kib, f"{name}: RSS grew by {last - first} KiB from frame "
               f"{early} to {late} (at most {bound_kib})")
        expect(last < peak_kib, f"{name}: RSS {last} KiB (at most {peak_kib})")


def case_hidden_opengl_sigint(args, root, cwd):
    """Ctrl+C ends a hidden OpenGL run at once, also while its render thread runs."""
    if rerun_under_xvfb(args, "hidden_opengl_sigint"):
        return
    for name, extra in (("direct", {}), ("render thread", {"PSX_RENDER_THREAD": "1"})):
        for folder in (root, cwd):
            shutil.rmtree(folder)
            os.makedirs(folder)
        proc = hidden_gl_start(args, root, cwd, extra)
        wait_frame(proc, cwd, 600, name)
        proc.send_signal(signal.SIGINT)
        sent = time.monotonic()
        try:
            code = proc.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            fail(f"{name}: the run was still going {RUN_TIMEOUT} s after SIGINT")
        # A run that does not end on SIGINT runs into the bound above; how fast it ends is the
        # machine's business and only printed.
        waited = time.monotonic() - sent
        print(f"{name}: ended {waited:.2f} s after SIGINT")
        expect(code == 0, f"{name}: the SIGINT exit must be 0 ({code})")
        expect(exit_origin(cwd) == "signal_sigint", f"{name}: the origin must be signal_sigint")


def case_window_gl_fallback(args, root, cwd):
    """Xvfb's GL driver held below the core profile the renderer asks for: the context cannot
    start, and the window draws and presents in software, still showing the game."""
    fw = layout(args, root)
    r = window_run(fw, cwd, "sigterm", env={"MESA_GL_VERSION_OVERRIDE": "3.0"})
    expect("fenwarp: renderer backend requested: opengl\n" in r.out, "OpenGL was chosen", r)
    expect("fenwarp: OpenGL context unavailable; the window uses the software rasteriser\n"
           in r.out, "the software fallback", r)
    colours = re.search(r"^colours=(\d+)$", r.out, re.M)
    expect(colours and int(colours.group(1)) > 1, "the window must show the game", r)
    expect("exit_code=0" in r.out, "SIGTERM must exit 0", r)


def case_window_post_shader(args, root, cwd):
    fw = layout(args, root)
    preset = os.path.join(root, "look.pfx")
    with open(preset, "w") as f:
        f.write("pfx 1\npass p0\nshader builtin:fxaa\ninput u_tex source\n")
    r = window_run(fw, cwd, "sigterm", env={"PSX_POST_SHADER": preset})
    expect(f"fenwarp: post shader '{preset}' (1 passes)\n" in r.out,
           "the configured post shader is loaded with the context", r)
    expect("software rasteriser" not in r.out and "exit_code=0" in r.out, "an OpenGL run", r)


def case_window_scaled(args, root, cwd):
    fw = layout(args, root)
    r = window_run(fw, cwd, "sigterm", "--renderer", "software",
                   env={"PSX_INTERNAL_RESOLUTION": "2x"})
    edge = re.search(r"^left_edge=(.*)$", r.out, re.M)
    expect(edge is not None and edge.group(1) not in ("", "black", "srgb(0,0,0)"),
           "the 2x picture must fill the window's width as a 4:3 picture", r)
    expect("exit_code=0" in r.out, "SIGTERM must exit 0", r)


def case_launcher_netplay_texts(args, root, cwd):
    """The real launcher, closed by its script, keeps the netplay name and lobby address."""
    fw = layout(args, root)
    settings = os.path.join(root, "settings.toml")
    with open(settings, "w") as f:
        f.write('[netplay]\nplayer_name = "Ann"\nlobby_url = "ws://lobby.invalid:8765"\n')
    p = subprocess.run(["xvfb-run", "-a", fw, "--launcher"], cwd=cwd, capture_output=True,
                       text=True, timeout=120, env=env_with({"ZOV_SCRIPT": "wait:5"}))
    r = Run(p.returncode, p.stdout, p.stderr)
    saved = open(settings).read()
    expect(r.code == 0 and "fenwarp: launcher closed; exiting.\n" in r.out
           and 'player_name = "Ann"' in saved and 'lobby_url = "ws://lobby.invalid:8765"' in saved,
           f"settings.toml after the launcher: {saved}", r)


def case_window_display(args, root, cwd):
    fw = layout(args, root)
    # Through the launcher, which measures the display before the session starts.
    r = window_run(fw, cwd, "sigterm", launcher=True,
                   env={"PSX_INTERNAL_RESOLUTION": "display",
                        "ZOV_SCRIPT": "wait:10;" + LAUNCHER_PLAY})
    expect("fenwarp: internal resolution Match display (reference 240 lines): 5x requested\n"
           in r.out, "the primary display's 1200 lines ask for 5x", r)
    measured = re.search(r"^fenwarp: internal resolution Match display: (\d+) px -> (\d+)x "
                         r"requested \(supersample 1x\)$", r.out, re.M)
    expect(measured and measured.group(1) == "1200" and measured.group(2) == "5",
           "the 1200-line screen asks for 5x at 240 reference lines", r)
    expect("exit_code=0" in r.out, "SIGTERM must exit 0", r)


def case_window_fullscreen(args, root, cwd):
    fw = layout(args, root)
    with open(os.path.join(root, "settings.toml"), "w") as f:
        f.write("[video]\nfullscreen = 1\n")
    r = window_run(fw, cwd, "sigterm", "--renderer", "software")
    expect("Fullscreen setup failed" not in r.err and "geometry=1600x1200\n" in r.out,
           "the borderless window covers the 1600x1200 screen", r)
    expect("exit_code=0" in r.out, "SIGTERM must exit 0", r)


# Looks, a tenth of a second apart, for the message box's process after the program ended.
DIALOG_GONE_POLLS = 300


def case_signal_dialog(args, root, cwd):
    """SIGTERM and SIGINT end the program with 0 while the start-up error dialog is open, at once
    (nothing is running then that a shutdown would have to finish)."""
    fw = layout(args, root)
    for sig in (signal.SIGTERM, signal.SIGINT):
        ended = ('"$@" 2>err.txt & p=$!; '
                 'until grep -q "Disc Image Not Found" err.txt 2>/dev/null; do sleep 0.1; done; '
                 # The signal goes once the dialog's window shows.
                 'until xwininfo -root -tree | grep -q \'"Disc Image Not Found"\'; do sleep 0.1; '
                 'done; s=$(date +%s%N); kill -' + str(int(sig)) + ' $p; wait $p; c=$?; '
                 'e=$(date +%s%N); echo "exit_code=$c ms=$(( (e - s) / 1000000 ))"; '
                 # The message box's own process must not outlive the program: it is given a
                 # loaded machine's time to go.
                 'for i in $(seq 1 ' + str(DIALOG_GONE_POLLS) + '); do n=0; '
                 'for d in /proc/[0-9]*; do [ "$(readlink "$d/exe")" = "$1" ] && n=$((n + 1)); '
                 'done; [ $n = 0 ] && break; sleep 0.1; done; echo "left=$n"')
        p = subprocess.run(["xvfb-run", "-a", "bash", "-c", ended, "dialog", fw, "--no-launcher",
                            "--renderer", "software", "--disc", "/nonexistent.cue"],
                           cwd=cwd, capture_output=True, text=True, timeout=120,
                           env=env_with(None))
        r = Run(p.returncode, p.stdout, p.stderr)
        m = re.search(r"^exit_code=(\d+) ms=(\d+)$", r.out, re.M)
        expect(m is not None and m.group(1) == "0", f"{sig.name}: exit 0 from the dialog", r)
        # A dialog that held the signal would keep the program until the run's bound; how fast
        # it ended is the machine's business.
        print(f"{sig.name}: ended {m.group(2)} ms after the signal")
        expect("left=0\n" in r.out, f"{sig.name}: no dialog process is left", r)
        origin = {signal.SIGTERM: "signal_sigterm", signal.SIGINT: "signal_sigint"}[sig]
        expect(exit_origin(cwd) == origin, f"{sig.name}: the run report names it "
               f"({exit_origin(cwd)})", r)


def case_window_close(args, root, cwd):
    fw = layout(args, root)
    r = window_run(fw, cwd, "close", "--renderer", "software")
    expect("exit_code=0" in r.out and exit_origin(cwd) == "sdl_window_close",
           "closing the window must end the run with 0", r)


def case_window(args, root, cwd):
    fw = layout(args, root)
    for icon in (True, False):
        if not icon:
            os.remove(os.path.join(root, "assets", "fenwarp.png"))
        r = window_run(fw, cwd, "sigterm", "--renderer", "software")
        expect(r.code == 0, "the window script failed", r)
        expect("fenwarp: renderer backend requested: software\n" in r.out
               and "headless" not in r.out, "a software window run", r)
        expect(("_NET_WM_ICON(CARDINAL)" in r.out) == icon
               and (icon or "_NET_WM_ICON:  not found." in r.out), f"icon present: {icon}", r)
        expect(re.search(r"^colours=(\d+)$", r.out, re.M) and
               int(re.search(r"^colours=(\d+)$", r.out, re.M).group(1)) > 1, "a blank window", r)
        expect("exit_code=0" in r.out, "SIGTERM must exit 0", r)


def run_case_main(cases, options):
    """The command line of a case driver: --case NAME and the required `options`; runs
    case_NAME(args, root, cwd) from `cases` in two fresh temporary folders."""
    ap = argparse.ArgumentParser()
    for name in ("--case", *options):
        ap.add_argument(name, required=True)
    args = ap.parse_args()
    if getattr(args, "probe", None):
        args.probe = private_executable(args.probe)
    with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as cwd:
        cases["case_" + args.case](args, root, cwd)
    print("PASS", args.case)


def main():
    run_case_main(globals(), ("--program", "--build", "--fixture", "--fixture-bios", "--chd-damage"))


if __name__ == "__main__":
    main()
