"""End-to-end cases of the debug server and the crash report, through psxcore and tools/dbg.py.

Each case runs the program in a fresh temporary folder on a loopback port that was free a moment
before, talks to it with dbg.request and checks replies, exit statuses and
psx_last_run_report.json.
"""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import statistics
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
import hostile_clients  # noqa: E402
from png_read import png_chunk_data, png_chunks  # noqa: E402
from private_exe import private_executable  # noqa: E402
from psxcore_run import expect, run_case  # noqa: E402

PONG = b'{"id":0,"ok":true,"pong":true,"io_thread":true}\n'
REPORT = "psx_last_run_report.json"
# Only catches a program that never starts: on a machine busy with the whole suite a start can
# take far longer than its usual second.
START_LIMIT = 120.0
EXIT_LIMIT = 30.0
DEMO_SETTLED_FRAME = 1000
# The frame by which the demo has read its disc, drawn its scenes and decoded its pictures, so
# that every ring and history the queries read holds entries. The guest is deterministic, so what
# the rings hold by then does not depend on the machine; a later frame only lengthens the run
# (under the sanitizer, past its minute).
DEMO_FILLED_FRAME = 600
# The same in the program's paced session: some seconds of play.
PROGRAM_FILLED_FRAME = 300
# Reads of the guest's cycle count that must find it unchanged before the pause counts as held.
HELD_READS = 5
# How long the listener check reads /proc again: the process's fd list and the TCP tables are two
# readings taken apart, and once under the sanitizer they disagreed for a moment right after the
# LISTENING line.
LISTENER_SETTLE = 5.0
IDLE_CLIENTS = 10
IDLE_PING_LIMIT = 3.0
HOSTILE_S = 8.0
HOSTILE_PINGS_MIN = 10
HOSTILE_MEDIAN_LIMIT = 1.0
HOSTILE_PING_LIMIT = 5.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Program:
    """A psxcore process in `folder`, its output kept in files there."""

    def __init__(self, cmd, folder, env=None, group=False):
        self.folder = folder
        self.group = group
        self.out_path = os.path.join(folder, "stdout.txt")
        self.err_path = os.path.join(folder, "stderr.txt")
        full_env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
        full_env.update(env or {})
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(cmd, cwd=folder, stdout=out, stderr=err, env=full_env,
                                         start_new_session=group)

    def out(self):
        return open(self.out_path, encoding="utf-8", errors="replace").read()

    def err(self):
        return open(self.err_path, encoding="utf-8", errors="replace").read()

    def wait_for(self, text, stream="out", limit=START_LIMIT):
        return self.wait_for_any((text,), stream, limit) is not None

    def wait_for_any(self, texts, stream="out", limit=START_LIMIT):
        """The first of `texts` the stream shows, or None once the time is up or the program ended
        without it."""
        end = time.monotonic() + limit
        while True:
            ended = self.proc.poll() is not None
            shown = self.out() if stream == "out" else self.err()
            found = next((t for t in texts if t in shown), None)
            if found is not None or ended or time.monotonic() >= end:
                return found
            time.sleep(0.05)

    def wait(self, limit=EXIT_LIMIT):
        try:
            return self.proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError(f"still running after {limit} s\n{self.describe()}")

    def stop(self):
        if self.group:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        elif self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def report(self):
        with open(os.path.join(self.folder, REPORT), encoding="utf-8") as f:
            return json.load(f)

    def describe(self):
        return f"--- stdout\n{self.out()[-2000:]}\n--- stderr\n{self.err()[-2000:]}"


class Session:
    """A program with its debug server. Without a port given, one is chosen, and chosen again when
    another process took it between the choice and the program's bind."""

    BIND_TRIES = 5

    def __init__(self, args, folder, port=None, env=None, boot=True, extra=()):
        if boot:
            cmd = [args.psxcore_boot, "--bios", args.bios, "--disc", args.disc]
        else:
            cmd = [args.psxcore, "--bios", args.break_image]
        self.start = lambda p: Program(cmd + ["--debug-port", str(p), *extra], folder, env)
        self.chosen = port is None
        self.port = free_port() if port is None else port
        self.program = self.start(self.port)

    def __enter__(self):
        for _ in range(self.BIND_TRIES):
            listening = f"fenwarp: debug server LISTENING on 127.0.0.1:{self.port}"
            refused = f"fenwarp: debug server bind({self.port}) FAILED"
            shown = self.program.wait_for_any((listening, refused))
            if shown == listening:
                return self
            if not (self.chosen and shown == refused):
                break
            self.program.stop()
            self.port = free_port()
            self.program = self.start(self.port)
        self.program.stop()
        raise AssertionError("no LISTENING line\n" + self.program.describe())

    def __exit__(self, *exc):
        self.program.stop()

    def ask(self, line, **kw):
        return dbg.request(line, self.port, timeout=60, **kw)

    def check_rows(self, rows):
        """Each request of (request, reply) pairs answers exactly that reply and a line feed."""
        for request, reply in rows:
            got = self.ask(request)
            expect(got == reply.encode() + b"\n", f"{request}: {got!r}")

    def json(self, line):
        reply = self.ask(line)
        expect(reply.endswith(b"\n") and reply.count(b"\n") == 1, f"one line for {line}: {reply!r}")
        return json.loads(reply)

    def json_blank(self, line):
        """A reply followed by one empty line."""
        reply = self.ask(line)
        expect(reply.endswith(b"}\n\n") and reply.count(b"\n") == 2, f"{line}: {reply!r}")
        return json.loads(reply)

    def json_pieces(self, line):
        """A reply written in pieces, one line each, followed by one empty line."""
        reply = self.ask(line)
        expect(reply.endswith(b"}\n\n"), f"{line}: {reply!r}")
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
        want = [("/proc/net/tcp", "0100007F")]
        found = listening_addresses(port, pid)
        deadline = time.monotonic() + LISTENER_SETTLE
        while found != want and time.monotonic() < deadline:
            time.sleep(0.05)
            found = listening_addresses(port, pid)
        expect(found == want, f"listeners {found}")
        expect(s.ask('{"cmd":"ping","id":7}') == PONG.replace(b'"id":0', b'"id":7'),
               "the pong carries the request's number")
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
        wait_frames(s, 1)
    folder2 = os.path.join(folder, "off")
    os.mkdir(folder2)
    port2 = free_port()
    off = Program([args.psxcore_boot, "--bios", args.bios, "--disc", args.disc,
                   "--debug-port", str(port2), "--frames", "30"], folder2,
                  {"PSX_DEBUG_SERVER": "0"})
    expect(off.wait() == 0, "PSX_DEBUG_SERVER=0 run ends\n" + off.describe())
    expect("LISTENING" not in off.out(), "no LISTENING line when switched off")


def case_memory_commands(args, folder):
    with Session(args, folder) as s:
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
    with Session(args, folder) as s:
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
    with Session(args, folder) as s:
        silent = socket.create_connection(("127.0.0.1", s.port))
        start = time.monotonic()
        silent.settimeout(20)
        data = silent.recv(100)
        waited = time.monotonic() - start
        silent.close()
        expect(data == b"" and waited < 10, f"silent client: {data!r} after {waited:.1f} s")
        expect(s.json('{"cmd":"frame","id":2}')["id"] == 2, "answered after the silent client")
        # Connections are served one after another: ten clients that never send a line hold a
        # ping up only briefly each.
        idle = [socket.create_connection(("127.0.0.1", s.port)) for _ in range(IDLE_CLIENTS)]
        start = time.monotonic()
        pong = s.ask('{"cmd":"ping","id":3}')
        waited = time.monotonic() - start
        for c in idle:
            c.close()
        expect(pong.startswith(b'{"id":3,"ok":true,"pong":true') and waited < IDLE_PING_LIMIT,
               f"ping behind {IDLE_CLIENTS} idle clients: {pong!r} after {waited:.1f} s")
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


def case_hostile_clients(args, folder):
    """Fifty misbehaving clients of eight kinds (garbage, half lines, 8 MB lines, idle, trickling,
    closing at once, leaving before their reply, closing their side after half a line) hold a
    well-formed ping up only briefly: every ping between them is answered, and so is every
    request of a client that pauses up to 100 ms between its connect and its send. The latency
    limits only catch a server that makes pings wait behind them; the figures on an idle machine
    are a small fraction of them."""
    with Session(args, folder) as s:
        results, tally = hostile_clients.pings_behind_clients(s.port, HOSTILE_S)
        figures = hostile_clients.figures(results, tally)
        answered = sorted(latency for latency, _ in results if latency is not None)
        expect(len(answered) == len(results) >= HOSTILE_PINGS_MIN,
               f"{figures}: {[reply[:80] for latency, reply in results if latency is None]}")
        expect(statistics.median(answered) < HOSTILE_MEDIAN_LIMIT, figures)
        expect(answered[-1] < HOSTILE_PING_LIMIT, figures)
        expect(tally.get("answered", 0) > 0 and tally.get("unanswered", 0) == 0 and
               tally.get("failed", 0) == 0, figures)
        expect(s.program.proc.poll() is None, "alive after the clients")
        expect(s.json('{"cmd":"frame","id":2}')["id"] == 2, "answered after the clients")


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
    with Session(args, aborted) as s3:
        s3.program.proc.send_signal(signal.SIGABRT)
        code = s3.program.wait()
        expect(code == -signal.SIGABRT, f"SIGABRT status {code}")
        expect(s3.program.report()["reason"] == "signal_6", "SIGABRT report")


def case_abort_inside_the_heap(args, folder):
    """glibc's heap check aborts while it holds the heap's lock, right after psxcore_boot and the
    program installed their crash handlers (a library preloaded into them frees a block twice):
    each ends by the abort and leaves its report, where a handler that allocated would wait on
    that lock for ever."""
    sys.path.insert(0, os.path.join(HERE, "..", "startup"))
    import startup_cases  # noqa: E402

    preload = {"LD_PRELOAD": args.heap_abort_preload}
    boot = os.path.join(folder, "boot")
    os.mkdir(boot)
    program = startup_cases.layout(argparse.Namespace(program=args.program, build=args.build),
                                   os.path.join(folder, "root"))
    runs = [Program([args.psxcore_boot, "--bios", args.bios, "--disc", args.disc, "--debug-port",
                     str(free_port())], boot, preload),
            Program([program, "--headless"], os.path.dirname(program), preload)]
    try:
        for run in runs:
            code = run.wait(START_LIMIT)
            expect(code == -signal.SIGABRT, f"exit status {code}\n{run.describe()}")
            expect(run.report()["reason"] == "signal_6", "report\n" + run.describe())
    finally:
        for run in runs:
            run.stop()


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
    with Session(args, inside) as s:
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
    return Session(args, folder, env=env, extra=HOST)


def wait_frames(s, count):
    start = s.json("frame")["frame"]
    wait_frame(s, start + count)


def wait_frame(s, frame):
    """Waits until the game has reached `frame`."""
    end = time.monotonic() + START_LIMIT
    while s.json("frame")["frame"] < frame:
        expect(time.monotonic() < end, f"frame {frame} never reached")
        time.sleep(0.02)


def cycles(s):
    return s.json('{"cmd":"freeze_check","id":1,"window":0}')["psx_cycle_count"]


def wait_held(s):
    """The game's frame once the guest's cycle count stands still over several reads: the pause
    has taken hold (a request served at a safe point inside a frame lets that frame end first).
    A game that is not held keeps counting and fails this."""
    end = time.monotonic() + START_LIMIT
    last, same = cycles(s), 0
    while same < HELD_READS:
        expect(time.monotonic() < end, "the game is never held")
        time.sleep(0.02)
        now = cycles(s)
        same = same + 1 if now == last else 0
        last = now
    return s.json("frame")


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
        ('{"cmd":"step","id":7}',
         '{"id":7,"ok":false,"error":"step is removed; query a ring buffer over the window of '
         'interest instead of advancing N frames synchronously"}'),
    ]
    with host_session(args, folder) as s:
        s.check_rows(rows)
        # A listening server records every host frame.
        wait_frames(s, 2)
        history = s.json('{"cmd":"history","id":5}')
        expect(history["count"] > 0 and history["newest"] == history["count"] - 1, history)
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
        held = wait_held(s)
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
        thread = dbg.request('{"cmd":"render_thread","id":20}', port, timeout=60)
        expect(thread.startswith(b'{"id":20,"ok":true,"active":'), thread)
        sites = json.loads(dbg.request('{"cmd":"batch_sites","id":21}', port, timeout=60))
        expect(all(len(p) == 2 for p in sites["tex"] + sites["flat"]), sites)
    finally:
        run.stop()


# ---- Traces, probes, frame records and the command groups around them ----

PARITY_LINE = "fenwarp: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (6 watch)"
DEVICE_LINE = "fenwarp: device-event trace ARMED"


def armed_run(args, folder, env, extra=()):
    """A session of the demo in its own subfolder with the environment switches `env`."""
    sub = tempfile.mkdtemp(dir=folder)
    return Session(args, sub, env=env, extra=extra)


def case_arming_from_env(args, folder):
    hex_list = ",".join(f"0x{0x80010000 + 4 * i:08X}" for i in range(8))
    for env in ({"PSX_PARITY_TRACE": "1"}, {"PSX_PARITY_TRACE": "1", "PSX_PARITY_WATCH": hex_list}):
        with armed_run(args, folder, env) as s:
            expect(s.program.wait_for(DEVICE_LINE), s.program.describe())
            expect(PARITY_LINE in s.program.out(), s.program.describe())
    with armed_run(args, folder, {"PSX_DEVTRACE": "1"}) as s:
        expect(s.program.wait_for(DEVICE_LINE), s.program.describe())
        expect("parity trace ARMED" not in s.program.out(), s.program.describe())
    probes = " ".join(f"0x{0x80020000 + 4 * i:X}" for i in range(20))
    for env, line in (
        ({"PSX_PC_PROBE": probes}, "fenwarp: pc_probe armed (16 pcs)"),
        ({"PSX_KV_INTRO_PROBE": "4", "PSX_PC_PROBE": "0x80044580"},
         "fenwarp: pc_probe armed (9 pcs)"),
        ({"PSX_CYC_WATCH": "0x10000-0x10100", "PSX_CYC_WATCH_N": "5000"},
         "fenwarp: cyc_watch armed from boot pc=0x00010000 end=0x00010100 n=1024"),
        ({"PSX_CYC_WATCH": "0x10000-0x10100", "PSX_CYC_WATCH_N": "0"},
         "fenwarp: cyc_watch armed from boot pc=0x00010000 end=0x00010100 n=1"),
    ):
        with armed_run(args, folder, env) as s:
            expect(line + "\n" in s.program.out(), f"{env}: {s.program.describe()}")
    nine = ",".join(f"{0x1000 * (i + 1):X}-{0x1000 * (i + 1) + 0x10:X}" for i in range(9))
    with armed_run(args, folder, {"PSX_WTRACE_BOOT_RANGES": nine}) as s:
        expect(s.program.wait_for("fenwarp: PSX_WTRACE_BOOT_RANGES refused (more than 8 ranges); "
                                  "no extra write-ring ranges armed\n"), s.program.describe())
        stats = s.json('{"cmd":"wtrace_boot_stats","id":1}')
        expect(stats["env_ranges"] == 0 and stats["env_error"] == "more than 8 ranges", stats)
    with armed_run(args, folder, {"PSX_WTRACE_BOOT_RANGES": "10-20, 30-40"}) as s:
        stats = s.json('{"cmd":"wtrace_boot_stats","id":1}')
        expect(stats["ranges"] == 3 and stats["env_ranges"] == 2 and stats["env_error"] == "", stats)
        trans = s.json('{"cmd":"wtrace_trans_stats","id":2}')
        expect(trans["ranges"] == 3 and trans["env_ranges"] == 2, trans)
    for text, active in (("0x80010000-0x80020000", 1), ("0x80020000-0x80010000", 0)):
        with armed_run(args, folder, {"PSX_FN_FILTER": text}) as s:
            stats = s.json_blank('{"cmd":"fn_stats","id":1}')
            expect(stats["active"] == active, stats)
            if active:
                expect(stats["filter_lo"] == "0x80010000" and stats["filter_hi"] == "0x80020000",
                       stats)


def case_traces_and_frame_records(args, folder):
    env = {"PSX_PARITY_TRACE": "1", "PSX_PARITY_TCB": "0"}
    with armed_run(args, folder, env) as s:
        wait_frames(s, 10)
        first = s.json_blank('{"cmd":"parity_dump","id":1,"count":3}')
        expect(first["count"] == 3 and len(first["entries"]) == 3 and first["emitted"] == 3, first)
        expect(all(e["kind"] == "dispatch" for e in first["entries"]), first)
        wait_frames(s, 2)
        second = s.json_blank('{"cmd":"parity_dump","id":1,"count":3}')
        expect(second["total"] > first["total"], (first["total"], second["total"]))
        reply = s.ask('{"cmd":"parity_ctl","id":2,"arm":2}')
        expect(re.fullmatch(rb'\{"id":2,"ok":true,"armed":1,"frozen":0,"total":\d+\}\n\n', reply),
               reply)
        reset = s.json_blank('{"cmd":"parity_ctl","id":3,"reset":1,"arm":0}')
        expect(reset["armed"] == 0 and reset["total"] == 0, reset)
        dev = s.json_blank('{"cmd":"devtrace_dump","id":4,"src":0,"count":5}')
        expect(0 < len(dev["events"]) <= 5 and dev["emitted"] == len(dev["events"]), dev)
        expect(all(e["srcn"] == 0 and e["src"] == "vblank" for e in dev["events"]), dev)
        ctl = s.json_blank('{"cmd":"devtrace_ctl","id":5,"reset":1}')
        expect(ctl["armed"] == 1 and ctl["total"] < dev["total"], (ctl, dev["total"]))
        expect(s.ask('{"cmd":"history","id":6}') ==
               b'{"id":6,"ok":true,"count":0,"oldest":0,"newest":0}\n', "history without records")
    with armed_run(args, folder, {}, extra=("--record-frames",)) as s:
        # A loaded machine may not have recorded the first frame yet.
        wait_frames(s, 1)
        one = s.json('{"cmd":"history","id":7}')["count"]
        wait_frames(s, 5)
        two = s.json('{"cmd":"history","id":8}')["count"]
        expect(0 < one < two, (one, two))
    refused = subprocess.run([args.psxcore_boot, "--bios", args.bios, "--disc", args.disc, "--host",
                              "--headless", "--record-frames"], cwd=tempfile.mkdtemp(dir=folder),
                             capture_output=True, timeout=EXIT_LIMIT)
    expect(refused.returncode == 2 and
           b"--record-frames cannot be used with --host" in refused.stderr, refused)


def case_watchpoints_and_wtrace(args, folder):
    with Session(args, folder) as s:
        ranges = s.json('{"cmd":"wtrace_ranges","id":1}')
        expect(ranges["count"] == 22 and len(ranges["ranges"]) == 22, ranges)
        expect(s.json('{"cmd":"wtrace_stats","id":1}')["ranges"] == 22, "stats ranges")
        add = s.json('{"cmd":"wtrace_add","id":2,"lo":"1000","hi":"2000"}')
        expect((add["slot"], add["lo"], add["hi"]) == (22, "0x00001000", "0x00002000"), add)
        for i in range(41):
            expect(s.json(f'{{"cmd":"wtrace_arm","id":3,"lo":"{0x3000 + i:X}","hi":"4000"}}')["ok"],
                   i)
        expect(s.ask('{"cmd":"wtrace_add","id":4,"lo":"1","hi":"2"}') ==
               b'{"id":4,"ok":false,"error":"write-trace range table full (max 64 ranges)"}\n',
               "table full")
        one = s.json('{"cmd":"wtrace_range","id":5,"lo":"0x80010000","hi":"0x80020000"}')
        expect((one["lo"], one["hi"]) == ("0x00010000", "0x00020000"), one)
        expect(s.json('{"cmd":"wtrace_ranges","id":6}')["count"] == 1, "one range")
        for line, error in (('{"cmd":"wtrace_del","id":7,"slot":5}', "invalid slot"),
                            ('{"cmd":"wtrace_disarm","id":7}', "invalid slot"),
                            ('{"cmd":"wtrace_add","id":7,"hi":"5"}', "missing lo"),
                            ('{"cmd":"wtrace_range","id":7,"lo":"5"}', "missing hi"),
                            ('{"cmd":"watch","id":7}', "missing addr"),
                            ('{"cmd":"unwatch","id":7}', "missing addr")):
            expect(s.ask(line) == f'{{"id":7,"ok":false,"error":"{error}"}}\n'.encode(), line)
        dump = s.json('{"cmd":"wtrace_dump","id":8}')
        expect(dump["pc_hi"] == "0xFFFFFFFF" and dump["entries"] == [] and dump["emitted"] == 0,
               dump)
        expect(s.json('{"cmd":"wtrace_all_stats","id":9}')["capacity"] == 4194304, "capacity")
        for cmd in ("wtrace_all_reset", "wtrace_boot_reset", "call_focus_reset", "wtrace_clear"):
            expect(s.ask(f'{{"cmd":"{cmd}","id":9}}') == b'{"id":9,"ok":true}\n', cmd)
        for i in range(8):
            expect(s.json(f'{{"cmd":"watch","id":10,"addr":"{0x80010000 + 4 * i:X}"}}')["slot"] == i,
                   i)
        expect(s.ask('{"cmd":"watch","id":11,"addr":"80020000"}') ==
               b'{"id":11,"ok":false,"error":"all watchpoint slots full (max 8)"}\n', "full")
        expect(s.ask('{"cmd":"unwatch","id":12,"addr":"8001000C"}') == b'{"id":12,"ok":true}\n',
               "unwatch")
        expect(s.json('{"cmd":"watch","id":13,"addr":"80030000"}')["slot"] == 3, "slot 3 again")
        expect(s.ask('{"cmd":"unwatch","id":14,"addr":"80040000"}') ==
               b'{"id":14,"ok":false,"error":"watchpoint not found"}\n', "not found")


def read_word(s, address):
    reply = s.json(f'{{"cmd":"read_ram","id":1,"addr":"{address:X}","len":4}}')
    return int.from_bytes(bytes.fromhex(reply["hex"]), "little")


def case_bios_kernel_dispatch(args, folder):
    with Session(args, folder) as s:
        expect(s.program.wait_for("BOOT: cdrom:", stream="err"), s.program.describe())
        reply = s.ask('{"cmd":"bios_info","id":1}')
        expect(reply.endswith(b"}\n\n"), reply)
        info = json.loads(reply)
        with open(args.bios, "rb") as f:
            crc = zlib.crc32(f.read())
        expect(info["image_id"] == "OPENBIOS" and info["size"] == 524288 and info["bundled"] == 1
               and info["crc32"] == f"{crc:08X}" and info["match"] == 1, info)
        tty = s.json_blank('{"cmd":"guest_tty_dump","id":2,"tail":4096}')
        expect(b"BOOT: cdrom:\\" in bytes.fromhex(tty["hex"]), tty)
        empty = s.json_blank('{"cmd":"guest_tty_dump","id":3,"tail":0}')
        expect(empty["tail"] == 0 and empty["hex"] == "" and empty["total"] >= tty["total"], empty)
        evcb = s.json_pieces('{"cmd":"evcb_snapshot","id":4}')["snapshot"]
        base, size = read_word(s, 0x120), read_word(s, 0x124)
        expect(evcb["seq"] == 18446744073709551615 and evcb["evcb_base"] == f"0x{base:08X}" and
               evcb["entry_count"] == min(size // 28, 32) == len(evcb["entries"]), evcb)
        ring = s.json_blank('{"cmd":"thread_ctx_ring","id":5,"count":0}')
        expect(ring["entries"] == [] and ring["available"] == min(ring["total"], 256), ring)
        expect(s.ask('{"cmd":"restore_trace_window","id":6}') ==
               b'{"id":6,"ok":false,"error":"missing byte_seq"}\n', "missing byte_seq")
        expect(s.json('{"cmd":"restore_trace_window","id":7,"byte_seq":7}')["byte_seq"] == 7, "7")
        expect(s.ask('{"cmd":"synth_recurse","id":8}') == b"", "no reply")
        expect(s.json('{"cmd":"dispatch_stats","id":9}')["static_hits"] > 0, "static hits")
        expect(s.ask('{"cmd":"dispatch_check","id":5,"addr":"0"}') ==
               b'{"id":5,"ok":true,"addr":"0x00000000","found":false,"total":0}\n\n', "check")
        tail = s.ask('{"cmd":"dispatch_tail","id":10}')
        expect(tail == b'{"id":10,"ok":true,"total":0,"count":0,"addrs":[\n]}\n\n', tail)
        hle = s.json_blank('{"cmd":"hle_dump","id":11}')
        expect(hle["backend"] and "total" in hle, hle)
        imask = s.json_blank('{"cmd":"imask_trace","id":12,"count":3}')
        expect(imask["count"] == len(imask["entries"]), imask)
        unknown = s.json_blank('{"cmd":"unknown_dispatch_log","id":13}')
        expect(unknown["summary"] == [] or unknown["summary"][0]["count"] > 0, unknown)
        calls = s.json_blank('{"cmd":"bioscall_dump","id":14,"tail":5}')
        expect(calls["total"] == 0 and calls["entries"] == [], calls)


def tray_session(args, folder):
    iso = os.path.splitext(args.disc)[0] + ".iso"
    os.mkdir(os.path.join(folder, "cards"))
    cmd = [args.psxcore_boot, "--bios", args.bios, "--disc", iso, "--disc", iso,
           "--debug-port", str(free_port()), *HOST]
    s = Session.__new__(Session)
    s.port = int(cmd[cmd.index("--debug-port") + 1])
    s.program = Program(cmd, folder)
    return s


def case_disc_tray(args, folder):
    with tray_session(args, folder) as s:
        wait_frames(s, 30)
        select = s.json('{"cmd":"disc_select","id":1,"n":2}')
        expect(select["ok"] and select["count"] == 2 and select["selected"] == 2 and
               len(select["discs"]) == 2, select)
        event = s.json('{"cmd":"disc_tray_log","id":2}')["events"][-1]
        expect((event["origin"], event["requested"], event["to"], event["result"]) ==
               ("debug_select", 2, 2, "ok"), event)
        bad = s.json('{"cmd":"disc_select","id":3,"n":3}')
        expect(not bad["ok"], bad)
        expect(s.json('{"cmd":"disc_tray_log","id":4}')["events"][-1]["result"] == "out_of_range",
               "out of range")
        expect(s.json('{"cmd":"cd_reinsert","id":5}')["ok"], "reinsert")
        expect(s.json('{"cmd":"disc_tray_log","id":6}')["events"][-1]["origin"] == "debug_reinsert",
               "reinsert origin")
        expect(not s.json('{"cmd":"runtime_menu","id":7,"op":"bogus"}')["ok"], "bogus op")
        expect(s.json('{"cmd":"runtime_menu","id":8}')["ok"], "status")
        log = s.json_pieces('{"cmd":"cd_read_log","id":9,"tail":-1,"lba_lo":16,"lba_hi":16}')
        expect(log["entries"] and all(e["lba"] == 16 for e in log["entries"]), log)
        none = s.json_pieces('{"cmd":"cd_read_log","id":10,"tail":-1,"lba_lo":16,"lba_hi":16,'
                            '"max_entries":0}')
        expect(none["entries"] == [] and none["count"] == log["count"], none)
        rate = s.json_blank('{"cmd":"cdrom_instant_rate","id":11}')["instant_max_per_frame"]
        again = s.json_blank('{"cmd":"cdrom_instant_rate","id":12,"n":0}')
        expect(again["instant_max_per_frame"] == rate, again)
        turbo = s.json_blank('{"cmd":"turbo_loads","id":13}')["enabled"]
        expect(s.json_blank('{"cmd":"turbo_loads","id":14,"n":2}')["enabled"] == turbo, "turbo")
        edges = s.json_pieces('{"cmd":"load_transitions","id":15,"count":4}')
        expect(len(edges["edges"]) <= 4, edges)
        bursts = s.json_pieces('{"cmd":"cdrom_bursts","id":16,"count":2}')
        expect(len(bursts["bursts"]) <= 2, bursts)
        timing = s.json_blank('{"cmd":"cdrom_timing","id":17}')
        expect("latency_upper_cycles" in timing, timing)
    with Session(args, tempfile.mkdtemp(dir=folder)) as s:
        expect(s.ask('{"cmd":"disc_select","id":6}') ==
               b'{"id":6,"ok":false,"error":"no multi-disc roster registered"}\n', "no roster")


def case_cards_dirty_freeze(args, folder):
    with Session(args, folder) as s:
        expect(s.ask('{"cmd":"sio_irq_window","id":1}') ==
               b'{"id":1,"ok":false,"error":"missing byte_seq"}\n', "byte_seq")
        handoff = s.json_pieces('{"cmd":"card_handoff","id":2,"count":0}')
        expect(handoff["count"] == 0 and handoff["entries"] == [], handoff)
        dump = s.json_blank('{"cmd":"dirty_insn_dump_file","id":3,"path":"d.json"}')
        expect(dump["file"] == "d.json" and dump["entries"] == 0, dump)
        with open(os.path.join(folder, "d.json"), "rb") as f:
            expect(f.read() == b"[]\n", "d.json")
        for path in ("../d.json", "/tmp/d.json"):
            line = f'{{"cmd":"dirty_insn_dump_file","id":4,"path":"{path}"}}'
            expect(s.ask(line) == b'{"id":4,"ok":false,"error":"open failed"}\n\n', path)
            expect(s.program.wait_for(f"fenwarp: debug server refused path '{path}': only a bare "
                                      "file name is accepted", stream="err"), path)
        expect(not os.path.exists(os.path.join(os.path.dirname(folder), "d.json")), "no file above")
        expect(s.ask('{"cmd":"event_ring_dump","id":5,"path":"sub/e.json"}') ==
               b'{"id":5,"ok":false,"error":"event_ring file open failed"}\n', "event ring")
        expect(s.ask('{"cmd":"fntrace_arm","id":6}') ==
               b'{"id":6,"ok":false,"error":"missing target"}\n', "missing target")
        for i in range(33):
            armed = s.json(f'{{"cmd":"fntrace_arm","id":7,"target":"{0x80010000 + 4 * i:X}"}}')
        expect(armed["armed"] == 32, armed)
        expect(s.ask('{"cmd":"fntrace_arm","id":8,"target":"0"}') == b'{"id":8,"ok":true}\n', "0")
        expect(s.ask('{"cmd":"fntrace_armed","id":9}') ==
               b'{"id":9,"ok":true,"count":0,"targets":[]}\n', "empty arm list")
        expect(s.ask('{"cmd":"callret_watch","id":10,"lo":"0x80010000"}') ==
               b'{"id":10,"ok":false,"error":"lo without hi","armed":false,"lo":"0x00000000",'
               b'"hi":"0x00000000","note":"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to '
               b'stop; window left unchanged"}\n\n', "lo without hi")
        empty = s.json_blank('{"cmd":"callret_watch","id":11,"lo":"0x80010000","hi":"0x80010000"}')
        expect(not empty["armed"] and empty["note"] == "empty window (hi <= lo) - NOT recording",
               empty)
        expect(s.ask('{"cmd":"callret_watch","id":12,"disarm":true}') ==
               b'{"id":12,"ok":true,"armed":false,"lo":"0x00000000","hi":"0x00000000"}\n\n',
               "disarm")
        freeze = s.json_blank('{"cmd":"insn_freeze","id":13,"addr":"0x80012344","nth":3}')
        expect(freeze["freeze_addr"] == "0x00012344" and freeze["nth"] == 3, freeze)
        status = s.json_blank('{"cmd":"insn_freeze_status","id":14}')
        expect(status["count"] == 0 and status["frozen"] == 0, status)
        expect(s.json_blank('{"cmd":"s3_smear_watch","id":15}')["armed"] is False, "s3")
        stats = s.json_blank('{"cmd":"dirty_ram_stats","id":16,"skip":-5}')
        expect(stats["per_pc_skipped"] == 0, stats)
        expect(s.json_blank('{"cmd":"fntrace_dump","id":17,"count":3}')["emitted"] <= 3, "fntrace")


HEX64 = re.compile(r"0x[0-9a-f]{16}")
REFUSAL = "fenwarp: debug server refused path '{}': only a bare file name is accepted"


def frame_now(s):
    return s.json('{"cmd":"frame","id":0}')["frame"]


def check_fingerprints(s):
    fp = s.json('{"cmd":"frame_fingerprint","id":1,"count":3}')
    entries = fp["entries"]
    expect(len(entries) == 3 and fp["total"] > 0 and fp["available"] == min(fp["total"], 32768),
           fp)
    expect([e["frame"] for e in entries] == list(range(entries[0]["frame"],
                                                       entries[0]["frame"] + 3)), entries)
    for e in entries:
        for key in ("wr", "pc", "mmio", "sp"):
            expect(HEX64.fullmatch(e[key]) and e[key] == entries[0][key] and int(e[key], 16), e)
        expect(e["ws"] == "0x0000000000000000", e)
        expect(all(e[key] == 0 for key in ("wc", "mc", "sc", "qc")), e)
    expect(entries[0]["cyc"] < entries[1]["cyc"] < entries[2]["cyc"], entries)
    empty = s.json('{"cmd":"frame_fingerprint","id":1,"frame_lo":5,"frame_hi":4}')
    expect(empty["entries"] == [] and "total" in empty and "available" in empty, empty)
    expect(s.ask('{"cmd":"frame_fingerprint","id":2,"reset_on_load":1}') ==
           b'{"id":2,"ok":true,"armed":1}\n', "reset_on_load")


def check_access_records(s):
    while True:
        target = frame_now(s) + 300
        armed = s.json(f'{{"cmd":"record_frame","id":3,"frame":{target}}}')
        expect(armed["armed_frame"] == target, armed)
        if armed["cur_frame"] < target:
            break
    end = time.monotonic() + START_LIMIT
    while frame_now(s) <= target:
        expect(time.monotonic() < end, f"frame {target} never passed")
        time.sleep(0.05)
    dump = s.json('{"cmd":"record_frame_dump","id":4,"kind":4,"count":5}')
    expect(dump["frame"] == target and dump["offset"] == 0 and dump["total"] > 0 and
           "overflow" in dump and 0 < len(dump["entries"]) <= 5, dump)
    expect(all(e["kind"] == "ramr" and e["pc"] == "0x00000000" and e["ra"] == "0x00000000"
               for e in dump["entries"]), dump)
    reads = s.json('{"cmd":"record_reads_dump","id":5}')
    expect(reads["total"] == dump["total"] and reads["entries"] == [], reads)
    past = s.json('{"cmd":"record_frame_dump","id":6,"offset":999999}')
    expect(past["total"] == dump["total"] and past["entries"] == [], past)
    expect(s.json('{"cmd":"record_frame","id":7,"frame":-5}')["armed_frame"] == -1, "disarm")


def check_capture_mark(s, folder):
    status = s.json('{"cmd":"capture_mark","id":8,"op":"status"}')
    expect([status[k] for k in ("frozen", "mark_frame", "count", "wide_path", "wide_ok")] ==
           [0, 0, 0, "", 0], status)
    mark = s.json('{"cmd":"capture_mark","id":9,"op":"mark"}')
    wide = f"capture_mark_{mark['mark_frame']}_wide.png"
    expect(mark["frozen"] == 1 and mark["count"] == 1 and mark["wide_path"] == wide and
           mark["wide_ok"] == 0, mark)
    expect(not os.path.exists(os.path.join(folder, wide)), "no wide picture")
    first = s.json('{"cmd":"display_ring_stats","id":10}')["newest_frame"]
    timeline = s.json('{"cmd":"gpu_timeline","id":10}')["total"]
    # The game goes on while the capture is held: frames it runs add nothing to the rings.
    wait_frames(s, 2)
    expect(s.json('{"cmd":"display_ring_stats","id":10}')["newest_frame"] == first, "frozen ring")
    expect(s.json('{"cmd":"gpu_timeline","id":10}')["total"] == timeline, "frozen timeline")
    expect(s.json('{"cmd":"capture_mark","id":11,"op":"mark"}')["count"] == 1, "second mark")
    expect(s.ask('{"cmd":"capture_mark","id":12,"op":"Mark"}') ==
           b'{"id":12,"ok":false,"error":"op must be status|mark|release"}\n', "bad op")
    release = s.json('{"cmd":"capture_mark","id":13,"op":"release"}')
    expect(release["frozen"] == 0 and release["count"] == 1, release)
    wait_frames(s, 2)
    expect(s.json('{"cmd":"display_ring_stats","id":14}')["newest_frame"] > first, "released")
    expect(s.json('{"cmd":"gpu_timeline","id":15}')["total"] > timeline, "timeline grows again")


def case_fingerprints_and_capture_mark(args, folder):
    env = {"PSX_READ_WATCH": "0x80000000,0x80200000"}
    with host_session(args, folder, env=env) as s:
        wait_frame(s, DEMO_FILLED_FRAME)
        check_fingerprints(s)
        check_access_records(s)
        check_capture_mark(s, folder)


def check_frame_queries(s):
    f = frame_now(s)
    got = s.json(f'{{"cmd":"get_frame","id":1,"frame":{f - 3}}}')
    keys = ["id", "ok", "frame", "verify_pass", "diff_count", "cop0_sr", "cop0_cause", "cop0_epc",
            "i_stat", "i_mask", "display", "pad_buttons", "sio_stat", "sio_ctrl",
            "dispatch_count", "total_dispatches", "last_func", "gpr"]
    expect(list(got) == keys, list(got))
    expect(got["frame"] == f - 3 and got["verify_pass"] == -1 and got["diff_count"] == 0 and
           got["dispatch_count"] == 0 and got["total_dispatches"] == f - 3 and
           got["last_func"] == "(no tracking)" and len(got["gpr"]) == 32, got)
    expect(list(got["display"]) == ["x", "y", "w", "h", "disabled"], got["display"])
    rows = [
        ('{"cmd":"get_frame","id":2,"frame":-1}', '{"id":2,"ok":false,"error":"missing frame"}'),
        (f'{{"cmd":"get_frame","id":3,"frame":{f + 1000}}}',
         '{"id":3,"ok":false,"error":"frame not in buffer"}'),
        ('{"cmd":"frame_range","id":4,"start":10,"end":210}',
         '{"id":4,"ok":false,"error":"max 200 frames per request"}'),
        ('{"cmd":"frame_range","id":5,"start":10}', '{"id":5,"ok":false,"error":"missing start/end"}'),
        ('{"cmd":"frame_timeseries","id":6,"start":20,"end":10}', '{"id":6,"ok":true,"ts":[]}'),
        ('{"cmd":"first_failure","id":7}',
         '{"id":7,"ok":true,"frame":-1,"message":"no failures found"}'),
        ('{"cmd":"set_snapshot","id":8,"slot":4,"addr":"80010000"}',
         '{"id":8,"ok":false,"error":"invalid slot (0-3)"}'),
        ('{"cmd":"set_snapshot","id":9,"slot":0,"addr":"80010000"}',
         '{"id":9,"ok":true,"slot":0,"addr":"0x80010000"}'),
    ]
    s.check_rows(rows)
    frames = s.json('{"cmd":"frame_range","id":10,"start":10,"end":209}')["frames"]
    expect([e["frame"] for e in frames] == list(range(10, 210)), "200 frames in order")
    snaps = s.json('{"cmd":"get_snapshots","id":11}')["snapshots"]
    expect(len(snaps) == 4 and snaps[0]["active"] == 1 and snaps[0]["slot"] == 0, snaps)
    wait_frames(s, 10)
    g = frame_now(s) - 1
    window = s.json(f'{{"cmd":"read_frame_ram","id":12,"frame":{g},"addr":"80010000","len":4}}')
    ram = s.json('{"cmd":"read_ram","id":13,"addr":"80010000","len":4}')
    expect(window["hex"].lower() == ram["hex"].lower(), (window, ram))
    outside = s.ask(f'{{"cmd":"read_frame_ram","id":14,"frame":{g},"addr":"8001007D","len":4}}')
    expect(outside == b'{"id":14,"ok":false,'
           b'"error":"address not in any snapshot region for this frame"}\n', outside)
    one = s.json(f'{{"cmd":"read_frame_ram","id":15,"frame":{g},"addr":"80010000","len":0}}')
    expect(one["len"] == 1, one)


def check_display_ring(s, folder):
    s.json('{"cmd":"capture_mark","id":20,"op":"mark"}')
    stats = s.json('{"cmd":"display_ring_stats","id":21}')
    newest = stats["newest_frame"]
    expect(stats["capacity"] == 64 and 1 <= stats["valid"] <= 64 and
           newest - stats["oldest_frame"] < 64, stats)
    got = s.json(f'{{"cmd":"display_ring_get","id":22,"frame":{newest},"path":"d.png"}}')
    width, height = got["width"], got["height"]
    expect(0 < width <= 640 and 0 < height <= 512 and got["depth24"] == 0, got)
    check_stored_png(os.path.join(folder, "d.png"), width, height)
    for bad in ("../d.png", "/tmp/d.png"):
        line = f'{{"cmd":"display_ring_get","id":23,"frame":{newest},"path":"{bad}"}}'
        expect(s.ask(line) == b'{"id":23,"ok":false,"error":"cannot open file"}\n', bad)
        expect(REFUSAL.format(bad) in s.program.err(), f"refusal line for {bad}")
    expect(not os.path.exists(os.path.join(os.path.dirname(folder), "d.png")), "no file above")
    gone = s.ask(f'{{"cmd":"display_ring_get","id":24,"frame":{newest - 64},"path":"d.png"}}')
    expect(gone == b'{"id":24,"ok":false,"error":"frame not in display ring"}\n', gone)
    aux = s.json(f'{{"cmd":"display_ring_aux","id":25,"frame":{newest},"path":"v.bin"}}')
    expect(aux["vram_words"] == 524288, aux)
    expect(os.path.getsize(os.path.join(folder, "v.bin")) == 1048576, "v.bin size")
    # A bare value may hold a double quote; the echoed path escapes it.
    quoted = s.json(f'{{"cmd":"display_ring_aux","id":26,"frame":{newest},"path":q"x.bin}}')
    expect(quoted["path"] == 'q"x.bin' and os.path.exists(os.path.join(folder, 'q"x.bin')), quoted)


def case_frame_history_and_display_ring(args, folder):
    with host_session(args, folder) as s:
        wait_frame(s, DEMO_FILLED_FRAME)
        check_frame_queries(s)
        check_display_ring(s, folder)


MDEC_FIELDS = ["command", "expected_halfwords", "input_count", "output_size", "output_pos",
               "output_depth", "output_signed", "output_bit15", "busy", "input_full",
               "enable_dma_in", "enable_dma_out", "last_status", "decode_macroblocks",
               "decode_blocks", "decode_stop_reason", "decode_input_pos", "decode_input_end",
               "dma_in_words", "dma_out_words", "dma_read_underflows"]


def case_gpu_gte_video_cd(args, folder):
    rows = [
        ('{"cmd":"gpu_ring_stats","id":1}',
         '{"id":1,"ok":true,"total":0,"capacity":0,"max_words":12,"oldest_frame":0,'
         '"newest_frame":0}'),
        ('{"cmd":"gpu_frame_dump","id":2}', '{"id":2,"ok":false,"error":"missing frame"}'),
        ('{"cmd":"gpu_frame_dump","id":3,"frame":5}',
         '{"id":3,"ok":true,"frame":5,"count":0,"max_words":12,"entries":[]}'),
        ('{"cmd":"capture_quads","id":4}', '{"id":4,"ok":true}'),
        ('{"cmd":"gte_ring_dump","id":5,"count":100000}',
         '{"id":5,"ok":true,"total":0,"emitted":0,"entries":[]}'),
        ('{"cmd":"gte_intpl_dump","id":6}',
         '{"id":6,"ok":true,"total":0,"emitted":0,"offset":0,"entries":[]}'),
        ('{"cmd":"gte_frame_stats","id":7}', '{"id":7,"ok":true,"emitted":0,"frames":[]}'),
        ('{"cmd":"gte_latch_dump","id":8}',
         '{"id":8,"ok":true,"latch_total":0,"emitted":0,"entries":[]}'),
        ('{"cmd":"gp1_dump","id":9}',
         '{"id":9,"ok":true,"total":0,"available":0,"entries":[],"emitted":0}'),
        ('{"cmd":"mdec_trace","id":10}',
         '{"id":10,"ok":true,"total":0,"oldest":0,"seq_lo":0,"seq_hi":0,"entries":[],'
         '"emitted":0}'),
    ]
    with Session(args, folder) as s:
        wait_frame(s, DEMO_FILLED_FRAME)
        s.check_rows(rows)
        opcodes = s.json('{"cmd":"gpu_opcodes","id":11}')["opcodes"]
        names = list(opcodes)
        expect(all(re.fullmatch(r"0x[0-9A-F]{2}", n) for n in names) and names == sorted(names) and
               all(c > 0 for c in opcodes.values()) and "0xA0" in opcodes, opcodes)
        a0 = s.json('{"cmd":"a0_history","id":12}')
        expect(1 <= a0["count"] <= 128 and len(a0["uploads"]) == a0["count"], a0["count"])
        expect(all(u["w"] > 0 and u["h"] > 0 and len(u["stk"]) == 10 for u in a0["uploads"]), a0)
        c0 = s.json('{"cmd":"c0_history","id":13}')
        expect(c0["count"] == min(c0["total"], 256), c0)
        quads = s.json('{"cmd":"get_quads","id":14}')
        expect(0 <= quads["count"] <= 32 and len(quads["quads"]) == quads["count"], quads)
        gte = s.json('{"cmd":"gte_state","id":15}')
        expect(gte["gte_exec"] == 0 and len(gte["gte_ctrl"]) == 32 and len(gte["gte_data"]) == 32,
               gte)
        expect(all(re.fullmatch(r"0x[0-9A-F]{8}", w) for w in gte["gte_ctrl"] + gte["gte_data"]),
               gte)
        mdec = s.json('{"cmd":"mdec_state","id":16}')
        expect(list(mdec) == ["id", "ok"] + MDEC_FIELDS + ["trace_total"], list(mdec))
        expect(isinstance(mdec["command"], str) and isinstance(mdec["last_status"], str) and
               mdec["decode_macroblocks"] > 0 and mdec["trace_total"] == 0, mdec)
        fmv = list(s.json('{"cmd":"fmv_state","id":17}').items())
        expect(fmv[2] == ("config_path", "(null)") and fmv[-1] == ("pad1", "0xFFFF"), fmv)
        timing = s.ask('{"cmd":"cdrom_timing_dump","id":18,"tail":4096,"lba_lo":16,"lba_hi":16}')
        expect(timing.endswith(b"]}\n\n"), timing[-20:])
        entries = json.loads(timing)["entries"]
        expect(entries and all(e["lba"] == 16 for e in entries), entries)


def case_present_image_ring(args, folder):
    with Session(args, folder, extra=HOST + ("--thumbs",)) as s:
        wait_frame(s, DEMO_FILLED_FRAME)
        stats = s.json('{"cmd":"present_image_ring_stats","id":1}')
        expect(stats["count"] >= 1 and stats["frozen"] == 0 and stats["capacity"] == 600 and
               stats["height"] == 120, stats)
        s.json('{"cmd":"capture_mark","id":2,"op":"mark"}')
        stats = s.json('{"cmd":"present_image_ring_stats","id":3}')
        newest = stats["newest_sequence"]
        expect(stats["frozen"] == 1, stats)
        got = s.json(f'{{"cmd":"present_image_ring_get","id":4,"sequence":{newest},"path":"t.png"}}')
        expect(got["sequence"] == newest and "frame" in got and got["width"] == 160 and
               got["height"] == 120, got)
        check_stored_png(os.path.join(folder, "t.png"), 160, 120)
        s.check_rows([
            ('{"cmd":"present_image_ring_get","id":5,"frame":0}',
             '{"id":5,"ok":false,"error":"need frame or sequence and path"}'),
            ('{"cmd":"present_image_ring_get","id":6,"sequence":999999999,"path":"u.png"}',
             '{"id":6,"ok":false,"error":"image not in presented-image ring"}'),
            (f'{{"cmd":"present_image_ring_get","id":7,"sequence":{newest},"path":"../t.png"}}',
             '{"id":7,"ok":false,"error":"png write failed"}'),
            ('{"cmd":"gpu_timeline","id":8,"from":10,"to":5}',
             '{"id":8,"ok":false,"error":"to < from"}'),
        ])
        expect(REFUSAL.format("../t.png") in s.program.err(), "refusal line")
        expect(not os.path.exists(os.path.join(os.path.dirname(folder), "t.png")), "no file above")
        timeline = s.json('{"cmd":"gpu_timeline","id":9}')
        expect(len(timeline["frames"]) == 2 and len(timeline["events"]) <= 4096 and
               timeline["truncated"] in (True, False), timeline["frames"])
    with host_session(args, tempfile.mkdtemp(dir=folder)) as s:
        expect(s.json('{"cmd":"present_image_ring_stats","id":10}')["count"] == 0, "no thumbs")


# ---- GPU state, PGXP, widescreen, presentation and render switches ----

def check_gpu_state(s):
    state = s.json('{"cmd":"gpu_state","id":1}')
    expect(state["depth"] == 15 and state["depth24"] == 0 and state["disabled"] == 0, state)
    expect(list(state["ws"])[:2] == ["configured", "active"] and
           state["ws"]["configured"] == 0 and state["ws"]["active"] == 0, state["ws"])
    nclip = s.json('{"cmd":"nclip_stats","id":2}')
    expect(list(nclip)[2:] == ["enabled", "exact", "hits", "fallbacks", "disagreements", "funcs",
                               "sites"], nclip)
    flipped = 1 - nclip["exact"]
    before = s.json(f'{{"cmd":"nclip_stats","id":3,"exact":{flipped}}}')
    expect(before["exact"] == nclip["exact"], "the reply shows the state before the switch")
    expect(s.json('{"cmd":"nclip_stats","id":4}')["exact"] == flipped, "switched")


def check_pgxp_switches(s):
    s.check_rows([('{"cmd":"pgxp_store_ring","id":1}',
                   '{"id":1,"ok":false,"error":"pgxp store ring not allocated (engine never '
                   'armed)"}')])
    expect(s.json('{"cmd":"pgxp","id":5,"geometry":1}')["enabled"] == 1, "armed")
    expect(s.json('{"cmd":"pgxp_store_ring","id":2,"count":1}')["ok"] is True, "store ring")
    expect(s.ask('{"cmd":"pgxp","id":6,"tolerance":"0.25"}').find(b'"tolerance":0.250,') > 0,
           "quoted tolerance")
    geom = s.json('{"cmd":"geom_correction","id":7}')
    expect(geom["geometry_correction"] == 1 and len(geom["pgxp"]) == 6 + 21 + 1 and
           list(geom["pgxp"]["word"]) == ["lookups", "hit", "untracked", "mismatch", "partial",
                                          "no_z"], geom)


WS_ROWS = [
    ('{"cmd":"ws_margin","id":1,"value":-2}',
     '{"id":1,"ok":false,"error":"missing value (>=0 to force, -1 to clear)"}'),
    ('{"cmd":"ws_hud_mode","id":2}', '{"id":2,"ok":false,"error":"missing tag_rects (0|1)"}'),
    ('{"cmd":"ws_hud_mode","id":3,"tag_rects":5}', '{"id":3,"ok":true,"tag_rects":1}'),
    ('{"cmd":"ws_aspect","id":4,"num":4}',
     '{"id":4,"ok":false,"error":"need num>0 den>0 (4 3 = squash off)"}'),
    ('{"cmd":"ws_aspect_cone_site","id":5}', '{"id":5,"ok":false,"error":"missing address"}'),
    ('{"cmd":"ws_aspect_cone_site","id":6,"address":"80010000"}',
     '{"id":6,"ok":false,"error":"aspect-cone site not configured"}'),
    ('{"cmd":"ws_dome","id":7}', '{"id":7,"ok":true,"on":1,"num":16,"den":9}'),
    ('{"cmd":"ws_backdrop_margin","id":8,"m":-2}',
     '{"id":8,"ok":true,"margin":-2,"mode":"adaptive"}'),
    ('{"cmd":"ws_backdrop_margin","id":8}', '{"id":8,"ok":true,"margin":-2,"mode":"adaptive"}'),
    ('{"cmd":"ws_census","id":9,"start":0}',
     '{"id":9,"ok":false,"error":"missing start/end (or action on|off)"}'),
]


def check_widescreen(s, folder):
    s.check_rows(WS_ROWS)
    before = s.json('{"cmd":"ws_far_threshold","id":10}')["threshold"]
    expect(s.json('{"cmd":"ws_far_threshold","id":10,"t":-123456789}')["threshold"] == before,
           "threshold unchanged")
    on = s.json('{"cmd":"ws_census","id":11,"action":"on"}')
    expect(on["on"] == 1 and "seq" in on, on)
    wait_frames(s, 2)
    s.check_rows([('{"cmd":"ws_census","id":12,"start":0,"end":100000,"out":"../c.csv"}',
                   '{"id":12,"ok":false,"error":"census dump: cannot open file"}')])
    expect(REFUSAL.format("../c.csv") in s.program.err(), "census refusal line")
    expect(not os.path.exists(os.path.join(os.path.dirname(folder), "c.csv")), "no file above")
    dump = s.json('{"cmd":"ws_census","id":13,"start":0,"end":100000}')
    expect(list(dump)[2:] == ["rows", "path", "seq"] and dump["path"] == "psx_census.csv", dump)
    with open(os.path.join(folder, "psx_census.csv"), encoding="ascii") as f:
        expect(f.readline() == "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n",
               "census header")
    fix = s.ask('{"cmd":"tkp9_freshfix","id":14,"validate":0}')
    expect(fix.endswith(b'"validate_total":0,"validate_bad":-1}\n'), fix)
    tags = s.json('{"cmd":"ws_tag_stats","id":15}')
    expect(list(tags)[2:] == ["frame", "hud", "background", "hud_roles", "world_roles"] and
           all(len(tags[k]) == 7 for k in ("hud", "background", "hud_roles", "world_roles")),
           tags)


def case_gpu_state_pgxp_widescreen(args, folder):
    with Session(args, folder) as s:
        wait_frame(s, DEMO_FILLED_FRAME)
        check_gpu_state(s)
        check_pgxp_switches(s)
        check_widescreen(s, folder)


def case_pgxp_rings(args, folder):
    with Session(args, folder, extra=("--pgxp",)) as s:
        wait_frame(s, DEMO_FILLED_FRAME)
        tris = s.json('{"cmd":"pgxp_tri_ring","id":1,"count":2}')
        expect(tris["count"] == 2 and len(tris["tris"]) == 2 and tris["total"] > 0, tris)
        expect(all(len(t["v"]) == 3 and all(len(v) == 8 for v in t["v"]) for t in tris["tris"]),
               tris)
        expect(s.json('{"cmd":"pgxp_tri_ring","id":2,"count":2,"x0":5000}')["count"] == 0, "box")
        expect(s.json('{"cmd":"pgxp_tri_ring","id":3,"count":2,"y0":5000,"y1":6000}')["count"] ==
               2, "no box without x0")
        stores = s.json('{"cmd":"pgxp_store_ring","id":4,"count":3}')
        expect(len(stores["stores"]) <= 3 and stores["total"] > 0, stores)
        slots = s.json('{"cmd":"pgxp_shadow","id":5,"space":"gpr","index":30,"count":10}')
        expect([k["key"] for k in slots["slots"]] ==
               ["0x0000001E", "0x0000001F", "0x00000020", "0x00000021"], slots)
        expect(s.json('{"cmd":"pgxp_shadow","id":6,"addr":"BFC00000"}')["slots"] == [], "bios")
        miss = s.json('{"cmd":"pgxp_miss_ring","id":7,"count":-5}')
        expect(list(miss)[2:] == ["total", "entries"] and miss["entries"] == [], miss)


def program_run(args, folder, port, extra=(), env=()):
    """The program laid out as the build folder, under a virtual display; `env` holds further
    NAME=VALUE settings."""
    sys.path.insert(0, os.path.join(HERE, "..", "startup"))
    import startup_cases  # noqa: E402

    program = startup_cases.layout(argparse.Namespace(program=args.program, build=args.build),
                                   os.path.join(folder, "root"))
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", "env", "PSX_DEBUG_SERVER=1", *env,
           program,
           "--no-launcher", "--debug-port", str(port), *extra]
    run = Program(cmd, os.path.dirname(program), group=True)
    if not run.wait_for(f"fenwarp: debug server LISTENING on 127.0.0.1:{port}"):
        run.stop()
        raise AssertionError("no LISTENING line\n" + run.describe())
    return run


PFX = "pfx 1\npass a\nshader builtin:fxaa\ninput u_tex source\nuniform u_quality 0\n"
GL_PATHS = {"vram", "wide", "cpu", "blank", "interp", "stereo"}
HOST_PATHS = {"blank", "native43", "wide", "canonical"}


def check_program_rings(ask):
    coh = ask('{"cmd":"gl_coh_ring","id":1,"frame_min":2000000000}')
    expect(coh["total"] > 0 and coh["events"] == [], coh)
    for cmd, names in (("gl_present_ring", GL_PATHS), ("present_ring", HOST_PATHS)):
        ring = ask(f'{{"cmd":"{cmd}","id":2,"n":5}}')
        expect(len(ring["events"]) <= 5 and all(e[2] in names for e in ring["events"]), ring)
    timeline = ask('{"cmd":"gpu_timeline","id":3}')
    expect(len(timeline["frames"]) == 2 and len(timeline["events"]) <= 4096 and
           timeline["truncated"] in (True, False), timeline["frames"])
    perf = ask('{"cmd":"perf","id":4,"window_ms":1000}')
    expect(perf["measurement"] == "host_api_completion", perf)
    sites = ask('{"cmd":"batch_sites","id":5}')
    expect(all(len(p) == 2 for p in sites["tex"] + sites["flat"]), sites)


def check_program_switches(ask, raw, run):
    rows = [
        ('{"cmd":"gpu_timeline","id":10,"from":10,"to":5}',
         '{"id":10,"ok":false,"error":"to < from"}'),
        ('{"cmd":"hd_uploads","id":11}', '{"id":11,"ok":true,"count":0,"uploads":[]}'),
        ('{"cmd":"gl_fbo_peek","id":12,"x":1020,"w":8}',
         '{"id":12,"ok":false,"error":"GL pipeline inactive or rect out of range"}'),
        ('{"cmd":"post_shader","id":13,"path":"/etc/passwd"}',
         '{"id":13,"ok":false,"error":"cannot open file"}'),
    ]
    for prefix, request in ((b'{"id":20,"ok":true,"active":', '{"cmd":"render_thread","id":20}'),
                            (b'{"id":21,"ok":true,"enabled":0', '{"cmd":"frame_gen","id":21}'),
                            (b'{"id":22,"ok":true,"init":', '{"cmd":"fmv_hd","id":22}')):
        expect(raw(request).startswith(prefix), request)
    post_aa = ask('{"cmd":"post_aa","id":30,"mode":7}')
    expect(post_aa["mode"] == 0 and "passes" in post_aa and
           raw('{"cmd":"post_aa","id":30}').endswith(b'"gpu_us":0.0}\n'), post_aa)
    mode = ask('{"cmd":"texture_lod","id":31}')["mode"]
    expect(ask('{"cmd":"texture_lod","id":31,"aniso":32}') ==
           {"id": 31, "ok": True, "mode": mode, "aniso": 16}, "aniso clamp")
    blending = ask('{"cmd":"accurate_blending","id":32}')["on"]
    for request, key, value in (('{"cmd":"dithering","id":33,"mode":3}', "mode", 0),
                                ('{"cmd":"gl_ws_ablate","id":34,"mode":9}', "mode", 0),
                                ('{"cmd":"gl_wide_fast","id":35,"on":5}', "on", 1),
                                ('{"cmd":"accurate_blending","id":36,"on":-1}', "on", blending)):
        expect(ask(request)[key] == value, request)
    strength = ask('{"cmd":"bloom","id":37}')["strength"]
    expect(ask('{"cmd":"bloom","id":38,"strength":2.5}')["strength"] == strength, "bloom kept")
    expect(ask('{"cmd":"bloom","id":39,"strength":"1.0"}')["strength"] == 0, "quoted strength")
    peek = ask('{"cmd":"gl_fbo_peek","id":40,"w":0}')
    expect(peek["w"] == 1 and peek["h"] == 1 and len(peek["pending"]) == 5 and
           len(peek["pack"]) == 5 and re.fullmatch(r"[0-9a-f]{4}", peek["hex"]), peek)
    diff = ask('{"cmd":"gl_vram_diff","id":41}')
    expect(list(diff)[2:] == ["mismatches", "bbox", "gpu_dirty", "samples_xy_fbo_cpu"] and
           len(diff["bbox"]) == 4 and len(diff["samples_xy_fbo_cpu"]) <= 8, diff)
    expect(all(re.fullmatch(r"0x[0-9A-F]{4}", x[2]) and re.fullmatch(r"0x[0-9A-F]{4}", x[3])
               for x in diff["samples_xy_fbo_cpu"]), diff)
    interp = ask('{"cmd":"gl_interp","id":42}')
    expect(list(interp)[2] == "enabled" and list(interp)[-1] == "duplicates" and
           interp["source"] in ("flip", "vblank"), interp)
    shader = ask('{"cmd":"post_shader","id":43,"path":"p.pfx"}')
    expect(shader["loaded"] == 1 and shader["path"] == "p.pfx" and
           shader["status"] == "parsed: 1 passes", shader)
    for request, reply in rows:
        got = raw(request)
        expect(got == reply.encode() + b"\n", f"{request}: {got!r}")
    expect(REFUSAL.format("/etc/passwd") in run.err(), "post shader refusal line")
    expect(ask('{"cmd":"post_shader","id":44}')["path"] == "p.pfx", "chain kept")


def case_program_presentation_and_switches(args, folder):
    port = free_port()
    gl_folder = os.path.join(folder, "gl")
    run = program_run(args, gl_folder, port)
    with open(os.path.join(gl_folder, "root", "p.pfx"), "w", encoding="ascii") as f:
        f.write(PFX)

    def raw(line):
        return dbg.request(line, port, timeout=60)

    def ask(line):
        reply = raw(line)
        expect(reply.endswith(b"\n") and reply.count(b"\n") == 1, f"one line for {line}")
        return json.loads(reply)

    try:
        end = time.monotonic() + START_LIMIT
        while ask('{"cmd":"frame","id":0}')["frame"] < PROGRAM_FILLED_FRAME:
            expect(time.monotonic() < end, f"frame {PROGRAM_FILLED_FRAME} never reached")
            time.sleep(0.1)
        check_program_rings(ask)
        check_program_switches(ask, raw, run)
    finally:
        run.stop()
    port = free_port()
    run = program_run(args, os.path.join(folder, "software"), port, ("--renderer", "software"))
    try:
        rows = [
            ('{"cmd":"frame_perf","id":1}',
             '{"id":1,"ok":false,"error":"no frame_perf samples (GL timer queries unavailable, '
             'or no GL frames yet)"}'),
            ('{"cmd":"gl_fbo_peek","id":2}',
             '{"id":2,"ok":false,"error":"GL pipeline inactive or rect out of range"}'),
            ('{"cmd":"gl_vram_diff","id":3}', '{"id":3,"ok":false,"error":"GL pipeline inactive"}'),
        ]
        for request, reply in rows:
            got = raw(request)
            expect(got == reply.encode() + b"\n", f"{request}: {got!r}")
        expect(ask('{"cmd":"post_aa","id":4,"mode":2}')["mode"] == 2, "stored without GL")
    finally:
        run.stop()


def wait_ring_count(ask, at_least):
    """present_image_ring_stats once it counts `at_least` images, polled for up to 60 seconds."""
    deadline = time.monotonic() + 60
    stats = ask('{"cmd":"present_image_ring_stats","id":1}')
    while stats["count"] < at_least and time.monotonic() < deadline:
        time.sleep(0.5)
        stats = ask('{"cmd":"present_image_ring_stats","id":1}')
    return stats


def case_program_present_image_ring(args, folder):
    # With the debug server listening, both presenters feed the ring (OpenGL also with its
    # render thread): its thumbnails read out as PNGs of 120 rows in the session folder.
    for name, extra, env in (("gl", (), ()), ("gl_thread", (), ("PSX_RENDER_THREAD=1",)),
                             ("software", ("--renderer", "software"), ())):
        port = free_port()
        run = program_run(args, os.path.join(folder, name), port, extra, env)
        try:
            ask = lambda line: json.loads(dbg.request(line, port, timeout=60))  # noqa: E731
            stats = wait_ring_count(ask, 30)
            expect(stats["count"] >= 30 and stats["newest_sequence"] >= 30, f"{name}: {stats}")
            thread = ask('{"cmd":"render_thread","id":5}')
            expect(thread["active"] == (1 if env else 0), f"{name}: {thread}")
            ask('{"cmd":"capture_mark","id":2,"op":"mark"}')
            newest = ask('{"cmd":"present_image_ring_stats","id":3}')["newest_sequence"]
            got = ask(f'{{"cmd":"present_image_ring_get","id":4,"sequence":{newest},'
                      '"path":"ring.png"}')
            expect(got["ok"] and got["sequence"] == newest and got["height"] == 120 and
                   1 <= got["width"] <= 720, f"{name}: {got}")
            check_stored_png(find_file(os.path.join(folder, name), "ring.png"), got["width"], 120)
        finally:
            run.stop()
    # The switch set to 0 keeps the ring empty even with the server listening.
    port = free_port()
    run = program_run(args, os.path.join(folder, "off"), port, env=("PSX_PRESENT_IMAGE_RING=0",))
    try:
        ask = lambda line: json.loads(dbg.request(line, port, timeout=60))  # noqa: E731
        wait_frames = time.monotonic() + 60
        while ask('{"cmd":"frame","id":1}')["frame"] < 300 and time.monotonic() < wait_frames:
            time.sleep(0.5)
        stats = ask('{"cmd":"present_image_ring_stats","id":2}')
        expect(stats["count"] == 0, f"switched off: {stats}")
    finally:
        run.stop()


def find_file(root, name):
    """The one file called `name` below `root`."""
    found = [os.path.join(d, name) for d, _, files in os.walk(root) if name in files]
    expect(len(found) == 1, f"{name} below {root}: {found}")
    return found[0]


def wait_status_settled(ask, request, key="status"):
    """The reply of `request` once its status is no longer 5 (the load turbo), polled for up to
    60 seconds."""
    deadline = time.monotonic() + 60
    reply = ask(request)
    while reply[key] == 5 and time.monotonic() < deadline:
        time.sleep(0.5)
        reply = ask(request)
    expect(reply[key] != 5, f"still fast-forwarding: {reply}")
    return reply


def check_render_pass_rows(ask, raw, run):
    stats = wait_status_settled(ask, '{"cmd":"render_pass_stats","id":1}')
    expect(stats["ok"] and stats["last_failure"] is None and stats["status"] == 1 and
           stats["local_status"] == 4, stats)
    # Switching refusal on again is harmless, so it is repeated while the load turbo answers 5.
    refuse = wait_status_settled(ask, '{"cmd":"render_pass_refuse","id":2}')
    expect(refuse == {"id": 2, "ok": True, "on": 1, "status": 1}, refuse)
    expect(wait_status_settled(ask, '{"cmd":"stereo_stats","id":2}')["status"] == 2, "refused")
    raw('{"cmd":"render_pass_refuse","on":0,"id":3}')
    expect(ask('{"cmd":"stereo_stats","id":3}')["status"] != 2, "refusal lifted")
    rows = [
        ('{"cmd":"stereo_dump","id":4}', '{"id":4,"ok":false,"error":"missing path"}'),
        ('{"cmd":"stereo_dump","count":0,"path":"pairs","id":4}',
         '{"id":4,"ok":false,"error":"count must be 1..100"}'),
        ('{"cmd":"stereo_dump","count":101,"path":"pairs","id":4}',
         '{"id":4,"ok":false,"error":"count must be 1..100"}'),
        ('{"cmd":"stereo_dump","count":2,"path":"pairs","id":5}', '{"id":5,"ok":true,"count":2}'),
        ('{"cmd":"stereo_dump","count":2,"path":"../pairs","id":5}',
         '{"id":5,"ok":false,"error":"missing path"}'),
        ('{"cmd":"render_pass_dump","count":0,"path":"gens","id":6}',
         '{"id":6,"ok":true,"count":0}'),
    ]
    for request, reply in rows:
        got = raw(request)
        expect(got == reply.encode() + b"\n", f"{request}: {got!r}")
    expect(REFUSAL.format("../pairs") in run.err(), "dump path refusal line")
    xr = ask('{"cmd":"openxr_stats","id":7}')
    expect(xr["compiled"] == 0 and xr["stage"] == "off", xr)
    expect(raw('{"cmd":"openxr_control","enable":1,"id":7}') ==
           b'{"id":7,"ok":false,"error":"OpenXR enable refused (not compiled or rendering)"}\n',
           "enable refused")
    control = ask('{"cmd":"openxr_control","recenter":1,"enable":0,"id":8}')
    expect(control["stage"] == "not_compiled" and list(control)[2:] == list(xr)[2:], control)
    expect(ask('{"cmd":"openxr_hands","id":8}')["age_ms"] == 4294967295, "hand age")
    views = raw('{"cmd":"openxr_views","id":8}')
    expect(views.find(b'{"eye":0,') < views.find(b'{"eye":1,'), views)
    expect(raw('{"cmd":"openxr_input","id":8}').endswith(b'"p1_source":0}\n'), "input")
    trace = raw('{"cmd":"frame_trace","format":"xml","max":-5,"id":9}')
    reply = json.loads(trace)
    expect(reply["enabled"] == 0 and reply["capacity"] == 2048 and reply["count"] == 0 and
           reply["format"] == "xml" and reply["max"] == 0, reply)
    expect(b'"trace":{"enabled":0,"capacity":2048,' in trace and trace.endswith(b'"records":[]}}\n'),
           trace)
    chrome = ask('{"cmd":"frame_trace","format":"chrome","id":9}')
    expect(chrome["trace"] == {"traceEvents": []}, chrome)


def case_program_render_passes(args, folder):
    """The render-pass, stereo, OpenXR and frame-trace commands of the program without a mod, with
    OpenGL and (the stereo status) with the software renderer."""
    port = free_port()
    env = ("PSX_GL_HIRES_WINDOW=0",)
    run = program_run(args, os.path.join(folder, "gl"), port, ("--renderer", "opengl"), env)

    def raw(line):
        return dbg.request(line, port, timeout=60)

    def ask(line):
        return json.loads(raw(line))

    try:
        check_render_pass_rows(ask, raw, run)
    finally:
        run.stop()
    port = free_port()
    run = program_run(args, os.path.join(folder, "software"), port, ("--renderer", "software"),
                      env)
    try:
        stereo = wait_status_settled(lambda line: json.loads(dbg.request(line, port, timeout=60)),
                                     '{"cmd":"stereo_stats","id":1}')
        expect(stereo["status"] == 1, stereo)
    finally:
        run.stop()


def case_program_video_settings(args, folder):
    """Dynamic resolution and the video settings of the program with OpenGL, and the step check
    refused with the software renderer."""
    def asker(port):
        return lambda line: json.loads(dbg.request(line, port, timeout=60))

    port = free_port()
    run = program_run(args, os.path.join(folder, "dynres"), port, env=(
        "PSX_INTERNAL_RESOLUTION=480", "PSX_DYNRES=1", "PSX_DYNRES_MIN=native"))
    ask = asker(port)
    try:
        for line in ("fenwarp: GL dynamic resolution: levels 1x..2x (surfaces allocated at the "
                     "level, ceiling 2x)",
                     "fenwarp: dynamic resolution on: 1x..2x (240..480 lines)"):
            expect(run.wait_for(line), line + "\n" + run.describe())
        status = ask('{"cmd":"dynres","id":1}')
        expect(status["enabled"] == 1 and status["ceiling"] == 2 and status["floor"] == 1, status)
        before = status["level"]
        forced = ask('{"cmd":"dynres_force","scale":1,"id":2}')
        expect(forced == {"id": 2, "ok": True, "level": 1, "forced": 1}, forced)
        info = ask('{"cmd":"video_info","id":3}')
        expect(info["dynamic"] == 1 and info["level"] == 1 and info["floor"] == 1 and
               info["alloc_scale"] == 2 and info["backend"] == "opengl" and info["gl"] == 1,
               info)
        expect(ask('{"cmd":"dynres_force","scale":0,"id":4}')["forced"] == 0, "released")
        before = ask('{"cmd":"dynres","id":5}')["level"]
        check = ask('{"cmd":"dynres_check","seq":"2,1,2","id":6}')
        expect(len(check["hash0"]) == 16 and check["mismatches"] == 0 and
               len(check["steps"]) == 3 and
               all(s["ok"] == 1 and s["same"] == 1 for s in check["steps"]) and
               check["restored"] == before, check)
    finally:
        run.stop()

    port = free_port()
    run = program_run(args, os.path.join(folder, "native"), port)
    ask = asker(port)
    try:
        rows = [
            ('{"cmd":"video_set","id":4}', "video_set needs internal_resolution and/or supersample"),
            ('{"cmd":"video_set","id":4,"internal_resolution":0}',
             "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"),
            ('{"cmd":"video_set","id":4,"internal_resolution":8641}',
             "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"),
            ('{"cmd":"video_set","id":4,"supersample":999}',
             "invalid supersample (1000..4000 thousandths)"),
            ('{"cmd":"dynres_force","id":4,"scale":1}', "dynamic resolution is not on"),
            ('{"cmd":"dynres_force","id":4}', "need scale (0 releases)"),
            ('{"cmd":"hd_textures","id":4,"dump":1}',
             "no texture pack is configured; enable the mod and click Play"),
            ('{"cmd":"hd_textures","id":4,"replacements":2}',
             "replacements and dump must be 0 or 1"),
        ]
        for request, error in rows:
            got = ask(request)
            expect(got == {"id": 4, "ok": False, "error": error}, f"{request}: {got}")
        live = ask('{"cmd":"video_set","id":5,"internal_resolution":720}')
        expect(live["restart"] == 0 and live["internal_resolution"] == 720 and
               live["applied_internal_resolution"] == 720 and live["live_capable"] == 1 and
               live["restart_pending"] == 0, live)
        expect(run.wait_for("fenwarp: internal scale 3x (live)"), run.describe())
        expect(ask('{"cmd":"video_info","id":6}')["hr_scale"] == 3, "live scale")
        hd = ask('{"cmd":"hd_textures","id":7}')
        expect(hd["root"] == "" and hd["active"] is False and hd["backend"] == "opengl" and
               hd["replacement_backend_supported"] is True, hd)
        timing = dbg.request('{"cmd":"display_timing","id":8}', port, timeout=60)
        expect(timing.startswith(b'{"id":8,"ok":true,"pal":0,"guest_hz":59.940000'), timing)
    finally:
        run.stop()

    port = free_port()
    run = program_run(args, os.path.join(folder, "software"), port, ("--renderer", "software"))
    try:
        got = asker(port)('{"cmd":"dynres_check","seq":"2","id":9}')
        expect(got == {"id": 9, "ok": False, "error": "runtime scale steps are not available"},
               got)
    finally:
        run.stop()


def mods_root(args, folder, features):
    """A copy of the build's mods folder plus the test.debug package, with `features` (package,
    feature) enabled."""
    root = os.path.join(folder, "mods")
    shutil.copytree(os.path.join(args.build, "mods"), root)
    package = os.path.join(root, "installed", "test.debug", "1.0.0")
    os.makedirs(package)
    with open(os.path.join(package, "manifest.toml"), "w") as f:
        f.write('format_version = 13\nid = "test.debug"\nversion = "1.0.0"\nname = "Debug"\n'
                '[[target]]\ngame_id = "*"\n[[feature]]\nid = "x"\nname = "X"\n'
                '[[plugin]]\nfeature = "x"\nid = "test.debug"\n')
    state = "format_version = 2\n"
    for pid, fid in features:
        state += (f'[[package]]\nid = "{pid}"\nenabled = true\n[[feature]]\npackage_id = "{pid}"'
                  f'\nid = "{fid}"\nenabled = true\n')
    with open(os.path.join(root, "state.toml"), "w") as f:
        f.write(state)
    return root


def case_mod_rows(args, folder):
    overrides = [("marrowline.enhancement.wait-skip", "wait-skip"),
                 ("marrowline.enhancement.wide-edges", "wide-edges")]
    root = mods_root(args, os.path.join(folder, "with"), [("test.debug", "x")] + overrides)
    long_name = "test." + "x" * 58
    with Session(args, folder,
                 extra=("--mods", root, "--game-id", "DEMO")) as s:
        for request, reply in [
                ('{"cmd":"mod_cmd","id":2,"name":"test.say","args":"a b"}',
                 '{"id":2,"ok":true,"result":3,"reply":"a b"}'),
                ('{"cmd":"mod_cmd","id":3,"name":"test.lines"}',
                 '{"id":3,"ok":true,"result":0,"reply":"a\\"b\\\\\\nc"}'),
                (f'{{"cmd":"mod_cmd","id":5,"name":"{long_name}"}}',
                 '{"id":5,"ok":true,"result":9,"reply":""}')]:
            got = s.ask(request)
            expect(got == reply.encode() + b"\n\n", f"{request}: {got!r}")
        s.check_rows([
            ('{"cmd":"mod_cmd","id":4,"name":"nope"}',
             '{"id":4,"ok":false,"error":"unknown mod command"}'),
            ('{"cmd":"mod_cmd","id":4}', '{"id":4,"ok":false,"error":"name required"}'),
            (f'{{"cmd":"mod_cmd","id":5,"name":"{long_name}x"}}',
             '{"id":5,"ok":false,"error":"unknown mod command"}'),
            ('{"cmd":"netplay_status","id":6}',
             '{"id":6,"ok":true,"active":0,"host":0,"rollback":0,"architecture":"off",'
             '"max_players":0,"players":0,"tick":0,"resolved_through":0,"stall":"off",'
             '"remote_lead":0,"desync":0,"desync_tick":0,"local_hash":0,"remote_hash":0}'),
            ('{"cmd":"resident_status","id":7}', '{"id":7,"ok":true,"packs":[]}'),
            ('{"cmd":"resident_events","id":8,"count":0}',
             '{"id":8,"ok":false,"error":"count must be positive"}'),
            ('{"cmd":"resident_events","id":9,"frame_lo":-5}',
             '{"id":9,"ok":true,"total":0,"capacity":8192,"entries":[]}'),
        ])
        counters = s.json('{"cmd":"mod_counters","id":10}')
        expect(list(counters)[:5] == ["id", "ok", "frame", "counters", "overflow"] and
               counters["overflow"] == 0, counters)
        names = [c["name"] for c in counters["counters"]]
        expect("startup.disc_hash" in names and "test.count" in names and
               names.index("startup.disc_hash") < names.index("test.count"), counters)
        expect({"name": "startup.disc_hash", "count": 1, "last_frame": 0} in counters["counters"]
               and {"name": "test.count", "count": 5, "last_frame": 0} in counters["counters"],
               counters)
        table = s.json('{"cmd":"func_override","id":11}')
        expect(table["count"] == 2, table)
        expect([(o["id"], o["addr"], o["guarded"], o["credit"]) for o in table["overrides"]] ==
               [("marrowline.wait-skip:acquire", "0x00075A80", 1, "self"),
                ("marrowline.wide-edges:occlusion", "0x00078FEC", 1, "self")], table)
        bless = s.json('{"cmd":"kernel_bless","id":12}')
        expect(list(bless)[2:] == ["entries", "clean", "mismatch", "native_hits", "verifies",
                                   "invalidations", "patch_ranges", "patch_skips"], bless)
    root = mods_root(args, os.path.join(folder, "without"), [("test.debug", "x")])
    with Session(args, folder,
                 extra=("--mods", root, "--game-id", "DEMO")) as s:
        s.check_rows([('{"cmd":"func_override","id":13}',
                       '{"id":13,"ok":true,"count":0,"overrides":[]}')])


def main():
    parser = argparse.ArgumentParser()
    for name in ("--psxcore", "--psxcore-boot", "--bios", "--disc", "--break-image", "--case",
                 "--program", "--build"):
        parser.add_argument(name, required=True)
    parser.add_argument("--heap-abort-preload")
    args = parser.parse_args()
    # The host frame writes its key and input files beside the tool: not into the build's folder.
    args.psxcore = private_executable(args.psxcore)
    args.psxcore_boot = private_executable(args.psxcore_boot)
    return run_case(args.case, globals(), lambda case, folder: case(args, folder), "debug-")


if __name__ == "__main__":
    sys.exit(main())
