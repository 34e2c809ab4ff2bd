"""End-to-end cases of the launcher model through launcher-probe: the model script with fake host
callbacks (preparation jobs, BIOS confirmation and sidecars, disc sets, memory cards, options and
texts) and, on an X server the test starts (xvfb-run), the script driver in the window.

Every run uses a copy of the probe in <T>/bin, run from the empty folder <T>/w with a fresh <T>:
the model writes its sidecars in the working folder and beside the program, and reads them back
at start.
"""

import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_exe import private_executable  # noqa: E402

TIMEOUT = 60


class Fresh:
    """A fresh <T> with bin/ (holding the probe) and w/; its path names neither disc nor cd."""

    def __init__(self, probe):
        while True:
            self.root = tempfile.mkdtemp(prefix="lmodel-")
            low = self.root.lower()
            if "disc" not in low and "cd" not in low:
                break
            os.rmdir(self.root)
        self.bin = os.path.join(self.root, "bin")
        self.w = os.path.join(self.root, "w")
        os.makedirs(self.bin)
        os.makedirs(self.w)
        self.probe = os.path.join(self.bin, "launcher-probe")
        shutil.copy2(probe, self.probe)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def write(self, rel, data=b"DATA"):
        p = self.path(rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def read(self, *parts):
        with open(self.path(*parts), "rb") as f:
            return f.read()

    def model(self, options, script, env=None):
        full = dict(os.environ)
        full.update(env or {})
        p = subprocess.run([self.probe, *options, "model"], cwd=self.w, input=script,
                           capture_output=True, text=True, timeout=TIMEOUT, env=full)
        return p

    def window(self, options, script, env=None):
        full = dict(os.environ)
        full.update({"ZOV_FORCE_USABLE_BOUNDS": "1920x1080", "ZOV_SCRIPT": script})
        full.update(env or {})
        config = tempfile.mkdtemp(prefix="lmodel-config-")
        p = subprocess.run([self.probe, "--config-dir", config, "--seconds", "20", *options,
                            "run"], cwd=self.w, capture_output=True, text=True, timeout=TIMEOUT,
                           env=full)
        shutil.rmtree(config)
        return p

    def close(self):
        shutil.rmtree(self.root)


def fail(message, run=None):
    print("FAIL:", message)
    if run is not None:
        print("--- stdout\n" + run.stdout + "--- stderr\n" + run.stderr)
    sys.exit(1)


def expect(cond, message, run=None):
    if not cond:
        fail(message, run)


def expect_lines(run, lines):
    """The lines appear in standard output in this order (others may come between)."""
    out = run.stdout.splitlines()
    at = 0
    for line in lines:
        while at < len(out) and out[at] != line:
            at += 1
        expect(at < len(out), f"line {line!r} in order", run)
        at += 1


def script(*lines):
    return "\n".join(lines) + "\n"


def case_jobs(args):
    t = Fresh(args.probe)
    src, prepared = t.write("src.bin"), t.write("prepared.cue")
    os.makedirs(t.path("build"))
    built = t.path("build", "rebuilt.sh")
    r = t.model(["--game", "setup_offered=1", "--game", "rebuild_after_prepare=1",
                 "--game", "relaunch_after_build=1", "--fake", f"generate=ok:{prepared}",
                 "--fake", f"rebuild=ok:{built}", "--hold"],
                script(f"call launcher_model_start_prepare_disc {src}",
                       "print job_running job_title job_status",
                       'wait-status "generate working"', "print job_progress job_status",
                       "call launcher_model_start_rebuild", "print job_status", "release",
                       'wait-status "rebuild working"', "print job_running job_status rom_path",
                       "release", "wait-job",
                       "print job_status launch_result built_exe_path media_prepared"))
    expect_lines(r, ["job_running=1", "job_title=", "job_status=Preparing disc image\u2026",
                     "job_progress=0.25", "job_status=generate working",
                     "launcher_model_start_rebuild done", "job_status=generate working",
                     "job_running=1", "job_status=rebuild working", f"rom_path={prepared}",
                     "job_status=Build complete \u2014 restarting\u2026", "launch_result=3",
                     f"built_exe_path={built}", "media_prepared=1"])
    for folder in ("w", "bin", "build"):
        for name in ("rom.cfg", "disc.cfg"):
            expect(t.read(folder, name) == (prepared + "\n").encode(), f"{folder}/{name}", r)
    t.close()

    for fake, want in (("generate=ok", "Disc prepare failed."),
                       ("generate=fail:Disc verification failed (wrong dump).",
                        "Disc verification failed (wrong dump).")):
        t = Fresh(args.probe)
        src = t.write("src.bin")
        r = t.model(["--game", "setup_offered=1", "--fake", fake],
                    script(f"call launcher_model_start_prepare_disc {src}", "wait-job",
                           "print job_error job_running"))
        expect_lines(r, [f"job_error={want}", "job_running=0"])
        t.close()

    base = ["--game", "setup_offered=1", "--game", "toolchain_offered=1"]
    for options, lines, want in (
            (base, [], ["job_error=Toolchain install is not available in this build."]),
            (base + ["--fake", "toolchain_ensure=ok"], ["set toolchain_auto_download 0"],
             ["job_error=Select a cmake-clang-v1 toolchain zip, or enable automatic download."]),
            (base + ["--fake", "toolchain_ensure=ok"], [],
             ["job_title=Installing build tools\u2026",
              "job_status=Downloading portable cmake/clang\u2026",
              "job_status=Build tools ready \u2014 continue with BIOS and disc.", "setup_step=1",
              "toolchain_present=1"])):
        t = Fresh(args.probe)
        r = t.model(options, script(*lines, "call launcher_model_start_ensure_toolchain",
                                    "print job_error job_title job_status", "wait-job",
                                    "print job_status setup_step toolchain_present"))
        expect_lines(r, want)
        t.close()

    for length, disc, want in ((1023, True, None),
                               (1024, True, "The selected resource path is too long or invalid."),
                               (1023, False, "Select your game image before importing content.")):
        t = Fresh(args.probe)
        options = ["--fake", "import=ok"]
        if disc:
            options += ["--disc", t.write("game.cue")]
        source = "/" + "s" * (length - 1)
        r = t.model(options, script(f"call launcher_model_import_mod_resource pkg feat pack {source}",
                                    "print job_title job_status",
                                    "call launcher_model_start_pending_mod_import", "wait-job",
                                    "print mod_notice job_running"))
        if want is None:
            expect_lines(r, ["job_title=Importing game content",
                             "job_status=Checking your files and preparing content...",
                             "mod_notice=Content imported. Changes apply on PLAY."])
        else:
            expect_lines(r, [f"mod_notice={want}", "job_running=0"])
        t.close()


def case_bios(args):
    t = Fresh(args.probe)
    r = t.model(["--game", "bios_selectable=1"],
                script("print bios_ok bios_status_text", "call launcher_model_bios_blocks_play"))
    expect_lines(r, ["bios_ok=1", "bios_status_text=Using OpenBIOS.",
                     "launcher_model_bios_blocks_play -> 0"])
    t.close()

    t = Fresh(args.probe)
    bad = t.path("bad.bin")
    message = "BIOS must be exactly 524288 bytes (got 3). Use .BIN."
    r = t.model(["--game", "bios_selectable=1", "--bios-verdict", "=usable:Using bundled OpenBIOS.",
                 "--bios-verdict", f"{bad}=refuse:{message}"],
                script(f"call launcher_model_request_bios_path {bad}",
                       "print settings.bios_path bios_unusable_shown bios_status_text"))
    expect_lines(r, ["settings.bios_path=", "bios_unusable_shown=1", f"bios_status_text={message}"])
    t.close()

    for fake in ("bios_prepare=ok", "bios_prepare=fail:compile error"):
        t = Fresh(args.probe)
        retail, old = t.path("retail.bin"), t.path("old.bin")
        for folder in ("w", "bin"):
            t.write(os.path.join(folder, "bios.cfg"), (old + "\n").encode())
        r = t.model(["--game", "bios_selectable=1", "--game", "setup_offered=1",
                     "--bios-verdict", "=usable:Using bundled OpenBIOS.",
                     "--bios-verdict", f"{retail}=prepare:Prepare it once.", "--fake", fake],
                    script("set setup_open 0", f"call launcher_model_request_bios_path {retail}",
                           "print bios_confirm_open bios_pending_path",
                           "call launcher_model_bios_confirm_accept", "print job_title job_status",
                           "wait-job", "print settings.bios_path bios_uncommitted job_status job_error"))
        expect_lines(r, ["bios_confirm_open=1", f"bios_pending_path={retail}",
                         "job_title=Prepare this BIOS",
                         "job_status=Compiling your BIOS for this build\u2026"])
        if fake.endswith("ok"):
            expect_lines(r, [f"settings.bios_path={retail}", "bios_uncommitted=0",
                             "job_status=BIOS ready."])
            for folder in ("w", "bin"):
                expect(t.read(folder, "bios.cfg") == (retail + "\n").encode(), folder, r)
        else:
            expect_lines(r, ["settings.bios_path=", "job_error=compile error"])
            for folder in ("w", "bin"):
                expect(not os.path.exists(t.path(folder, "bios.cfg")), f"{folder}/bios.cfg", r)
        t.close()

    t = Fresh(args.probe)
    retail = t.path("retail.bin")
    r = t.model(["--disc", t.write("game.cue"), "--game", "bios_selectable=1",
                 "--game", "setup_offered=1",
                 "--bios-verdict", "=usable:Using bundled OpenBIOS.",
                 "--bios-verdict", f"{retail}=prepare:Prepare it once."],
                script("set setup_open 1", f"call launcher_model_request_bios_path {retail}",
                       "call launcher_model_bios_blocks_play",
                       "call launcher_model_bios_play_use_openbios",
                       "call launcher_model_bios_blocks_play", "print settings.bios_path"))
    expect_lines(r, ["launcher_model_bios_blocks_play -> 1", "launcher_model_bios_play_use_openbios done",
                     "launcher_model_bios_blocks_play -> 0", "settings.bios_path="])
    t.close()

    t = Fresh(args.probe)
    good = t.path("good.bin")
    r = t.model(["--game", "bios_selectable=1", "--game", "bios_change_needs_generate=1",
                 "--persist", "--bios-verdict", f"{good}=usable:Good."],
                script(f"call launcher_model_request_bios_path {good}"))
    expect_lines(r, [f"persist_setup disc= bios={good}"])
    expect(not os.path.exists(t.path("w", "bios.cfg")), "no bios.cfg", r)
    t.close()


def case_discs(args):
    t = Fresh(args.probe)
    one = t.write("Title (Disc 1).cue")
    two = t.write("Title (Disc 2).cue")
    gone = t.path("gone", "Title (Disc 2).cue")
    slots = ["--disc-slot", f"1,,{one}", "--disc-slot", f"0,,{gone}"]
    r = t.model(slots + ["--persist"],
                script("call launcher_model_disc_label 1", "call launcher_model_discs_ready_count",
                       'call launcher_model_set_bios_path ""',
                       "call launcher_model_autofill_sibling_discs",
                       "call launcher_model_disc_path 1", "call launcher_model_discs_ready_count"))
    expect_lines(r, ["launcher_model_disc_label -> Disc 2", "launcher_model_discs_ready_count -> 1",
                     f"persist_setup_discs count=2 discs={one}|{gone} bios=",
                     "launcher_model_autofill_sibling_discs -> 1",
                     f"launcher_model_disc_path -> {two}", "launcher_model_discs_ready_count -> 2"])
    expect(t.read("w", "disc.cfg") == f"{one}\n{gone}\n".encode(), "disc.cfg holds both", r)
    t.close()
    for anchor, sibling, want in (("Title Disc 10.cue", "Title Disc 20.cue", 0),
                                  ("Title_CD1.bin", "Title_CD2.bin", 1)):
        t = Fresh(args.probe)
        first = t.write(anchor)
        t.write(sibling)
        r = t.model(["--disc-slot", f"1,,{first}", "--disc-slot", f"2,,{t.path('none.bin')}"],
                    script("call launcher_model_autofill_sibling_discs",
                           "call launcher_model_disc_path 1"))
        expect_lines(r, [f"launcher_model_autofill_sibling_discs -> {want}"])
        if want:
            expect_lines(r, [f"launcher_model_disc_path -> {t.path(sibling)}"])
        t.close()


def case_cards(args):
    t = Fresh(args.probe)
    card = t.path("new.mcd")
    r = t.model(["--memcard-inspect"],
                script(f"call launcher_model_new_memcard 0 {card}",
                       "print settings.memcard_path[0] memcard_created[0] memcard_inspected[0] "
                       "memcard_formatted[0]", "call launcher_model_memcard_blocks_used 0"))
    expect_lines(r, [f"settings.memcard_path[0]={card}", "memcard_created[0]=1",
                     "memcard_inspected[0]=1", "memcard_formatted[0]=1",
                     "launcher_model_memcard_blocks_used -> 0"])
    data = t.read("new.mcd")
    expect(len(data) == 131072 and hashlib.sha256(data).hexdigest() ==
           "7706c7d43edaf8cb7618e574f03457105153e3bdc196db803a600ad96a8f58e8", "card bytes", r)
    before = os.stat(card).st_mtime_ns
    r = t.model(["--memcard-inspect"],
                script(f"call launcher_model_new_memcard 1 {card}", "print settings.memcard_path[1]",
                       f"call recompui_memcard_format_file {card}",
                       'call recompui_memcard_format_file ""'))
    expect_lines(r, ["settings.memcard_path[1]=", "recompui_memcard_format_file -> -1",
                     "recompui_memcard_format_file -> -1"])
    expect(t.read("new.mcd") == data and os.stat(card).st_mtime_ns == before, "card untouched", r)
    expect(not [n for n in os.listdir(t.root) if n.startswith("new.mcd.")], "nothing left", r)
    r = t.model([], script(*[f"call launcher_model_memcard_blocks_used {s}" for s in (0, 1, 2)]))
    expect_lines(r, ["launcher_model_memcard_blocks_used -> 37", "launcher_model_memcard_blocks_used -> 9",
                     "launcher_model_memcard_blocks_used -> 0"])
    r = t.model(["--game", "player_count=4"],
                script("call launcher_model_visible_player_count",
                       "call launcher_model_toggle_multitap", "call launcher_model_visible_player_count",
                       "set settings_tab 4", "call launcher_model_toggle_multitap", "print settings_tab"))
    expect_lines(r, ["launcher_model_visible_player_count -> 2",
                     "launcher_model_visible_player_count -> 4", "settings_tab=1"])
    r = t.model(["--game", "offer_virtual_stylus=1"],
                script("call launcher_model_begin_map_all",
                       *["call launcher_model_map_all_advance"] * 23,
                       "print map_all_index capture_button", "call launcher_model_map_all_advance",
                       "print map_all_active capture_active", "print settings.key_binding[0][3]",
                       "call launcher_model_begin_pad_capture 3",
                       "call launcher_model_set_captured_key 44", "print settings.key_binding[0][3]",
                       "call launcher_model_set_captured_pad 1005", "print settings.pad_binding[0][3]",
                       "call launcher_model_set_mouse_bind 0 -7", "print settings.mouse_bind[0]",
                       "call launcher_model_toggle_virtual_stylus", "print settings.virtual_stylus",
                       "call launcher_model_toggle_virtual_stylus", "print settings.virtual_stylus"))
    expect_lines(r, ["map_all_index=23", "capture_button=13", "map_all_active=0", "capture_active=0",
                     "settings.key_binding[0][3]=0", "settings.key_binding[0][3]=0",
                     "settings.pad_binding[0][3]=1005", "settings.mouse_bind[0]=-1",
                     "settings.virtual_stylus=-1", "settings.virtual_stylus=1"])
    t.close()


def case_options(args):
    rows = [
        ([], "antialiasing 1", "launcher_model_cycle_aa", "antialiasing", ["0", "2"]),
        ([], "sample_rate 22050", "launcher_model_cycle_freq", "sample_rate", ["32000"]),
        ([], "sample_rate 48000", "launcher_model_cycle_freq", "sample_rate", ["32040"]),
        ([], "window_width 1000", "launcher_model_cycle_window_size", "window_width", ["1280"]),
        (["--game", "offer_rewind=1"], "rewind_interval 15", "launcher_model_cycle_rewind_interval",
         "rewind_interval", ["30"]),
        ([], "vsync 3", "launcher_model_cycle_vsync", "vsync", ["4"]),
        (["--game", "offer_vrr=0"], "vsync 3", "launcher_model_cycle_vsync", "vsync", ["1"]),
        ([], "vsync 3", "launcher_model_toggle_vsync", "vsync", ["2"]),
        ([], "deadzone_pct[0] 47", "launcher_model_cycle_deadzone_pct", "deadzone_pct[1]", ["50"]),
        ([], "deadzone_pct[0] 50", "launcher_model_cycle_deadzone_pct", "deadzone_pct[0]", ["0"]),
        ([], "deadzone_pct[0] -3", "launcher_model_cycle_deadzone_pct", "deadzone_pct[0]", ["5"]),
        ([], "fullscreen -1", "launcher_model_cycle_fullscreen", "fullscreen", ["1"]),
        (["--game", "aspect_mask=4"], "aspect 0", "launcher_model_cycle_aspect", "aspect", ["2", "0"]),
    ]
    t = Fresh(args.probe)
    for options, setting, call, field, wants in rows:
        lines = [f"set settings.{setting}"]
        for _ in wants:
            lines += [f"call {call}", f"print settings.{field}"]
        r = t.model(options, script(*lines))
        expect_lines(r, [f"settings.{field}={w}" for w in wants])
    r = t.model(["--game", "offer_rewind=1"],
                script("set settings.vsync 3", "call launcher_model_set_vsync 5", "print settings.vsync",
                       "set settings.window_width 1000", "set settings.aspect 2",
                       "call launcher_model_window_size_label",
                       "set settings.rewind_interval 30", "call launcher_model_rewind_interval_label",
                       "set settings.antialiasing 0",
                       "call launcher_model_each_cycle_label launcher_model_cycle_aa launcher_model_aa_label",
                       "set settings.antialiasing 1",
                       "call launcher_model_each_cycle_label launcher_model_cycle_aa launcher_model_aa_label",
                       "set settings.window_scale 0", "call launcher_model_scale_label",
                       "set settings.sample_rate 44100", "call launcher_model_freq_label",
                       "call launcher_hotkey_name 17", "call launcher_view_name 8",
                       "call launcher_model_relay_error_text host_relay_spectators 0",
                       "call launcher_model_relay_error_text nope 0",
                       "call launcher_i18n_set_language it", "call launcher_i18n_text Native",
                       "call launcher_i18n_text PLAY", 'call launcher_i18n_text "Render thread"',
                       "call launcher_i18n_set_language pt", "call launcher_i18n_text PLAY",
                       "call launcher_i18n_text Actions##np_footer",
                       'call launcher_i18n_text "Render thread"',
                       "call launcher_i18n_set_language pt-BR", "call launcher_i18n_text PLAY",
                       "call launcher_i18n_pair Help Ajuda", "call launcher_i18n_text -"))
    expect_lines(r, ["settings.vsync=3", "launcher_model_window_size_label -> 1000 \u00d7 428",
                     "launcher_model_rewind_interval_label -> 30",
                     "label Off", "label 2x", "label 4x", "label 8x",
                     "launcher_model_each_cycle_label -> 4",
                     "label On", "label Off", "label 2x", "label 4x", "label 8x",
                     "launcher_model_each_cycle_label -> 5",
                     "launcher_model_scale_label -> 1x", "launcher_model_freq_label -> 44100 Hz",
                     "launcher_hotkey_name -> Fast-forward toggle", "launcher_view_name -> ?",
                     "launcher_model_relay_error_text -> A match carried by the host can't include "
                     "spectators. Remove them and press Play again.",
                     "launcher_model_relay_error_text -> (null)",
                     "launcher_i18n_text -> Nativa", "launcher_i18n_text -> GIOCA",
                     "launcher_i18n_text -> Render thread", "launcher_i18n_text -> JOGAR",
                     "launcher_i18n_text -> Actions##np_footer"])
    expect("launcher_i18n_text -> Thread de renderiza\u00e7\u00e3o" in r.stdout, "pt Render thread", r)
    expect_lines(r, ["launcher_i18n_text -> PLAY", "launcher_i18n_pair -> Help", "launcher_i18n_text -> "])
    t.close()

# The game theme's control colour (buttons and tabs).
CONTROL = (39, 36, 32)


def png_info(path):
    """(width, height, bit depth, colour type, rows of RGB bytes) of an 8-bit RGB PNG."""
    with open(path, "rb") as f:
        data = f.read()
    expect(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is a PNG")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    at, idat = 8, b""
    while at < len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        kind = data[at + 4:at + 8]
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3 + 1
    rows = []
    previous = bytearray(width * 3)
    for y in range(height):
        kind = raw[y * stride]
        row = bytearray(raw[y * stride + 1:(y + 1) * stride])
        for i in range(len(row)):
            left = row[i - 3] if i >= 3 else 0
            up = previous[i]
            corner = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                row[i] = (row[i] + pred) & 0xFF
        rows.append(bytes(row))
        previous = row
    return width, height, depth, colour, rows


def case_script(args):
    t = Fresh(args.probe)
    shot = t.path("a.png")
    dump = t.path("win")
    r = t.window(["--print-model", "view", "--dump-windows", dump],
                 f"view:settings; shot:{shot};quit")
    expect("[dbg] script: 3 commands" in r.stderr, "three commands", r)
    expect(f"[dbg] shot -> {shot} (1100x880)" in r.stderr, "the shot line", r)
    expect(any(line.startswith("result=1") for line in r.stdout.splitlines()), "closed", r)
    expect_lines(r, ["frames=3", "view=1"])
    width, height, depth, colour, rows = png_info(shot)
    expect((width, height, depth, colour) == (1100, 880, 8, 2), "the PNG's header", r)
    back = re.search(r"^item (\d+),(\d+) \d+x\d+ < Back$", open(dump).read(), re.M)
    expect(back is not None, "the dump lists < Back", r)
    x, y = int(back.group(1)) + 4, int(back.group(2)) + 3
    pixel = rows[y][x * 3:x * 3 + 3]
    expect(pixel == bytes(CONTROL), f"the Back button in control: {pixel}", r)

    r = t.window([], ";".join(["wait:0"] * 70))
    expect("[dbg] script: 64 commands" in r.stderr, "64 commands", r)
    expect_lines(r, ["frames=65"])
    r = t.window(["--print-model", "view"], "view:settings;wait:3;view:mods;quit")
    expect_lines(r, ["frames=7", "view=4"])
    for command, want in (("player:9;quit", "settings_tab=7"), ("player:-2;quit", "settings_tab=0")):
        r = t.window(["--print-model", "settings_tab"], command)
        expect_lines(r, [want])

    r = t.window(["--print-events"], "text:" + "a" * 40 + ";quit")
    texts = [line[len("event text "):] for line in r.stdout.splitlines()
             if line.startswith("event text ")]
    expect([len(x) for x in texts] == [31, 9] and "".join(texts) == "a" * 40, "two text events", r)

    shot = t.path("b.png")
    r = t.window([], f"size:800x600;wait:2;shot:{shot};quit")
    expect(f"[dbg] shot -> {shot} (800x600)" in r.stderr, "the resized shot", r)
    expect(png_info(shot)[:2] == (800, 600), "800 x 600", r)
    t.close()


def case_script_events(args):
    t = Fresh(args.probe)
    env = dict(os.environ)
    env.update({"ZOV_FORCE_USABLE_BOUNDS": "1920x1080",
                "ZOV_SCRIPT": "click:100,200;key:escape;padbutton:3;padbutton:32;padaxis:2,-32768;"
                              "padaxis:6,0;padaxis:0,40000;bogus;key:NoSuchKey;quit"})
    config = tempfile.mkdtemp(prefix="lmodel-config-")
    # One shell command: the probe, then the pointer's place on the same X server. A client kept
    # connected meanwhile stops the server from resetting (and centring the pointer) when the
    # probe, its only other client, disconnects.
    shell = (f"xprop -root -spy >/dev/null & spy=$!; "
             f"'{t.probe}' --config-dir '{config}' --seconds 20 --print-events run; "
             "echo pointer; xdotool getmouselocation; kill $spy")
    p = subprocess.run(["sh", "-c", shell], cwd=t.w, capture_output=True, text=True,
                       timeout=TIMEOUT, env=env)
    expect_lines(p, ["event mouse-motion x=100 y=200", "event mouse-down button=1 clicks=1 x=100 y=200",
                     "event mouse-up button=1 x=100 y=200", "event key-down key=27 scancode=41",
                     "event key-up key=27 scancode=41", "event pad-down which=42 button=3",
                     "event pad-up which=42 button=3", "event pad-axis which=42 axis=2 value=-32768"])
    pads = [line for line in p.stdout.splitlines() if line.startswith("event pad-")]
    expect(len(pads) == 3, f"no other pad line: {pads}", p)
    expect("[dbg] unknown command: bogus" in p.stderr, "the unknown command", p)
    expect("[dbg] unknown key: NoSuchKey" in p.stderr, "the unknown key", p)
    after = p.stdout.split("pointer\n", 1)[-1]
    expect(after.startswith("x:510 y:300"), f"the pointer at the click: {after!r}", p)
    shutil.rmtree(config)
    t.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--case", required=True)
    ap.add_argument("--probe", required=True)
    args = ap.parse_args()
    if args.probe:
        args.probe = private_executable(args.probe)
    globals()["case_" + args.case](args)
    print("PASS", args.case)


if __name__ == "__main__":
    main()
