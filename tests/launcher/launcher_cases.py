"""End-to-end cases of the launcher's entry: the netplay hand-off in the program and in
launcher-probe, boot timing, the file pickers behind a fake zenity, the content hashes, and (on an
X server the test starts, xvfb-run) the launcher window, its size file and the entry's results.

Program cases lay out a fresh folder like the build folder (start-up's cases do the same) and run
the program from another working folder.
"""

import hashlib
import os
import stat
import subprocess
import sys
import threading
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "startup"))
import startup_cases as sc  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import x_acks  # noqa: E402

# Frames the window presents before its place is read: it is placed before the first.
PLACED_FRAMES = 2

NO_BACK_END = ("this build of the game cannot start a match it did not negotiate itself; "
               "update the game")
RECORD_MAX = 4194304
FIRST_MARK = "[boot-timing] +    0.0 ms  total     0.0 ms  "
WINDOW_FILE = "launcher-window.ini"
WINDOW_TEXT = b"# Launcher dimensions in logical UI units.\nlogical_width=1100\nlogical_height=880\n"


def xrun(cmd, cwd, env=None):
    """A run on the test's X server (xvfb-run sets DISPLAY, which start-up's runner drops)."""
    full = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    full.update(env or {})
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=sc.RUN_TIMEOUT,
                       env=full)
    return sc.Run(p.returncode, p.stdout, p.stderr)


def window_run(args, cwd, options, env=None):
    """launcher-probe with a window held for a few seconds: the run, the window's geometry
    ("WxH at X,Y") and its _NET_WM_ICON property as xprop prints it."""
    found = {}

    def measure():
        wid = subprocess.run(["xdotool", "search", "--sync", "--name", "launcher-probe"],
                             capture_output=True, text=True, timeout=sc.RUN_TIMEOUT).stdout.split()
        if not wid:
            return
        # The placement is done before the first frame.
        x_acks.presented(wid[0], PLACED_FRAMES)
        geo = subprocess.run(["xdotool", "getwindowgeometry", wid[0]], capture_output=True,
                             text=True).stdout
        pos = geo.split("Position: ")[1].split(" ")[0]
        size = geo.split("Geometry: ")[1].split()[0]
        found["geometry"] = f"{size} at {pos}"
        found["icon"] = subprocess.run(["xprop", "-id", wid[0], "_NET_WM_ICON"],
                                       capture_output=True, text=True).stdout[:80]

    t = threading.Thread(target=measure)
    t.start()
    r = xrun([args.probe, "--config-dir", cwd, "--seconds", "3", *options, "run"], cwd, env)
    t.join()
    return r, found.get("geometry", ""), found.get("icon", "")


def case_window(args, root, cwd):
    size_file = os.path.join(cwd, WINDOW_FILE)
    usable = {"ZOV_FORCE_USABLE_BOUNDS": "1920x1080"}
    r, geo, icon = window_run(args, cwd, [], usable)
    sc.expect(geo == "1100x880 at 410,100", f"default size and place, got {geo!r}", r)
    sc.expect("[launcher] SDL runtime 2.26." in r.err, "the SDL runtime line", r)
    sc.expect("platform logical=1100x880 pixel=1100x880 ui_scale=1.00 window_scale=1.00\n"
              in r.out, "the platform line", r)
    sc.expect(icon.endswith("not found.\n"), f"no icon without --icon: {icon!r}", r)
    with open(size_file, "rb") as f:
        sc.expect(f.read() == WINDOW_TEXT, "the size file's three lines", r)
    # One invalid dimension discards both; a blank and CR LF are allowed.
    for text, want in ((b"logical_width=1500\nlogical_height=199\n", "1100x880 at 410,100"),
                       (b"logical_width= 1500\r\nlogical_height= 1000\r\n", "1500x1000 at 210,40")):
        write(size_file, text)
        r, geo, _ = window_run(args, cwd, [], usable)
        sc.expect(geo == want, f"size file {text!r} gives {want}, got {geo!r}", r)
    r, geo, _ = window_run(args, cwd, [], {"ZOV_FORCE_USABLE_BOUNDS": "1000x700"})
    sc.expect(geo == "968x668 at 16,16", f"fitted to a small usable area, got {geo!r}", r)
    os.remove(size_file)
    r, geo, _ = window_run(args, cwd, [], {"ZOV_FORCE_USABLE_BOUNDS": "3000x2000",
                                           "ZOV_FORCE_SCALE": "2"})
    sc.expect(geo == "2200x1760 at 400,120", f"scaled twice, got {geo!r}", r)
    sc.expect("platform logical=1100x880 pixel=2200x1760 ui_scale=2.00 window_scale=2.00\n"
              in r.out, "logical units at scale 2", r)
    with open(size_file, "rb") as f:
        sc.expect(f.read() == WINDOW_TEXT, "the size file keeps logical units", r)
    r, _, _ = window_run(args, cwd, [], {"ZOV_FORCE_SCALE": "5"})
    sc.expect("ui_scale=1.00" in r.out, "a forced scale of 5 is ignored", r)
    icon_file = os.path.join(args.build, "assets", "fenwarp.png")
    r, _, icon = window_run(args, cwd, ["--icon", icon_file], usable)
    sc.expect(icon.startswith("_NET_WM_ICON(CARDINAL) ="), f"the window icon: {icon!r}", r)
    r = xrun([args.probe, "run"], cwd, {"SDL_VIDEODRIVER": "dummy"})
    sc.expect("result=2 " in r.out and "[launcher] SDL_CreateWindow failed: " in r.err,
              "no OpenGL window: no launcher", r)


def case_entry(args, root, cwd):
    disc = write(os.path.join(root, "game.cue"), b"")
    base = ["--frames", "1", "--disc", disc]
    r = xrun([args.probe, *base, "--verdict", "SLUS-00001,NTSC-U,1", "--result", "1",
              "--setting", "rewind_interval=30", "--print", "rewind_interval", "run"], cwd)
    sc.expect_in_order(r, ["disc serial=SLUS-00001 region=NTSC-U verdict=1\n",
                           f"result=0 out={disc} relaunch=\n", "rewind_interval=15\n"])
    r = xrun([args.probe, *base, "--verdict", "SLES-00002,PAL,1,handoff", "--result", "1",
              "--setting", "rewind_interval=30", "--print", "rewind_interval", "run"], cwd)
    sc.expect_in_order(r, ["result=4 ", "rewind_interval=30\n"])
    r = xrun([args.probe, *base, "--verdict", "SLUS-00001,NTSC-U,1", "--result", "3",
              "--built-exe", "/opt/fw/marrowline", "run"], cwd)
    sc.expect(f"result=3 out={disc} relaunch=/opt/fw/marrowline\n" in r.out, "relaunch", r)
    r = xrun([args.probe, *base, "--result", "3", "run"], cwd)
    sc.expect(f"result=3 out={disc} relaunch=\n" in r.out, "relaunch without an executable", r)
    r = xrun([args.probe, "--frames", "1", "--result", "2", "--setting",
              "netplay_launch.ready=1", "--print", "netplay_launch.ready", "run"], cwd)
    sc.expect_in_order(r, ["result=1 ", "netplay_launch.ready=0\n"])
    # The image remembered in disc.cfg; a rom.cfg naming a missing file is passed over.
    write(os.path.join(cwd, "rom.cfg"), b"/nonexistent/game.cue\n")
    write(os.path.join(cwd, "disc.cfg"), (disc + "\n").encode())
    r = xrun([args.probe, "--frames", "1", "run"], cwd)
    sc.expect(f"model rom_path={disc} " in r.out, "the remembered image", r)


def case_commit(args, root, cwd):
    """A cartridge image is remembered in rom.cfg, in the working folder and beside the program,
    when the game gives no fingerprint or the image is verified."""
    probe = os.path.join(root, "launcher-probe")
    sc.place(args.probe, probe)
    rom = write(os.path.join(root, "game.gb"), b"\x00" * 64)
    line = (rom + "\n").encode()
    beside, here = os.path.join(root, "rom.cfg"), os.path.join(cwd, "rom.cfg")
    play = ["--console", "GAME BOY", "--frames", "1", "--result", "1", "--disc", rom]
    for options, remembered in ((["--sha1", "0" * 40], False), ([], True),
                                (["--sha1", hashlib.sha1(b"\x00" * 64).hexdigest()], True)):
        for f in (beside, here):
            if os.path.exists(f):
                os.remove(f)
        r = xrun([probe, *play, *options, "run"], cwd)
        sc.expect(f"result=0 out={rom} " in r.out, f"played with {options}", r)
        for f in (beside, here):
            got = open(f, "rb").read() if os.path.exists(f) else None
            sc.expect(got == (line if remembered else None), f"{f} with {options}: {got!r}", r)
    os.remove(beside)
    os.remove(here)
    r = xrun([probe, "--frames", "1", "--result", "1", "--disc", rom, "run"], cwd)
    sc.expect(not os.path.exists(here) and not os.path.exists(beside),
              "a disc console remembers nothing here", r)


def case_probe_boot_timing(args, root, cwd):
    r = xrun([args.probe, "--frames", "1", "run"], cwd, {"ZOV_BOOT_TIMING": "1"})
    marks = [line for line in r.err.splitlines() if line.startswith("[boot-timing]")]
    labels = [m.split("  ")[-1] for m in marks]
    sc.expect(labels == ["rui:run_window:enter", "rui:platform_open:begin",
                         "rui:platform_open:window+gl_ready", "rui:model+binds_ready",
                         "rui:backend_run:begin", "rui:imgui_gl_ready", "rui:textures_loaded",
                         "rui:fonts_built", "rui:action_requested", "rui:input_closed",
                         "rui:backend_closed", "rui:platform_closed"], f"the marks {labels}", r)
    sc.expect(marks[0] == FIRST_MARK + "rui:run_window:enter", "the first mark", r)
    r = xrun([args.probe, "--frames", "1", "run"], cwd,
             {"ZOV_BOOT_TIMING": "1", "PSX_LAUNCHER_BOOT_TIMING": "0"})
    sc.expect("[boot-timing]" not in r.err, "PSX_LAUNCHER_BOOT_TIMING=0 turns it off", r)


def status_of(record):
    with open(record + ".status", "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def case_program_handoff(args, root, cwd):
    fw = sc.layout(args, root)
    record = write(os.path.join(root, "rec"), b"x")
    env = {"RECOMP_NETPLAY_LAUNCH": record, "SDL_VIDEODRIVER": "dummy",
           "SDL_AUDIODRIVER": "dummy"}
    r = sc.run([fw, "--launcher", "--headless"], cwd, env=env)
    sc.expect(r.code == 0 and f"netplay handoff: {NO_BACK_END}\n" in r.err
              and "fenwarp: launcher closed; exiting.\n" in r.out, "the program has no back end", r)
    want = ('{"ok":false,"why":"' + NO_BACK_END + '"}\n').encode()
    sc.expect(status_of(record) == want and len(want) == 110, f"status {status_of(record)!r}", r)
    env["RECOMP_NETPLAY_LAUNCH"] = ""
    r = sc.run_until([fw, "--launcher", "--headless"], cwd, sc.EXECUTING, env=env)
    sc.expect(sc.EXECUTING in r.out and "netplay handoff" not in r.err,
              "an empty variable starts without a launcher", r)


def case_program_boot_timing(args, root, cwd):
    fw = sc.layout(args, root)
    r = sc.run_until([fw, "--headless"], cwd, sc.EXECUTING, env={"ZOV_BOOT_TIMING": "1"})
    first = next((line for line in r.err.splitlines() if "[boot-timing]" in line), "")
    sc.expect(first == FIRST_MARK + "host:main_enter", f"first mark {first!r}", r)
    r = sc.run_until([fw, "--headless"], cwd, sc.EXECUTING,
                     env={"ZOV_BOOT_TIMING": "1", "PSX_LAUNCHER_BOOT_TIMING": "0"})
    sc.expect("[boot-timing]" not in r.err, "PSX_LAUNCHER_BOOT_TIMING=0 turns it off", r)


def probe_run(args, cwd, record, *options, env=None):
    extra = {"RECOMP_NETPLAY_LAUNCH": record}
    extra.update(env or {})
    return sc.run([args.probe, *options, "run"], cwd, env=extra)


def case_probe_handoff(args, root, cwd):
    record = write(os.path.join(root, "rec"), b"a" * RECORD_MAX)
    ok = ("--netplay-accept", "ok", "--netplay-launch", "7,1")
    r = probe_run(args, cwd, record, *ok, "--disc", "/d/game.cue")
    sc.expect(f"netplay handoff: {record} -> session 7, slot 1\n" in r.err
              and "result=0 out=/d/game.cue " in r.out, "the largest record is taken", r)
    sc.expect(status_of(record) == b'{"ok":true}\n', f"status {status_of(record)!r}", r)
    write(record, b"a" * (RECORD_MAX + 1))
    r = probe_run(args, cwd, record, *ok)
    sc.expect(f"netplay handoff: the launch record {record} is empty or too large\n" in r.err
              and "result=1 " in r.out, "one byte more", r)
    write(record, b"")
    r = probe_run(args, cwd, record, *ok)
    sc.expect("is empty or too large" in r.err, "an empty record", r)
    missing = os.path.join(root, "missing")
    r = probe_run(args, cwd, missing, *ok)
    sc.expect(f"netplay handoff: cannot read the launch record {missing}\n" in r.err
              and status_of(missing).startswith(b'{"ok":false'), "a missing record", r)
    write(record, b"r")
    r = probe_run(args, cwd, record, "--netplay-accept", 'a"b\\c\nd', "--netplay-launch", "7,1")
    sc.expect(status_of(record) == b'{"ok":false,"why":"a\\"b\\\\c d"}\n',
              f"escaped {status_of(record)!r}", r)
    r = probe_run(args, cwd, record, "--netplay-accept", "ok", "--netplay-launch", "none",
                  "--netplay-error", "busy")
    sc.expect("netplay handoff: the game could not settle the match: busy\n" in r.err,
              "the back end's error", r)
    r = probe_run(args, cwd, record, "--netplay-accept", "ok", "--netplay-launch", "none")
    sc.expect("netplay handoff: the game could not settle the match\n" in r.err, "no error", r)
    r = probe_run(args, cwd, record, "--netplay-launch", "7,1")
    sc.expect(f"netplay handoff: {NO_BACK_END}\n" in r.err, "no accept operation", r)
    r = probe_run(args, cwd, record, *ok, "--setting", "netplay_launch.ready=0",
                  "--print", "netplay_launch.ready")
    sc.expect("netplay_launch.ready=1\n" in r.out, "the launch record lands in the settings", r)
    long_path = os.path.join(root, "r" * 1100)
    r = probe_run(args, cwd, long_path, *ok)
    cut = long_path[:1023]
    reason = ("cannot read the launch record " + cut)[:511]
    sc.expect(f"netplay handoff: {reason}\n" in r.err
              and "result=1 " in r.out and not os.path.exists(cut + ".status"),
              "a path too long for its buffer reads no other file", r)


def fake_zenity(folder, answer, status=0):
    path = os.path.join(folder, "zenity")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n"
                f'printf "%s\\n" "$@" > "{folder}/zenity.args"\n'
                f'printf "%s\\n" "{answer}"\n'
                f"exit {status}\n")
    os.chmod(path, os.stat(path).st_mode | stat.S_IEXEC)
    return {"PATH": folder + os.pathsep + os.environ.get("PATH", "")}


def zenity_args(folder):
    path = os.path.join(folder, "zenity.args")
    return open(path).read().splitlines() if os.path.exists(path) else None


def case_pickers(args, root, cwd):
    env = fake_zenity(root, "/tmp/g.cue")
    env["RECOMP_UI_PICKER_SELFTEST"] = "1"
    r = sc.run([args.probe, "run"], cwd, env=env)
    sc.expect_in_order(r, ["[picker-selftest] native_available=1\n",
                           "[picker-selftest] result=1 path=[/tmp/g.cue]\n",
                           "[picker-selftest] builtin_fallback=no\n", "result=2 "])
    sc.expect(zenity_args(root)[:2] == ["--file-selection", "--title=Select game file"]
              and "[launcher] SDL runtime" not in r.err, f"zenity got {zenity_args(root)}", r)
    env = fake_zenity(root, "", 1)
    env["RECOMP_UI_PICKER_SELFTEST"] = "yes"
    r = sc.run([args.probe, "run"], cwd, env=env)
    sc.expect("[picker-selftest] result=0 path=[]\n" in r.out, "a cancelled self-test", r)
    # Without the self-test the window opens; the dummy driver has none, so the run ends at once.
    env["SDL_VIDEODRIVER"] = "dummy"
    for off in ("0", "false", ""):
        env["RECOMP_UI_PICKER_SELFTEST"] = off
        r = sc.run([args.probe, "run"], cwd, env=env)
        sc.expect("[picker-selftest]" not in r.out, f"self-test off with {off!r}", r)
    refused = ("Discs: That file type is not allowed for this picker.\n"
               "Please choose a file matching the filter (for PlayStation discs, select the .cue "
               "sheet).\n")
    cases = [  # answer, patterns, expected line, refused
        ("/x/Game.CHD", ["*.cue", "*.chd"], "pick=1 path=/x/Game.CHD\n", False),
        ("/x/game.bin", ["*.cue", "*.chd"], "pick=0 path=\n", True),
        ("/x/game.cue2", ["*.cue"], "pick=0 path=\n", True),
        ("/x/dir.d/game", ["*"], "pick=1 path=/x/dir.d/game\n", False),
        ("/x/dir.d/game", ["*.cue"], "pick=0 path=\n", True),
        ("/x/a.bin", ["*.*"], "pick=1 path=/x/a.bin\n", False),
        ("C:\\x.d\\game", ["*.d"], "pick=0 path=\n", True),
    ]
    for answer, patterns, line, is_refused in cases:
        r = sc.run([args.probe, "pick-file", "Discs", *patterns], cwd, env=fake_zenity(root, answer))
        sc.expect(line in r.out and (refused in r.err) == is_refused, f"{answer} {patterns}", r)
    got = zenity_args(root)
    sc.expect("--file-filter=Test files | *.d *.D" in got, f"the filter: {got}")
    os.remove(os.path.join(root, "zenity.args"))
    r = sc.run([args.probe, "--size", "0", "pick-folder", "Any"], cwd,
               env=fake_zenity(root, "/x"))
    sc.expect("pick=-1 path=\n" in r.out and zenity_args(root) is None, "no buffer, no dialog", r)
    r = sc.run([args.probe, "pick-folder", "Any"], cwd, env=fake_zenity(root, "/x/y"))
    sc.expect("pick=1 path=/x/y\n" in r.out and "--directory" in zenity_args(root), "folder", r)
    r = sc.run([args.probe, "pick-save", "Keep", "*.mcd"], cwd, env=fake_zenity(root, "/x/c"))
    sc.expect("pick=1 path=/x/c\n" in r.out and "--save" in zenity_args(root), "save", r)
    r = sc.run([args.probe, "--size", "4", "pick-folder", "Any"], cwd,
               env=fake_zenity(root, "/abcdef"))
    sc.expect("pick=1 path=/ab\n" in r.out, "the path is cut to the buffer", r)
    r = sc.run([args.probe, "pick-folder", "Any"], cwd, env={"PATH": root + "/none"})
    sc.expect("pick=0 path=\n" in r.out, "no zenity counts as cancelled", r)


def case_hashes(args, root, cwd):
    r = sc.run([args.probe, "hash", os.path.join(root, "missing")], cwd)
    sc.expect(r.out.startswith("sha256_file=1 "), "a missing file", r)
    for size in (0, 3, 55, 56, 63, 64, 65, 3145728):
        data = bytes((i * 7 + size) & 0xFF for i in range(size)) if size != 3 else b"abc"
        path = write(os.path.join(root, f"f{size}"), data)
        r = sc.run([args.probe, "hash", path], cwd)
        sha256 = hashlib.sha256(data).hexdigest()
        want = (f"sha256_file=0 {sha256}\nsha256={sha256} sha1={hashlib.sha1(data).hexdigest()} "
                f"crc32={zlib.crc32(data):08X}\n")
        sc.expect(r.out == want, f"{size} bytes", r)


def case_identify(args, root, cwd):
    gb = ("--console", "GAME BOY")
    data = bytes((i * 13) & 0xFF for i in range(3145728))
    rom = write(os.path.join(root, "game.gb"), data)
    r = sc.run([args.probe, *gb, "identify", rom], cwd)
    sc.expect("verdict=2 headline=ROM not verified size=3.00 MB (24 Mbit)\n" in r.out, "no print", r)
    sha1 = hashlib.sha1(data).hexdigest()
    r = sc.run([args.probe, *gb, "--sha1", sha1.upper(), "identify", rom], cwd)
    sc.expect("verdict=1 headline=ROM verified " in r.out, "the SHA-1 matches", r)
    r = sc.run([args.probe, *gb, "--crc", "1234", "identify", rom], cwd)
    sc.expect("verdict=4 headline=ROM not recognized " in r.out and
              "Required: the ROM it was built from (CRC32 00001234)\n" in r.out, "wrong CRC", r)
    archive = write(os.path.join(root, "game.zip"), b"PK\x03\x04" + b"\0" * 60)
    r = sc.run([args.probe, *gb, "identify", archive], cwd)
    sc.expect("verdict=5 headline=Archive, not a ROM " in r.out and
              "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that "
              "was inside.\n" in r.out, "an archive", r)
    digest = hashlib.sha256(open(archive, "rb").read()).hexdigest()
    r = sc.run([args.probe, *gb, "--crc", "1", "--known", f"Zipped,{digest},1", "identify",
                archive], cwd)
    sc.expect("verdict=1 " in r.out and "Identified as: Zipped\n" in r.out,
              "an accepted known dump wins over the archive check", r)
    r = sc.run([args.probe, *gb, "--crc", "1", "--known", f"Beta,{digest},0", "identify",
                archive], cwd)
    sc.expect("verdict=3 headline=Wrong ROM " in r.out and "This is Beta. This game needs" in r.out,
              "another known dump", r)
    copier = os.urandom(1049088)
    path = write(os.path.join(root, "copier.gb"), copier)
    r = sc.run([args.probe, *gb, "identify", path], cwd)
    sc.expect(f"sha256={hashlib.sha256(copier[512:]).hexdigest()}\n" in r.out, "copier header", r)
    sparse = os.path.join(root, "disc.bin")
    with open(sparse, "wb") as f:
        f.truncate(700 * 1048576)
    r = sc.run([args.probe, "identify", sparse], cwd)
    sc.expect("size=700.00 MB (5600 Mbit)\n" in r.out and "sha256=\n" in r.out,
              "a disc is only measured", r)
    r = sc.run([args.probe, *gb, "identify", os.path.join(root, "missing")], cwd)
    sc.expect("verdict=6 headline=ROM unreadable size=--\n" in r.out and
              "This file could not be opened. It may have been moved or deleted.\n" in r.out,
              "a missing file", r)
    r = sc.run([args.probe, *gb, "identify", write(os.path.join(root, "empty"), b"")], cwd)
    sc.expect("verdict=6 " in r.out and "This file is empty.\n" in r.out, "an empty file", r)


def main():
    sc.run_case_main(globals(), ("--program", "--build", "--probe"))


if __name__ == "__main__":
    main()
