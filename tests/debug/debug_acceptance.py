"""End-to-end cases of the debug server and the crash report, through psxcore and tools/dbg.py.

Each case runs the program in a fresh temporary folder on a loopback port that was free a moment
before, talks to it with dbg.request and checks replies, exit statuses and
psx_last_run_report.json.
"""

import argparse
import json
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import dbg  # noqa: E402
from png_read import png_chunk_data, png_chunks  # noqa: E402
from psxcore_run import expect, run_case  # noqa: E402

PONG = b'{"id":0,"ok":true,"pong":true,"io_thread":true}\n'
REPORT = "psx_last_run_report.json"
START_LIMIT = 30.0
EXIT_LIMIT = 30.0
DEMO_SETTLED_FRAME = 1000


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Program:
    """A psxcore process in `folder`, its output kept in files there."""

    def __init__(self, cmd, folder, env=None):
        self.folder = folder
        self.out_path = os.path.join(folder, "stdout.txt")
        self.err_path = os.path.join(folder, "stderr.txt")
        full_env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
        full_env.update(env or {})
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(cmd, cwd=folder, stdout=out, stderr=err, env=full_env)

    def out(self):
        return open(self.out_path, encoding="utf-8", errors="replace").read()

    def err(self):
        return open(self.err_path, encoding="utf-8", errors="replace").read()

    def wait_for(self, text, stream="out", limit=START_LIMIT):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if text in (self.out() if stream == "out" else self.err()):
                return True
            if self.proc.poll() is not None:
                return text in (self.out() if stream == "out" else self.err())
            time.sleep(0.05)
        return False

    def wait(self, limit=EXIT_LIMIT):
        try:
            return self.proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError(f"still running after {limit} s\n{self.describe()}")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def report(self):
        with open(os.path.join(self.folder, REPORT), encoding="utf-8") as f:
            return json.load(f)

    def describe(self):
        return f"--- stdout\n{self.out()[-2000:]}\n--- stderr\n{self.err()[-2000:]}"


class Session:
    def __init__(self, args, folder, port, env=None, boot=True, extra=()):
        if boot:
            cmd = [args.psxcore_boot, "--bios", args.bios, "--disc", args.disc]
        else:
            cmd = [args.psxcore, "--bios", args.break_image]
        cmd += ["--debug-port", str(port), *extra]
        self.port = port
        self.program = Program(cmd, folder, env)

    def __enter__(self):
        line = f"fenwarp: debug server LISTENING on 127.0.0.1:{self.port}"
        if not self.program.wait_for(line):
            self.program.stop()
            raise AssertionError("no LISTENING line\n" + self.program.describe())
        return self

    def __exit__(self, *exc):
        self.program.stop()

    def ask(self, line, **kw):
        return dbg.request(line, self.port, timeout=60, **kw)

    def json(self, line):
        reply = self.ask(line)
        expect(reply.endswith(b"\n") and reply.count(b"\n") == 1, f"one line for {line}: {reply!r}")
        return json.loads(reply)

    def json_blank(self, line):
        """A reply followed by one empty line."""
        reply = self.ask(line)
        expect(reply.endswith(b"}\n\n") and reply.count(b"\n") == 2, f"{line}: {reply!r}")
        return json.loads(reply)


def socket_inodes(pid):
    """The socket inodes the process holds open."""
    inodes = set()
    fd_dir = f"/proc/{pid}/fd"
    for name in os.listdir(fd_dir):
        try:
            target = os.readlink(os.path.join(fd_dir, name))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    return inodes


def listening_addresses(port, pid):
    """The process's local addresses listening on the port, from /proc/net/tcp and tcp6."""
    own = socket_inodes(pid)
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            next(f)
            for line in f:
                fields = line.split()
                address, hexport = fields[1].rsplit(":", 1)
                if fields[3] == "0A" and int(hexport, 16) == port and fields[9] in own:
                    found.append((table, address))
    return found


def case_listen_and_replies(args, folder):
    port = free_port()
    with Session(args, folder, port) as s:
        pid = s.program.proc.pid
        expect(listening_addresses(port, pid) == [("/proc/net/tcp", "0100007F")],
               f"listeners {listening_addresses(port, pid)}")
        expect(s.ask('{"cmd":"ping","id":7}') == PONG, "pong bytes")
        expect(len(PONG) == 48, "48 bytes")
        ping = s.ask("ping").decode()
        expect(re.fullmatch(r'\{"id":0,"ok":true,"frame":\d+,"dispatch_miss_total":\d+,'
                            r'"dispatch_miss_unique":\d+,"segment_miss_total":\d+\}\n', ping),
               f"ping line {ping!r}")
        expect(s.ask('{"cmd":"nope","id":"0x10"}') ==
               b'{"id":16,"ok":false,"error":"unknown command"}\n', "unknown command")
        expect(s.ask("") == b"", "an empty line gets a close without bytes")
        first = s.json('{"cmd":"frame","id":1}')
        expect(list(first) == ["id", "ok", "frame"] and first["id"] == 1, f"frame {first}")
        time.sleep(0.3)
        second = s.json('{"cmd":"frame","id":1}')
        expect(second["frame"] > first["frame"], f"frames {first} then {second}")
    folder2 = os.path.join(folder, "off")
    os.mkdir(folder2)
    port2 = free_port()
    off = Program([args.psxcore_boot, "--bios", args.bios, "--disc", args.disc,
                   "--debug-port", str(port2), "--frames", "30"], folder2,
                  {"PSX_DEBUG_SERVER": "0"})
    expect(off.wait() == 0, "PSX_DEBUG_SERVER=0 run ends\n" + off.describe())
    expect("LISTENING" not in off.out(), "no LISTENING line when switched off")


def case_memory_commands(args, folder):
    with Session(args, folder, free_port()) as s:
        regs = s.json("get_registers")
        expect(list(regs) == ["id", "ok", "frame", "gpr", "hi", "lo", "cop0_sr", "cop0_cause",
                              "cop0_epc", "i_stat", "i_mask", "pc"], f"keys {list(regs)}")
        expect(len(regs["gpr"]) == 32 and regs["gpr"][0] == "0x00000000", "gpr")
        expect(s.ask('{"cmd":"write_ram","id":3,"addr":"801F0000","val":"5a"}') ==
               b'{"id":3,"ok":true}\n', "write_ram")
        read = s.json('{"cmd":"read_ram","id":4,"addr":"0xA01F0000","len":2}')
        expect(read["addr"] == "0xA01F0000" and read["len"] == 2 and
               re.fullmatch("5a[0-9a-f]{2}", read["hex"]), f"read_ram {read}")
        words = s.json('{"cmd":"mem_words","id":5,"addr":"0xBFC00000","count":2}')
        bios = open(args.bios, "rb").read(8)
        want = ["0x%08X" % int.from_bytes(bios[i:i + 4], "little") for i in (0, 4)]
        expect(words["words"] == want, f"mem_words {words} vs {want}")
        vram = s.json('{"cmd":"vram_peek","id":6,"x":1020,"y":0,"w":8}')
        expect(vram["w"] == 8 and vram["h"] == 1 and len(vram["hex"]) == 32 and
               vram["hex"][16:] == "0" * 16, f"vram_peek {vram}")


def case_write_bulk_table(args, folder):
    valid_addr, valid_hex = '"801F0100"', '"1122"'
    cases = [
        ('"801FFFFF"', '"AB"', None),
        ('"801FFFFF"', '"ABCD"', "write outside contiguous main RAM"),
        (valid_addr, '"ABC"', "hex must contain 1 to 1024 complete bytes"),
        ("0123", valid_hex, "bad addr"),
        (None, '"AB"', "missing or invalid addr"),
        (valid_addr, '"1g"', "bad hex"),
    ]
    with Session(args, folder, free_port()) as s:
        before = s.json('{"cmd":"read_ram","addr":"801F0100","len":2}')["hex"]
        for n, (addr, hexes, error) in enumerate(cases, start=20):
            addr_part = f',"addr":{addr}' if addr else ""
            reply = s.json(f'{{"cmd":"write_bulk","id":{n}{addr_part},"hex":{hexes}}}')
            want = ({"id": n, "ok": True} if error is None else
                    {"id": n, "ok": False, "error": error})
            expect(reply == want, f"write_bulk {addr} {hexes}: {reply}")
        expect(s.json('{"cmd":"read_ram","addr":"801FFFFF"}')["hex"] == "ab", "the one success")
        after = s.json('{"cmd":"read_ram","addr":"801F0100","len":2}')["hex"]
        expect(after == before, f"failed writes changed RAM: {before} -> {after}")


def case_sturdy_connections(args, folder):
    with Session(args, folder, free_port()) as s:
        silent = socket.create_connection(("127.0.0.1", s.port))
        start = time.monotonic()
        silent.settimeout(20)
        data = silent.recv(100)
        waited = time.monotonic() - start
        silent.close()
        expect(data == b"" and 1.5 <= waited < 10, f"silent client: {data!r} after {waited:.1f} s")
        expect(s.json('{"cmd":"frame","id":2}')["id"] == 2, "answered after the silent client")
        for _ in range(100):
            c = socket.create_connection(("127.0.0.1", s.port))
            c.sendall(b'{"cmd":"frame","id":1}\n')
            c.close()
        expect(s.program.proc.poll() is None, "alive after 100 clients left early")
        padded = '{"cmd":"frame","id":5}'.ljust(8191).encode()
        reply = s.ask(padded, newline=False)
        expect(re.fullmatch(rb'\{"id":5,"ok":true,"frame":\d+\}\n', reply),
               f"8191 bytes: {reply!r}")
        expect(s.ask('{"cmd":"frame","note":"ping"}') == PONG, "ping as a value")


def case_ending_the_process(args, folder):
    port = free_port()
    s = Session(args, folder, port)
    with s:
        expect(s.ask('{"cmd":"quit","id":9}') == b'{"id":9,"ok":true}\n', "quit reply")
        expect(s.program.wait() == 0, "quit exit status\n" + s.program.describe())
        r = s.program.report()
        expect(r["reason"] == "atexit" and r["exit_origin"] == "tcp_quit",
               f"quit report {r['reason']} {r['exit_origin']}")
    again = os.path.join(folder, "again")
    os.mkdir(again)
    with Session(args, again, port) as s2:  # binds at once after quit
        s2.program.proc.send_signal(signal.SIGTERM)
        expect(s2.program.wait() == 0, "SIGTERM exit status\n" + s2.program.describe())
        r = s2.program.report()
        expect(r["reason"] == "atexit" and r["exit_origin"] == "signal_sigterm",
               f"SIGTERM report {r['reason']} {r['exit_origin']}")
    aborted = os.path.join(folder, "abort")
    os.mkdir(aborted)
    with Session(args, aborted, free_port()) as s3:
        s3.program.proc.send_signal(signal.SIGABRT)
        code = s3.program.wait()
        expect(code == -signal.SIGABRT, f"SIGABRT status {code}")
        expect(s3.program.report()["reason"] == "signal_6", "SIGABRT report")


def case_fatal_halt(args, folder):
    message = "BREAK @ PC=0xBFC00010, code=0x00012"
    port = free_port()
    with Session(args, folder, port, boot=False) as s:
        line = (f"FATAL: {message} \u2014 emulation halted; TCP debug server stays live on port "
                f"{port} for post-mortem ring queries.")
        expect(s.program.wait_for(line, "err"), "halt line\n" + s.program.describe())
        expect(s.program.proc.poll() is None, "alive after the halt")
        expect(len(s.json("get_registers")["gpr"]) == 32, "registers after the halt")
        crash = open(os.path.join(folder, "psx_crash.txt"), encoding="utf-8").read()
        expect(message in crash, f"psx_crash.txt {crash!r}")
        expect(s.program.report()["reason"] == message, "report reason while halted")
        expect(s.ask('{"cmd":"quit","id":1}') == b'{"id":1,"ok":true}\n', "quit")
        expect(s.program.wait() == 0, "exit status after quit")
        expect(s.program.report()["reason"] == message, "report keeps the reason")
    # A halt inside a running command: the command's request is answered with the halt error and
    # the halt loop serves the next one. The guest's own DMA controller halts on a CD-ROM channel
    # start with an impossible length (BCR all ones), set up once the demo no longer uses the
    # channel (its disc reads are over well before frame 1,000).
    inside = os.path.join(folder, "inside")
    os.mkdir(inside)
    with Session(args, inside, free_port()) as s:
        end = time.monotonic() + START_LIMIT
        while s.json('{"cmd":"frame"}')["frame"] < DEMO_SETTLED_FRAME and time.monotonic() < end:
            time.sleep(0.1)
        writes = [("1F8010F1", "80"), ("1F8010B4", "ff"), ("1F8010B5", "ff"), ("1F8010B6", "ff"),
                  ("1F8010B7", "ff"), ("1F8010B9", "02")]
        for addr, val in writes:
            expect(s.json(f'{{"cmd":"write_ram","id":1,"addr":"{addr}","val":"{val}"}}')["ok"],
                   f"write {addr}")
        start = s.ask('{"cmd":"write_ram","id":77,"addr":"1F8010BB","val":"01"}')
        expect(start == b'{"id":77,"ok":false,"error":"fatal halt"}\n',
               f"halting command: {start!r}")
        expect(s.program.wait_for("insane transfer length", "err"),
               "DMA halt\n" + s.program.describe())
        expect(s.json('{"cmd":"frame","id":78}')["id"] == 78, "served after the halt")
        expect(s.ask('{"cmd":"quit","id":79}') == b'{"id":79,"ok":true}\n', "quit after the halt")
        expect(s.program.wait() == 0, "exit status")
    alone = os.path.join(folder, "alone")
    os.mkdir(alone)
    p = Program([args.psxcore, "--bios", args.break_image], alone)
    expect(p.wait() == 1, "exit 1 without the server")
    expect(f"FATAL: {message}" in p.err(), "FATAL line\n" + p.describe())
    expect(p.report()["reason"] == message, "report reason without the server")


HOST = ("--host", "--headless", "--memcard-dir", "cards")


def host_session(args, folder, env=None):
    os.mkdir(os.path.join(folder, "cards"))
    return Session(args, folder, free_port(), env=env, extra=HOST)


def wait_frames(s, count):
    start = s.json("frame")["frame"]
    end = time.monotonic() + START_LIMIT
    while s.json("frame")["frame"] < start + count:
        expect(time.monotonic() < end, f"no {count} frames after {start}")
        time.sleep(0.02)


def case_input_overrides(args, folder):
    with host_session(args, folder) as s:
        expect(s.ask('{"cmd":"set_input","id":1,"buttons":"0xBFFF"}') == b'{"id":1,"ok":true}\n',
               "set_input")
        wait_frames(s, 2)
        pad = s.json_blank("pad_status")
        expect(pad["pad"] == "0xBFFF" and pad["slot0"]["buttons"] == "0xBFFF" and
               pad["override"] == 49151, f"pad_status {pad}")
        expect(list(pad) == ["id", "ok", "pad", "slot0", "slot1", "override", "override_frames",
                             "override_pad_type", "override_p2", "override_p2_frames",
                             "override_axes", "override_axes_valid", "host_layer",
                             "host_buttons", "host_axes", "host_lt", "host_rt"], f"keys {pad}")
        expect(s.ask('{"cmd":"clear_input","id":2}') == b'{"id":2,"ok":true}\n', "clear_input")
        wait_frames(s, 2)
        pad = s.json_blank("pad_status")
        expect(pad["override"] == -1 and pad["pad"] == "0xFFFF", f"cleared {pad}")
        expect(s.ask('{"cmd":"press","id":2}') ==
               b'{"id":2,"ok":false,"error":"missing buttons"}\n', "press without buttons")
        expect(s.ask('{"cmd":"input_route_append","id":3,"frames":10,"buttons":65527}') ==
               b'{"id":3,"ok":true,"steps":1}\n\n', "append")
        start = s.json_blank('{"cmd":"input_route_start","id":4}')
        expect(start["steps"] == 1 and start["port"] == 1 and start["waiting_for_load"] is False
               and start["start_frame"] > 0, f"start {start}")
        wait_frames(s, 12)
        status = s.json_blank("input_route_status")
        expect(status["active"] is False and status["steps"] == 1, f"status {status}")
        for n in range(2, 4097):
            reply = s.ask('{"cmd":"input_route_append","id":5,"frames":1,"buttons":1}')
            expect(reply == b'{"id":5,"ok":true,"steps":%d}\n\n' % n, f"append {n}: {reply}")
        expect(s.ask('{"cmd":"input_route_append","id":6,"frames":1,"buttons":1}') ==
               b'{"id":6,"ok":false,"error":"input route is full"}\n', "full")


def case_initial_pad_type(args, folder):
    good = os.path.join(folder, "good")
    os.mkdir(good)
    with host_session(args, good, {"PSX_DEBUG_INITIAL_PAD_TYPE": "0x2"}) as s:
        expect("fenwarp: debug cold-boot pad type=2" in s.program.out(), "cold-boot line")
        pad = s.json_blank("pad_status")
        expect(pad["override"] == 65535 and pad["override_pad_type"] == 2, f"pad {pad}")
    bad = os.path.join(folder, "bad")
    os.mkdir(bad)
    with host_session(args, bad, {"PSX_DEBUG_INITIAL_PAD_TYPE": "3"}) as s:
        expect(s.program.wait_for("fenwarp: invalid PSX_DEBUG_INITIAL_PAD_TYPE='3' (expected 0, "
                                  "1, or 2)", "err"), "refusal line\n" + s.program.describe())
        expect(s.json_blank("pad_status")["override"] == -1, "nothing forced")


def case_run_control(args, folder):
    rows = [
        ('{"cmd":"savestate","id":1,"slot":12,"op":"save"}',
         '{"id":1,"ok":false,"error":"slot 12 out of range (0..11)"}'),
        ('{"cmd":"savestate","id":1,"slot":-1,"op":"save"}',
         '{"id":1,"ok":false,"error":"missing slot"}'),
        ('{"cmd":"savestate","id":1,"slot":0,"op":"Save"}',
         '{"id":1,"ok":false,"error":"op must be save|load"}'),
        ('{"cmd":"savestate","id":1,"slot":0}', '{"id":1,"ok":false,"error":"missing op"}'),
        ('{"cmd":"savestate","id":1,"slot":3,"op":"load"}',
         '{"id":1,"ok":false,"error":"savestate request refused (LLE run cannot load states; '
         'check slot / configuration / netplay host)"}'),
        ('{"cmd":"overlay_image","id":2,"path":"o.png"}',
         '{"id":2,"ok":false,"error":"panel and path required"}'),
        ('{"cmd":"overlay_image","id":2,"panel":"rewind","path":"o.png"}',
         '{"id":2,"ok":false,"error":"overlay is not open"}'),
        ('{"cmd":"turbo","id":3,"enabled":-1,"on":1}', '{"id":3,"ok":true,"enabled":1}'),
        ('{"cmd":"dirty_break_range","id":4,"lo":"80010000","hi":"80010000"}',
         '{"id":4,"ok":false,"error":"invalid range"}'),
        ('{"cmd":"history","id":5}', '{"id":5,"ok":true,"count":0,"oldest":0,"newest":0}'),
        ('{"cmd":"step","id":7}',
         '{"id":7,"ok":false,"error":"step is removed; query a ring buffer over the window of '
         'interest instead of advancing N frames synchronously"}'),
    ]
    with host_session(args, folder) as s:
        for request, reply in rows:
            got = s.ask(request)
            expect(got == reply.encode() + b"\n", f"{request}: {got!r}")
    expect(not os.path.exists(os.path.join(folder, "o.png")), "no overlay file")


def case_host_commands(args, folder):
    rows = [
        ('{"cmd":"host_key","id":1,"name":"NoSuchKey"}', '{"id":1,"ok":false}'),
        ('{"cmd":"display_aspect","id":2,"num":3,"den":4}',
         '{"id":2,"ok":false,"error":"invalid display aspect (4:3 or wider, terms 1..99)"}'),
        ('{"cmd":"window_size","id":3,"w":800,"h":600}',
         '{"id":3,"ok":false,"error":"need a window and 64<=w,h<=16384"}'),
        ('{"cmd":"debug_key","id":4,"key":5}',
         '{"id":4,"ok":false,"state":"unavailable (debug tools not built)"}'),
        ('{"cmd":"debug_key","id":4,"key":50}', '{"id":4,"ok":false,"state":""}'),
        ('{"cmd":"host_pause","id":6,"on":0}', '{"id":6,"ok":true,"depth":0}'),
        ('{"cmd":"display_aspect","id":7,"num":16,"den":9}',
         '{"id":7,"ok":true,"num":16,"den":9,"adaptive":0}'),
        ('{"cmd":"display_aspect","id":7,"num":100,"den":1}',
         '{"id":7,"ok":false,"error":"invalid display aspect (4:3 or wider, terms 1..99)"}'),
        ('{"cmd":"present_shot","id":8}',
         '{"id":8,"ok":false,"error":"present_shot unavailable (headless, or the Vulkan backend '
         'which has no present readback)"}'),
    ]
    with host_session(args, folder) as s:
        for request, reply in rows:
            got = s.ask(request)
            expect(got == reply.encode() + b"\n", f"{request}: {got!r}")
        menu = s.json('{"cmd":"menu_host","id":5}')
        expect(list(menu) == ["id", "ok", "provider", "attached", "default_selection", "open",
                              "paused", "pause_depth", "ui_capture", "netplay",
                              "internal_resolution", "fullscreen", "render_thread",
                              "frame_generation", "disc_count", "disc_mounted"], f"menu {menu}")
        # The pause holds the game while the server keeps answering, and releases it again.
        wait_frames(s, 300)
        expect(s.ask('{"cmd":"host_pause","id":5,"on":1}') == b'{"id":5,"ok":true,"depth":1}\n',
               "pause")
        # A request may be served at a safe point inside a frame, which then ends before the
        # game is held: the counter is read once the hold has begun.
        time.sleep(0.2)
        held = s.json("frame")
        time.sleep(0.5)
        expect(s.json("frame") == held, f"frames held at {held}")
        expect(s.ask('{"cmd":"host_pause","id":6,"on":0}') == b'{"id":6,"ok":true,"depth":0}\n',
               "release answered")
        wait_frames(s, 2)
        expect(s.ask('{"cmd":"step","id":7}') ==
               b'{"id":7,"ok":false,"error":"step is removed; query a ring buffer over the window '
               b'of interest instead of advancing N frames synchronously"}\n', "step")
        for depth in range(1, 9):
            expect(s.ask('{"cmd":"host_pause","id":5,"on":1}') ==
                   b'{"id":5,"ok":true,"depth":%d}\n' % depth, f"push {depth}")
        expect(s.ask('{"cmd":"host_pause","id":5,"on":1}') == b'{"id":5,"ok":false,"depth":8}\n',
               "ninth push")
        for depth in range(7, -1, -1):
            expect(s.ask('{"cmd":"host_pause","id":6,"on":0}') ==
                   b'{"id":6,"ok":true,"depth":%d}\n' % depth, f"pop to {depth}")


def check_stored_png(path, width, height):
    """The program's PNG: signature, 8-bit RGB header, one stored-deflate IDAT, filter byte 0."""
    chunks = png_chunks(path)
    expect([k for k, _ in chunks] == [b"IHDR", b"IDAT", b"IEND"], f"chunks {chunks[:0]}")
    w, h, depth, colour = struct.unpack_from(">IIBB", chunks[0][1])
    expect((w, h, depth, colour) == (width, height, 8, 2), f"IHDR {w}x{h} {depth} {colour}")
    idat = png_chunk_data(path, b"IDAT")
    expect(idat[:2] == b"\x78\x01", f"zlib header {idat[:2]!r}")
    raw = zlib.decompress(idat)
    expect(len(raw) == height * (1 + 3 * width), f"{len(raw)} bytes for {width}x{height}")
    expect(all(raw[y * (1 + 3 * width)] == 0 for y in range(height)), "filter bytes 0")


def case_pictures(args, folder):
    with host_session(args, folder) as s:
        wait_frames(s, 200)
        shot = s.json('{"cmd":"screenshot_file","id":9,"path":"a.png"}')
        expect(list(shot) == ["id", "ok", "path", "width", "height"] and shot["path"] == "a.png"
               and 0 < shot["width"] <= 640 and 0 < shot["height"] <= 512, f"shot {shot}")
        check_stored_png(os.path.join(folder, "a.png"), shot["width"], shot["height"])
        os.mkdir(os.path.join(folder, "sub"))
        for bad in ("../a.png", "/tmp/fenwarp-debug-refused.png", "", "..", "a\\\\b.png"):
            request = json.dumps({"cmd": "screenshot_file", "id": 10, "path": bad})
            expect(s.ask(request) == b'{"id":10,"ok":false,"error":"cannot open file"}\n',
                   f"refused {bad!r}")
        expect(not os.path.exists("/tmp/fenwarp-debug-refused.png"), "nothing outside")
        expect("fenwarp: debug server refused path '../a.png': only a bare file name is "
               "accepted" in s.program.err(), "refusal line")
        # A raw control character in the name comes back escaped, so the reply stays JSON.
        tab = s.json('{"cmd":"screenshot_file","id":11,"path":"t\tx.png"}')
        expect(tab["path"] == "t\tx.png" and os.path.exists(os.path.join(folder, "t\tx.png")),
               f"escaped path {tab}")
        dump = s.json('{"cmd":"dump_buffer","id":12,"y":400}')
        expect(dump == {"id": 12, "ok": True, "path": "psx_buffer.png", "y": 400}, f"dump {dump}")
        check_stored_png(os.path.join(folder, "psx_buffer.png"), 512, 240)
        expect(s.ask('{"cmd":"wide_shot","id":13}') ==
               b'{"id":13,"ok":false,"error":"native-wide not engaged (extra=0; need a wide game '
               b'frame)"}\n', "wide_shot")
        expect(s.ask('{"cmd":"present_shot","id":14}') ==
               b'{"id":14,"ok":false,"error":"present_shot unavailable (headless, or the Vulkan '
               b'backend which has no present readback)"}\n', "present_shot")
        expect(s.ask('{"cmd":"host_osd_shot","id":15}') ==
               b'{"id":15,"ok":false,"error":"need path"}\n', "host_osd_shot")
    left = sorted(n for n in os.listdir(folder) if n.endswith(".tmp") or n == "psx_wide.png")
    expect(left == [], f"left behind {left}")


def case_device_state(args, folder):
    with host_session(args, folder) as s:
        wait_frames(s, 100)
        rate = s.json('{"cmd":"vblank_rate","id":1}')
        expect(rate["video_standard"] == "NTSC" and rate["vblank_cycles"] == 564480 and
               rate["hblank_cycles"] == 2146 and rate["lines_per_frame"] == 263, f"rate {rate}")
        nxt = s.json('{"cmd":"cycles_to_next_event","id":2}')
        expect(all(k in nxt for k in ("timers", "cdrom", "dma", "sio")) and
               nxt["cycles_to_next_event"] <= min(nxt[k] for k in ("timers", "cdrom", "dma", "sio")),
               f"next {nxt}")
        timers = s.json('{"cmd":"timers_state","id":3}')
        expect([t["ch"] for t in timers["timers"]] == [0, 1, 2], f"timers {timers}")
        irq = s.json('{"cmd":"irq_state","id":3}')
        expect(list(irq)[2:] == ["i_stat", "i_mask", "pending", "cop0_sr", "IEc", "IM2", "BEV",
                                 "dpcr", "dicr"], f"irq {irq}")
        expect(s.json('{"cmd":"cdrom_state","id":4}')["has_disc"] == 1, "disc")
        dma = s.json('{"cmd":"dma_state","id":4}')
        expect([c["ch"] for c in dma["channels"]] == list(range(7)) and
               list(dma)[-3:] == ["gpu_ot", "gpu_ot_chcr", "gpu_ot_cancels"], f"dma {dma}")
        sectors = s.json('{"cmd":"cdrom_sector_history","id":4,"count":2}')
        expect(sectors["total"] > 0 and sectors["emitted"] == 2 and
               sectors["entries"][0]["seq"] == sectors["total"] - 1, f"sectors {sectors}")
        commands = s.json('{"cmd":"cdrom_command_history","id":4,"count":1}')
        expect(commands["emitted"] == 1 and commands["entries"][0]["kind"] in ("exec", "queued"),
               f"commands {commands}")
        trace = s.json('{"cmd":"cdrom_trace_dump","id":4,"count":1}')
        expect(trace["emitted"] <= 1 and trace["total"] > 0, f"trace {trace}")
        cards = s.json('{"cmd":"mc_status","id":5}')
        expect(cards["slot0"]["magic"] == "MC" and cards["slot0"]["magic_hex"] == "4D43",
               f"cards {cards}")
        rows = [
            ('{"cmd":"card_buffer_dump","id":6,"slot":2,"offset":-5}',
             '{"id":6,"ok":false,"error":"bad slot"}'),
            ('{"cmd":"card_buffer_dump","id":6,"offset":131073}',
             '{"id":6,"ok":false,"error":"bad offset"}'),
            ('{"cmd":"card_buffer_dump","id":6,"len":0}', '{"id":6,"ok":false,"error":"bad len"}'),
            ('{"cmd":"card_buffer_dump","id":6,"offset":131072}',
             '{"id":6,"ok":false,"error":"slot empty or read failed"}'),
            ('{"cmd":"card_buffer_dump","id":6,"offset":0,"len":2}',
             '{"id":6,"ok":true,"slot":0,"offset":0,"len":2,"hex":"4d43"}'),
            ('{"cmd":"audio_wav","id":7}', '{"id":7,"ok":false,"err":"missing path"}'),
            ('{"cmd":"audio_wav","id":7,"path":"a.wav"}',
             '{"id":7,"ok":false,"err":"dump failed (bad tap/path or empty ring)"}'),
            ('{"cmd":"audio_wav","id":7,"path":"../a.wav"}',
             '{"id":7,"ok":false,"err":"dump failed (bad tap/path or empty ring)"}'),
        ]
        for request, reply in rows:
            got = s.ask(request)
            expect(got == reply.encode() + b"\n", f"{request}: {got!r}")
        sio = s.ask('{"cmd":"sio_trace","id":8,"count":4}')
        expect(sio.endswith(b"]}\n\n"), f"sio_trace ends with an empty line: {sio[-20:]!r}")
        sio = json.loads(sio)
        seqs = [e["seq"] for e in sio["entries"]]
        expect(sio["count"] == 4 and len(seqs) == 4 and seqs == sorted(seqs) and
               seqs[-1] == sio["total"] - 1, f"sio_trace {sio}")
        total = sio["total"]
        window = json.loads(s.ask('{"cmd":"sio_trace_window","id":8,"seq":%d,"before":2,"after":5}'
                                  % (total - 3)))
        expect([e["seq"] for e in window["entries"]][:3] == [total - 5, total - 4, total - 3]
               and window["emitted"] == len(window["entries"]) and window["seq"] == total - 3,
               f"window {window}")
        empties = [
            ('{"cmd":"sio_trace_window","id":9}', b'{"id":9,"ok":false,"error":"missing seq"}\n'),
            ('{"cmd":"sio_pc_trace","id":9}',
             b'{"id":9,"ok":true,"total":0,"available":0,"entries":[\n]}\n\n'),
            ('{"cmd":"sio_ctrl_reg_window","id":9,"byte_seq":-1}',
             b'{"id":9,"ok":false,"error":"missing byte_seq"}\n'),
            ('{"cmd":"sio_pc_window","id":9,"byte_seq":7}',
             b'{"id":9,"ok":true,"total":0,"available":0,"byte_seq":7,"entries":[\n],'
             b'"emitted":0}\n\n'),
            ('{"cmd":"sio_ctrl_reg_clear","id":9}', b'{"id":9,"ok":true}\n'),
            ('{"cmd":"chain_trace","id":9,"count":3}',
             b'{"id":9,"ok":true,"total":0,"available":0,"entries":[]}\n'),
        ]
        for request, reply in empties:
            got = s.ask(request)
            expect(got == reply, f"{request}: {got!r}")
        state = s.json('{"cmd":"sio_state","id":10}')
        expect(list(state)[2:6] == ["sio_stat", "sio_ctrl", "sio_rx", "pad_buttons"] and
               state["tx_writes"] >= total and state["mc_probes"] > 0, f"sio_state {state}")
        audit = s.ask('{"cmd":"sio_arm_audit","id":10}')
        expect(audit.endswith(b"}}\n\n"), f"sio_arm_audit ends with an empty line: {audit[-20:]!r}")
        audit = json.loads(audit)
        expect(list(audit["by_device"]) == ["card", "pad", "none"], f"sio_arm_audit {audit}")
        burst = s.json_blank('{"cmd":"sio_burst_stats","id":10}')
        expect(burst["calls"] == 0 and burst["last_break_reason"] == "n/a", f"burst {burst}")
        pace = s.json_blank('{"cmd":"pace_state","id":10}')
        expect(pace["sio_model"] == "cycle_paced" and pace["sio_quantum_cycles"] == 64 and
               pace["bus_owner"] in ("none", "card", "pad"), f"pace {pace}")
        tail = s.json('{"cmd":"card_buffer_dump","id":8,"offset":131000,"len":1000}')
        expect(tail["len"] == 72 and len(tail["hex"]) == 144, f"tail {tail}")
        ram = s.json('{"cmd":"spu_ram","id":9,"addr":524280,"len":16}')
        expect(ram["len"] == 8 and ram["addr"] == "0x7FFF8" and len(ram["hex"]) == 16, f"ram {ram}")
    expect(not os.path.exists(os.path.join(folder, "a.wav")), "no WAV")


HOST_ROWS = [
    ('{"cmd":"host_pause","id":5,"on":1}', '{"id":5,"ok":true,"depth":1}'),
    ('{"cmd":"host_pause","id":6,"on":0}', '{"id":6,"ok":true,"depth":0}'),
    ('{"cmd":"step","id":7}',
     '{"id":7,"ok":false,"error":"step is removed; query a ring buffer over the window of '
     'interest instead of advancing N frames synchronously"}'),
    ('{"cmd":"host_key","id":1,"name":"NoSuchKey"}', '{"id":1,"ok":false}'),
    ('{"cmd":"display_aspect","id":2,"num":3,"den":4}',
     '{"id":2,"ok":false,"error":"invalid display aspect (4:3 or wider, terms 1..99)"}'),
    ('{"cmd":"display_aspect","id":7,"num":16,"den":9}',
     '{"id":7,"ok":true,"num":16,"den":9,"adaptive":0}'),
    ('{"cmd":"window_size","id":3,"w":800,"h":600}',
     '{"id":3,"ok":false,"error":"need a window and 64<=w,h<=16384"}'),
    ('{"cmd":"debug_key","id":4,"key":5}',
     '{"id":4,"ok":false,"state":"unavailable (debug tools not built)"}'),
    ('{"cmd":"debug_key","id":4,"key":50}', '{"id":4,"ok":false,"state":""}'),
    ('{"cmd":"present_shot","id":8}',
     '{"id":8,"ok":false,"error":"present_shot unavailable (headless, or the Vulkan backend '
     'which has no present readback)"}'),
]


def case_program_host_commands(args, folder):
    """The program itself answers the host pause and the host commands as psxcore does."""
    sys.path.insert(0, os.path.join(HERE, "..", "startup"))
    import startup_cases  # noqa: E402

    program = startup_cases.layout(argparse.Namespace(program=args.program, build=args.build),
                                   os.path.join(folder, "root"))
    port = free_port()
    run = Program([program, "--headless", "--debug-port", str(port)], os.path.dirname(program),
                  {"PSX_DEBUG_SERVER": "1"})
    try:
        expect(run.wait_for(f"fenwarp: debug server LISTENING on 127.0.0.1:{port}"),
               "no LISTENING line\n" + run.describe())
        for request, reply in HOST_ROWS:
            got = dbg.request(request, port, timeout=60)
            expect(got == reply.encode() + b"\n", f"{request}: {got!r}")
        menu = json.loads(dbg.request("menu_host", port, timeout=60))
        expect(len(menu) == 16, f"menu {menu}")
    finally:
        run.stop()


def main():
    parser = argparse.ArgumentParser()
    for name in ("--psxcore", "--psxcore-boot", "--bios", "--disc", "--break-image", "--case",
                 "--program", "--build"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    return run_case(args.case, globals(), lambda case, folder: case(args, folder), "debug-")


if __name__ == "__main__":
    sys.exit(main())
