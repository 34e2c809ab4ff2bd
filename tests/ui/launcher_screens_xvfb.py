"""The launcher's screens under Xvfb: launcher-probe's window with its header and tabs, the
footer with PLAY, QUIT GAME and RESUME, the shell's dialogs and binding captures; and the program
itself opening its launcher, with its start-up timing marks, smoke frames and PLAY booting the
game, and laying its text out with the fonts the build places beside it. Each case runs in a fresh temporary folder; the script re-runs itself under xvfb-run."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "startup"))

import card_fixtures  # noqa: E402
import startup_cases  # noqa: E402  (the program's folder as start-up lays it out)
import ui_shot  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_exe import private_executable  # noqa: E402

SCREEN = "-screen 0 1920x1080x24"
BOUNDS = "1920x1080"
CONTROL = (39, 36, 32)
GLOW = (39, 32, 15)
PLAY_GRADIENT = (230, 171, 19)
MODAL_DIM = (96, 94, 92)
RUN_TIMEOUT = 60
APPEAR = 30
# How long an item to click may take to show and settle in its place on a loaded machine.
CLICK_WAIT = 30
DEFAULT_KEYBINDS = 2286
# Frames the launcher presents before an unusable smoke-frame count is taken as ignored: the
# program closes its launcher after the few smoke frames asked for.
SMOKE_CHECK_FRAMES = 10
SKIP_TEXT = ('The launcher will no longer appear - the game boots straight in. Run with '
             '"--launcher" or set "skip_launcher = false" under [launcher] in settings.toml to '
             'bring it back.')


def fail(message, extra=""):
    print("FAIL:", message)
    if extra:
        print(extra)
    sys.exit(1)


def expect(cond, message, extra=""):
    """`extra` (a text, or a function giving one) is shown only on failure."""
    if not cond:
        fail(message, extra() if callable(extra) else extra)


class Probe:
    """One launcher-probe run with the base options, in the background."""

    def __init__(self, args, folder, extra=(), env=None, seconds=20):
        self.folder = folder
        self.win = os.path.join(folder, "win")
        self.text = os.path.join(folder, "text")
        for stale in (self.win, self.text):
            if os.path.exists(stale):
                os.remove(stale)
        full = dict(os.environ)
        full.pop("SDL_VIDEODRIVER", None)
        full["ZOV_FORCE_USABLE_BOUNDS"] = BOUNDS
        full.update(env or {})
        self.out = open(os.path.join(folder, "probe.out"), "w+")
        self.err = open(os.path.join(folder, "probe.err"), "w+")
        cue = os.path.join(folder, "game.cue")
        cmd = [args.probe, "--config-dir", folder, "--disc", cue, "--verdict",
               "SLUS-00001,NTSC-U,1", "--dump-windows", self.win, "--log-text", self.text,
               "--seconds", str(seconds), "--result", "2", *extra, "run"]
        self.proc = subprocess.Popen(cmd, stdout=self.out, stderr=self.err, env=full,
                                     cwd=folder)
        expect(ui_shot.wait_for(lambda: os.path.exists(self.win), APPEAR), "a first dump",
               self.finish)
        self.wid = ui_shot.window_id("launcher-probe")
        expect(self.wid is not None, "the probe's window appears", self.finish)
        ui_shot.focus(self.wid)

    def dump(self):
        return ui_shot.read_dump(self.win)

    def item(self, label, window=None):
        return ui_shot.find_item(self.dump(), label, window)

    def click(self, label, window=None, box=False):
        found = ui_shot.settled_item(self.win, self.wid, label, window, CLICK_WAIT)
        expect(found is not None, f"the item {label}", self.texts())
        x, y = found.box_centre() if box else found.centre()
        ui_shot.click(self.wid, x, y)
        return found

    def shot(self):
        return ui_shot.capture(self.wid)

    def texts(self):
        try:
            with open(self.text, encoding="utf-8") as f:
                return f.read()
        except OSError:
            return ""

    def stdout(self):
        self.out.flush()
        self.out.seek(0)
        return self.out.read()

    def finish(self, timeout=RUN_TIMEOUT):
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.out.seek(0)
        self.err.seek(0)
        return "--- stdout\n" + self.out.read() + "--- stderr\n" + self.err.read()

    def waits_for(self, text, seconds):
        return ui_shot.wait_for(lambda: text in self.stdout(), seconds)


def fresh():
    folder = tempfile.mkdtemp(prefix="lscreens-")
    with open(os.path.join(folder, "game.cue"), "w") as f:
        f.write('FILE "game.bin" BINARY\n')
    return folder


def case_header(args):
    t = fresh()
    p = Probe(args, t, ["--print-model", "view"])
    dump = p.dump()
    expect(dump.get("##launcher", (None,))[0] == (0, 0, 1100, 880), f"##launcher {dump.keys()}")
    expect(dump.get("body", (None,))[0] == (24, 121, 1052, 643), "the body child")
    settings, help_ = p.item("Settings", "##launcher"), p.item("Help", "##launcher")
    expect(settings and help_, "the two tabs")
    for tab in (settings, help_):
        expect(tab.y0 == 30 and tab.h == 34 and tab.w >= 64, f"tab {tab.label} geometry")
    expect(abs(help_.x1 - 1076) <= 1 and abs(help_.x0 - 5 - settings.x1) <= 1, "tab places")
    expect(not p.item("Enhancements") and not p.item("Mods"), "no mod tabs without a provider")
    shot = p.shot()
    expect(shot.pixel(*settings.padding()) == CONTROL and shot.pixel(*help_.padding()) == CONTROL,
           "the tabs in control")
    mid = ((settings.x1 + help_.x0) // 2, (settings.y0 + settings.y1) // 2)
    expect(shot.pixel(*mid) != CONTROL, "the gap between the tabs")
    expect(ui_shot.near(shot.pixel(550, 4), GLOW, 2), f"the top glow {shot.pixel(550, 4)}")
    p.click("Settings")
    back = ui_shot.wait_for(lambda: p.item("< Back"), CLICK_WAIT)
    expect(back and (back.x0, back.y0, back.w, back.h) == (966, 30, 110, 34), "< Back")
    expect(not p.item("Settings"), "no Settings tab on the settings view")

    def back_drawn():
        shot = p.shot()
        return (shot.pixel(*back.padding()) == CONTROL
                and shot.pixel(*settings.padding()) != CONTROL)
    expect(ui_shot.wait_for(back_drawn, CLICK_WAIT), "the Back button replaces the tabs")
    p.click("< Back")
    expect(ui_shot.wait_for(lambda: p.item("Settings"), CLICK_WAIT), "the tabs again")
    expect(ui_shot.wait_for(lambda: p.shot().pixel(*settings.padding()) == CONTROL, CLICK_WAIT),
           "the tab drawn again")
    out = p.finish()
    expect("view=0" in out.splitlines(), "back on the dashboard", out)
    shutil.rmtree(t)


def case_footer(args):
    t = fresh()
    p = Probe(args, t)
    play = p.item("PLAY")
    expect(play and (play.x0, play.y0, play.w, play.h) == (866, 796, 210, 46), "PLAY's place")
    skip = p.item("Skip launcher on boot")
    expect(skip and skip.x0 == 24 and skip.h == 34, "the skip checkbox")
    shot = p.shot()
    colour = shot.pixel(play.x0 + 34, (play.y0 + play.y1) // 2)
    expect(ui_shot.near(colour, PLAY_GRADIENT, 3), f"PLAY's gradient {colour}")
    expect(shot.pixel(*skip.box_centre()) == CONTROL, "the box in control")
    p.click("PLAY")
    expect(p.waits_for("result=0 out=" + os.path.join(t, "game.cue"), CLICK_WAIT),
           "PLAY plays", p.finish)
    p.finish()

    p = Probe(args, t, ["--verdict", "SLUS-00001,NTSC-U,3"], seconds=4)
    p.click("PLAY")
    out = p.finish()
    expect(re.search(r"^result=1 ", out, re.M), "an unverified disc does not play", out)

    p = Probe(args, t, ["--model", "opened_in_game=1"])
    quit_ = p.item("QUIT GAME")
    expect(quit_ and (quit_.x0, quit_.y0, quit_.w, quit_.h) == (684, 796, 170, 46), "QUIT GAME")
    resume = p.item("RESUME")
    expect(resume and (resume.x0, resume.y0) == (866, 796), "RESUME in PLAY's place")
    p.click("QUIT GAME")
    expect(p.waits_for("result=1 ", CLICK_WAIT), "QUIT GAME closes", p.finish)
    p.finish()
    p = Probe(args, t, ["--model", "opened_in_game=1"])
    p.click("RESUME")
    expect(p.waits_for("result=0 ", CLICK_WAIT), "RESUME plays", p.finish)
    p.finish()
    shutil.rmtree(t)


def case_dialogs(args):
    t = fresh()
    name = "Skip the launcher on boot?"
    for answer, want in (("Skip on Boot", "1"), ("Cancel", "0")):
        p = Probe(args, t, ["--print-model", "settings.skip_launcher"])
        help_ = p.item("Help")
        p.click("Skip launcher on boot", box=True)
        dialog = ui_shot.wait_for(lambda: p.dump().get(name), CLICK_WAIT)
        expect(dialog, "the skip dialog opens", p.texts())
        (x, y, w, h), items = dialog
        expect(abs(x + w / 2 - 550) <= 1 and abs(y + h / 2 - 440) <= 1, f"centred {dialog[0]}")
        expect(SKIP_TEXT in p.texts() and "SkipLauncher" not in p.texts(), "the dialog's text")
        dimmed = ui_shot.wait_for(
            lambda: ui_shot.near(p.shot().pixel(*help_.padding()), MODAL_DIM, 3), CLICK_WAIT)
        expect(dimmed, f"the modal dim {p.shot().pixel(*help_.padding())}")
        cancel = ui_shot.find_item(p.dump(), "Cancel", name)
        skip = ui_shot.find_item(p.dump(), "Skip on Boot", name)
        expect(cancel and skip and cancel.w == 120 and skip.w == 140 and cancel.y0 == skip.y0
               and cancel.x1 < skip.x0, "the two buttons in one row")
        p.click(answer, name)
        expect(ui_shot.wait_for(lambda: name not in p.dump(), CLICK_WAIT), "the dialog closes")
        out = p.finish()
        expect(f"settings.skip_launcher={want}" in out.splitlines(), f"after {answer}", out)
    p = Probe(args, t, ["--print-model", "settings.skip_launcher", "--setting",
                        "skip_launcher=1"])
    p.click("Skip launcher on boot", box=True)
    # A dialog that the click opened would show in the frames after it.
    ui_shot.frames(p.wid, ui_shot.PAGE_FRAMES)
    expect(name not in p.dump(), "switching off asks nothing")
    out = p.finish()
    expect("settings.skip_launcher=0" in out.splitlines(), "switched off", out)

    p = Probe(args, t, ["--game", "bios_selectable=1", "--setting", "bios_path=/x/SCPH1001.BIN",
                        "--bios-verdict", "=usable:Using bundled OpenBIOS.", "--bios-verdict",
                        "/x/SCPH1001.BIN=prepare:needs a build", "--print-model",
                        "settings.bios_path"])
    p.click("PLAY")
    bios = "BIOS not ready to Play"
    expect(ui_shot.wait_for(lambda: ui_shot.find_item(p.dump(), "Use OpenBIOS", bios),
                            CLICK_WAIT) and ui_shot.find_item(p.dump(), "Cancel", bios),
           "the BIOS dialog", p.texts())
    p.click("Use OpenBIOS", bios)
    expect(ui_shot.wait_for(lambda: bios not in p.dump(), CLICK_WAIT), "the BIOS dialog closes")
    p.click("PLAY")
    expect(p.waits_for("result=0 ", CLICK_WAIT), "then PLAY plays", p.finish)
    out = p.finish()
    expect("settings.bios_path=" in out.splitlines(), "OpenBIOS chosen", out)
    shutil.rmtree(t)


def case_capture(args):
    for keys, size, line in ((["j"], DEFAULT_KEYBINDS, "cross     = J"),
                             (["BackSpace"], DEFAULT_KEYBINDS + 3, "cross     = None"),
                             (["Escape"], DEFAULT_KEYBINDS, "cross     = X")):
        t = fresh()
        p = Probe(args, t, ["--print-model", "view"], env={"ZOV_SCRIPT": "capbtn:6;wait:900"})
        ui_shot.key(p.wid, *keys)
        path = os.path.join(t, "keybinds.ini")
        got = ui_shot.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) == size
                               and line in open(path).read(), 5)
        expect(got, f"{keys}: {size} bytes with {line!r}", p.finish)
        if keys == ["Escape"]:
            p.click("Settings")
            expect(ui_shot.wait_for(lambda: p.item("< Back"), CLICK_WAIT), "Settings after Escape")
        p.proc.kill()
        p.finish()
        shutil.rmtree(t)
    t = fresh()
    p = Probe(args, t, ["--print-model", "view"], env={"ZOV_SCRIPT": "capbtn:6;wait:900"})
    p.click("Settings")
    # A page that the click changed would show in the frames after it.
    ui_shot.frames(p.wid, ui_shot.PAGE_FRAMES)
    expect(p.item("Settings"), "a pending capture keeps the page")
    p.proc.kill()
    p.finish()
    shutil.rmtree(t)

    t = fresh()
    p = Probe(args, t, env={"ZOV_SCRIPT": "caphk:0;wait:900"})
    # Held and released as a player does, each for the frames that read it; a binding that the
    # release made would be written in the frames after it.
    ui_shot.key(p.wid, "Control_L")
    ui_shot.frames(p.wid, ui_shot.PAGE_FRAMES)
    config = os.path.join(t, "config.ini")
    expect(not os.path.exists(config), "Ctrl alone binds nothing")
    ui_shot.key(p.wid, "ctrl+F5")
    expect(ui_shot.wait_for(lambda: os.path.exists(config) and open(config).read()
                            == "[KeyMap]\nFullscreen = Ctrl+F5\n", 5), "Ctrl+F5", p.finish)
    p.proc.kill()
    p.finish()
    shutil.rmtree(t)


BOOT_MARKS = ["rui:run_window:enter", "rui:model+binds_ready", "rui:backend_run:begin",
              "rui:imgui_gl_ready", "rui:textures_loaded", "rui:fonts_built", "rui:first_swap",
              "rui:action_requested", "rui:input_closed", "rui:backend_closed",
              "rui:platform_closed"]
NO_SHEET = ("[rui] no flag sheet at assets/img/flags.png; flags fall back to the emoji "
            "provider")
EXECUTING = "fenwarp runtime: executing from PC=0xBFC00000"
TITLE = "Fenwarp Demo - Launcher"


def program_env(extra=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    env.pop("SDL_VIDEODRIVER", None)
    env.update({"SDL_AUDIODRIVER": "dummy", "ZOV_FORCE_USABLE_BOUNDS": BOUNDS})
    env.update(extra or {})
    return env


def case_program(args):
    root = tempfile.mkdtemp(prefix="lscreens-fw-")
    fw = startup_cases.layout(args, os.path.join(root, "fw"))
    cwd = os.path.join(root, "fw")
    r = subprocess.run([fw], cwd=cwd, capture_output=True, text=True, timeout=RUN_TIMEOUT,
                       env=program_env({"ZOV_BOOT_TIMING": "1", "ZOV_SMOKE_FRAMES": "3"}))
    marks = [line.split()[-1] for line in r.stderr.splitlines()
             if line.startswith("[boot-timing]") and line.split()[-1].startswith("rui:")]
    expect([m for m in marks if m in BOOT_MARKS] == BOOT_MARKS, f"the marks {marks}", r.stderr)
    expect(r.stderr.count(NO_SHEET + "\n") == 1 and r.stderr.count(
        "[rui] color emoji backend: none; flags: provider\n") == 1, "the two lines", r.stderr)
    expect("fenwarp: launcher closed; exiting." in r.stdout and r.returncode == 0, "closed",
           r.stdout + r.stderr)
    for value in ("0", "x", "-2"):
        proc = subprocess.Popen([fw], cwd=cwd, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL,
                                env=program_env({"ZOV_SMOKE_FRAMES": value}))
        wid = ui_shot.window_id(TITLE)
        expect(wid is not None, f"the launcher with ZOV_SMOKE_FRAMES={value}")
        # Counted smoke frames would close the launcher well within these.
        with ui_shot.x_acks.Frames(wid) as frames:
            frames.wait(SMOKE_CHECK_FRAMES, RUN_TIMEOUT)
            expect(not frames.gone and proc.poll() is None, f"still open ({value})")
        proc.kill()
        proc.wait()
    out = open(os.path.join(root, "out.txt"), "w+")
    proc = subprocess.Popen([fw], cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                            env=program_env())
    wid = ui_shot.window_id(TITLE)
    expect(wid is not None, "the program opens its launcher")
    geometry = subprocess.run(["xdotool", "getwindowgeometry", wid], capture_output=True,
                              text=True).stdout
    expect("1100x880" in geometry, f"the launcher's size {geometry}")
    ui_shot.focus(wid)
    # The footer is laid out once the page has settled over its first frames.
    ui_shot.frames(wid, ui_shot.PAGE_FRAMES)
    ui_shot.click(wid, 866 + 105, 796 + 23)
    booted = ui_shot.wait_for(lambda: EXECUTING in open(out.name).read(), RUN_TIMEOUT)
    proc.kill()
    proc.wait()
    expect(booted, "PLAY boots the game", open(out.name).read())
    out.seek(0)
    out.truncate()
    proc = subprocess.Popen([fw, "--no-launcher"], cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                            env=program_env())
    # A launcher opens before the game runs: once the game executes, none is coming.
    executing = ui_shot.wait_for(lambda: EXECUTING in open(out.name).read(), RUN_TIMEOUT)
    found = subprocess.run(["xdotool", "search", "--name", TITLE], capture_output=True,
                           text=True).stdout.strip()
    proc.kill()
    proc.wait()
    expect(executing, "--no-launcher boots the game", open(out.name).read())
    expect(not found, "--no-launcher opens no launcher")
    shutil.rmtree(root)


# The launcher's fonts as the build places them, from Debian's packages, with their licences.
PACKAGED_FONTS = {
    "assets/fonts/LatoLatin-Regular.ttf": "/usr/share/fonts/truetype/lato/Lato-Regular.ttf",
    "assets/fonts/NotoSansSymbols2-Regular.ttf":
        "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf",
    "licenses/fonts-lato-LICENSE": "/usr/share/doc/fonts-lato/copyright",
    "licenses/fonts-noto-core-LICENSE": "/usr/share/doc/fonts-noto-core/copyright"}
# Frames the launcher draws before its items are read: the page has settled by then.
SETTLED_DUMP = "wait:30;dump:"


def case_fonts(args):
    """The build places the launcher's body and symbols fonts beside the program with their
    packages' licences, and the program's launcher lays its text out with them: Lato's letters
    are narrower than those of the system's DejaVu, which a folder without them falls back to."""
    for placed, source in PACKAGED_FONTS.items():
        expect(os.path.exists(source), f"{source} is missing: run tools/setup.sh")
        expect(os.path.exists(os.path.join(args.build, placed)), f"the build placed no {placed}")
        with open(os.path.join(args.build, placed), "rb") as a, open(source, "rb") as b:
            expect(a.read() == b.read(), f"{placed} is a copy of {source}")
    widths = {}
    for fonts in (True, False):
        root = tempfile.mkdtemp(prefix="lscreens-fonts-")
        fw = startup_cases.layout(args, root)
        if fonts:
            for placed in PACKAGED_FONTS:
                os.makedirs(os.path.dirname(os.path.join(root, placed)), exist_ok=True)
                shutil.copy(os.path.join(args.build, placed), os.path.join(root, placed))
        dump = os.path.join(root, "win")
        r = subprocess.run([fw], cwd=root, capture_output=True, text=True, timeout=RUN_TIMEOUT,
                           env=program_env({"ZOV_SCRIPT": SETTLED_DUMP + dump}))
        expect("fenwarp: launcher closed; exiting." in r.stdout and r.returncode == 0,
               f"the launcher ends with its script (fonts {fonts})", r.stdout + r.stderr)
        item = ui_shot.find_item(ui_shot.read_dump(dump), "Open Memory Card Manager")
        expect(item is not None, f"the button in the dump (fonts {fonts})", r.stderr)
        widths[fonts] = item.w
        shutil.rmtree(root)
    expect(widths[True] < widths[False], f"Lato's button is narrower than DejaVu's: {widths}")


def case_mods(args):
    t = fresh()
    p = Probe(args, t, ["--mods-commit", "ok", "--print-model", "view"])
    items = [i for i in p.dump()["##launcher"][1] if i.y0 == 30]
    expect([i.label for i in items] == ["Enhancements", "Settings", "Mods", "Help"], "four tabs")
    expect(all(abs(b.x0 - a.x1 - 5) <= 1 for a, b in zip(items, items[1:]))
           and abs(items[-1].x1 - 1076) <= 1, "tabs 5 apart, ending at 1076")
    shot = p.shot()

    def accent_edge(item):
        row = (item.y0 + item.y1) // 2
        return any(shot.pixel(x, row)[0] > 200 and shot.pixel(x, row)[2] < 80
                   for x in (item.x0 - 1, item.x0, item.x0 + 1))
    expect(accent_edge(items[0]) and not accent_edge(items[1]), "Enhancements' accent border")
    p.click("Mods")
    out = p.finish()
    expect("view=4" in out.splitlines(), "the Mods tab opens the Mods view", out)
    p = Probe(args, t, ["--mods-commit", "ok", "--verdict", "SLUS-00001,NTSC-U,3",
                        "--print-model", "view"])
    mods = p.item("Mods")
    ui_shot.click(p.wid, *mods.centre(), rest=None)
    tip = "Please select a valid game disc first."
    expect(ui_shot.wait_for(lambda: tip in p.texts(), CLICK_WAIT), "the disabled tab's tooltip")
    out = p.finish()
    expect("view=0" in out.splitlines(), "a disabled tab stays", out)

    notice = ["--print-model", "view", "--print-model", "mod_notice"]
    p = Probe(args, t, ["--mods-commit", "fail:trusted plugin is unavailable: psx.bezel", *notice])
    p.click("PLAY")
    expect(p.waits_for("mod_notice=", 25), "the run ends", p.finish)
    out = p.finish()
    expect("fake commit " + os.path.join(t, "game.cue") in out and re.search(r"^result=1 ", out, re.M)
           and "view=4" in out.splitlines() and
           "mod_notice=trusted plugin is unavailable: psx.bezel" in out.splitlines(),
           "a failed commit stays on the Mods view", out)
    p = Probe(args, t, ["--mods-commit", "fail:BIOS image not valid", "--model",
                        "opened_in_game=1", "--close-at", "60", *notice])
    out = p.finish()
    expect(re.search(r"^result=0 ", out, re.M) and "view=0" in out.splitlines()
           and "Technical detail: BIOS image not valid" in out,
           "closing over a running game resumes and notes the failure", out)

    p = Probe(args, t, ["--mods-progress", "60000", *notice])
    expect(p.shot().pixel(748, 440) != (15, 14, 13), "no preparation window yet")
    p.click("PLAY")
    name = "Preparing game##launch_commit"
    window = ui_shot.wait_for(lambda: p.dump().get(name), CLICK_WAIT)
    expect(window and window[0][0] == 340 and window[0][2] == 420, "the centred window")
    expect(ui_shot.wait_for(lambda: p.shot().pixel(748, 440) == (15, 14, 13), CLICK_WAIT),
           "its bg")
    expect("Preparing your game..." in p.texts() and "Checking files" in p.texts(), "its texts")
    p.click("Cancel", name)
    out = p.finish()
    expect("fake cancelled" in out and "view=4" in out.splitlines()
           and "mod_notice=Preparation canceled." in out.splitlines(), "a cancel", out)

    p = Probe(args, t, ["--mods-progress", "1500"])
    # The job starts with the press, which the click waits for frames after.
    start = time.monotonic()
    p.click("PLAY")
    expect(p.waits_for("result=0 out=" + os.path.join(t, "game.cue"), CLICK_WAIT), "committed",
           p.finish)
    expect(time.monotonic() - start >= 1.4, "not before the job ends")
    out = p.finish()
    expect("fake committed" in out, "the fake's commit", out)
    shutil.rmtree(t)


def case_scale(args):
    t = fresh()
    p = Probe(args, t, ["--print-model", "view"],
              env={"ZOV_FORCE_USABLE_BOUNDS": "3000x2000", "ZOV_FORCE_SCALE": "2"})
    expect(p.dump().get("##launcher", (None,))[0] == (0, 0, 1100, 880), "logical units")
    settings = p.item("Settings")
    x, y = settings.padding()
    expect(ui_shot.wait_for(lambda: p.shot().pixel(2 * x, 2 * y) == CONTROL, CLICK_WAIT),
           f"the tab at twice its logical place: {p.shot().pixel(2 * x, 2 * y)}")
    cx, cy = settings.centre()
    ui_shot.click(p.wid, 2 * cx, 2 * cy)
    out = p.finish()
    expect("view=1" in out.splitlines(), "a click at twice the centre", out)
    shutil.rmtree(t)


# Cases that need a larger screen than the others.
CASE_SCREENS = {"scale": "-screen 0 3000x2000x24"}

PAK_CHANGE = 30  # seconds a click on a pak card may take to show under load


def case_pak_cards(args):
    t = fresh()
    extra = ["--console", "NINTENDO 64", "--game-id", "n64", "--game", "player_count=2",
             "--game", "pak_port_count=2", "--game", "offer_transfer_pak=1",
             "--setting", f"pak_rom_path[0]={os.path.join(t, 'cart.gb')}",
             "--setting", "pak_enabled[1]=1", "--pak-inspect", "TEST CART|ANN|12345|2"]
    card_fixtures.install_fake_zenity(os.path.join(t, "bin"))
    zenity_log = os.path.join(t, "zenity.log")
    other = os.path.join(t, "other.gb")
    fake = {"PATH": os.path.join(t, "bin") + os.pathsep + os.environ.get("PATH", ""),
            "FAKE_ZENITY_LOG": zenity_log, "FAKE_ZENITY_PRINT": other}
    p = Probe(args, t, extra, env=fake)
    expect(ui_shot.wait_for(lambda: "pak1" in p.dump(), APPEAR), "the cards", p.texts)
    dump = p.dump()
    for name in ("pk0", "pak0", "pk1", "pak1"):
        expect(dump.get(name, ((0, 0, 0, 0),))[0][2] == 310, f"{name} 310 wide {dump.get(name)}")
    expect(dump["pk1"][0][0] - dump["pk0"][0][0] == 326, "two cards in a row")
    wanted = ("TEST CART", "ANN  \u00b7  ID 12345", "Change cartridge...", "Remove",
              "Battery save", "Default (runtime chooses)", "Browse save...", "Use default",
              "Empty", "No cartridge", "Insert cartridge...")
    shown = ui_shot.wait_for(lambda: all(w in p.texts().splitlines() for w in wanted), APPEAR)
    expect(shown, "the cards' texts", p.texts)
    p.click("Insert cartridge...", "pak1")

    def stderr():
        with open(os.path.join(t, "probe.err"), encoding="utf-8") as f:
            return f.read()

    inspected = ui_shot.wait_for(
        lambda: f"pak_inspect cart={other} save=(null)" in stderr() and
        p.texts().count("Change cartridge...") == 2, PAK_CHANGE)
    expect(inspected, "the picked cartridge inspected and shown", lambda: p.texts() + stderr())
    with open(zenity_log, encoding="utf-8") as f:
        picker = f.read().splitlines()
    expect(all(a in picker for a in (
        "--file-selection", "--title=Select Game Boy cartridge",
        "--file-filter=Game Boy cartridge (.gb .gbc) | *.gb *.GB *.gbc *.GBC")),
        f"the picker's arguments {picker}")
    p.finish()

    p = Probe(args, t, extra)
    expect(ui_shot.wait_for(lambda: "pak1" in p.dump(), APPEAR), "the cards again", p.texts)
    p.click("Remove", "pak0")
    emptied = ui_shot.wait_for(lambda: p.texts().count("Insert cartridge...") == 2 and
                               "Change cartridge..." not in p.texts(), PAK_CHANGE)
    expect(emptied and "pak0" in p.dump(), "the port keeps an empty transfer pak", p.texts)
    out = p.finish()
    expect(out.count("pak_inspect ") == 1, "the inspector asked once", out)

    p = Probe(args, t, seconds=3)
    expect("pk0" not in p.dump(), "no pak card on this console")
    p.finish()
    shutil.rmtree(t)


CASES = {"header": case_header, "mods": case_mods, "scale": case_scale, "footer": case_footer, "dialogs": case_dialogs,
         "capture": case_capture, "program": case_program, "fonts": case_fonts}
CASES["pak_cards"] = case_pak_cards


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--program")
    parser.add_argument("--build")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    if args.probe:
        args.probe = private_executable(args.probe)
    ui_shot.run_case(CASES, args, CASE_SCREENS.get(args.case, SCREEN), "LSCREENS_INNER")


if __name__ == "__main__":
    main()
