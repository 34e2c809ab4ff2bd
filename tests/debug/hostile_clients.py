"""Misbehaving clients of the debug server, and well-formed pings timed behind them.

Fifty clients on 127.0.0.1, ten of each kind, each connecting again as soon as the server has
closed its connection: garbage bytes, half a request line held open, 8 MB without a line feed,
idle connections, and one byte every 0.3 s. Everything is bounded: the clients stop after the given seconds and
every socket has a time-out.

Run as a script, it starts psxcore_boot with its debug server, measures the pings' latency, the
frame rate and the resident memory without and with the clients, and prints the figures:

  hostile_clients.py --psxcore-boot P --bios B --disc D [--seconds 30] [--paced]
"""

import argparse
import multiprocessing
import os
import random
import socket
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

KINDS = ("garbage", "half_line", "big_line", "idle", "trickle")
PER_KIND = 10
BIG_LINE_BYTES = 8 * 1024 * 1024
BIG_PIECE = 65536
TRICKLE_GAP_S = 0.3
GARBAGE_MAX = 512
# How long a client waits on any one socket operation before it gives up on that connection.
SOCKET_LIMIT_S = 10.0
PING_GAP_S = 0.1
# The host's window on SDL's dummy video driver: no display needed, frames paced as on screen.
PACED_ENV = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
PING_LIMIT_S = 10.0
HALF_LINE = b'{"cmd":"frame","id":'


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=SOCKET_LIMIT_S)
    return s


def until_closed(s, deadline):
    """Reads until the server closes (or resets) the connection or the deadline passes."""
    while time.monotonic() < deadline:
        try:
            if not s.recv(65536):
                return
        except socket.timeout:
            continue
        except OSError:
            return


def one_connection(kind, port, rng, deadline):
    s = connect(port)
    try:
        if kind == "garbage":
            s.sendall(rng.randbytes(rng.randint(1, GARBAGE_MAX)))
        elif kind == "half_line":
            s.sendall(HALF_LINE)
        elif kind == "big_line":
            piece = b"x" * BIG_PIECE
            for _ in range(BIG_LINE_BYTES // BIG_PIECE):
                if time.monotonic() >= deadline:
                    break
                s.sendall(piece)
        elif kind == "trickle":
            s.settimeout(TRICKLE_GAP_S)
            while time.monotonic() < deadline:
                s.sendall(b"{")
                try:
                    if not s.recv(65536):
                        return
                except socket.timeout:
                    continue
            return
        s.settimeout(PING_GAP_S)
        until_closed(s, deadline)
    finally:
        s.close()


def hostile_client(kind, port, seed, deadline):
    rng = random.Random(seed)
    while time.monotonic() < deadline:
        try:
            one_connection(kind, port, rng, deadline)
        except OSError:
            pass


def ping(port, number):
    """The seconds one well-formed ping took from the connect to the server's close, and its
    reply."""
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=PING_LIMIT_S) as s:
        s.sendall(b'{"cmd":"ping","id":%d}\n' % number)
        reply = bytearray()
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
    return time.monotonic() - start, bytes(reply)


def pong(number):
    return b'{"id":%d,"ok":true,"pong":true,"io_thread":true}\n' % number


def hostile_clients(port, deadline):
    """The fifty clients, each on its own thread, until the deadline."""
    threads = []
    for k, kind in enumerate(KINDS):
        for i in range(PER_KIND):
            t = threading.Thread(target=hostile_client,
                                 args=(kind, port, k * PER_KIND + i, deadline), daemon=True)
            t.start()
            threads.append(t)
    for t in threads:
        t.join()


def pings_behind_clients(port, seconds, clients=True):
    """Pings every PING_GAP_S for `seconds` while the hostile clients run (when `clients`, in a
    process of their own, so that the pings' times are the server's and not this interpreter's):
    a list of (latency, or None for no pong; reply)."""
    deadline = time.monotonic() + seconds
    others = None
    if clients:
        others = multiprocessing.Process(target=hostile_clients,
                                         args=(port, deadline))
        others.start()
    results = []
    number = 1
    try:
        while time.monotonic() < deadline:
            try:
                latency, reply = ping(port, number)
                results.append((latency if reply == pong(number) else None, reply))
            except OSError as error:
                results.append((None, repr(error).encode()))
            number += 1
            time.sleep(PING_GAP_S)
    finally:
        if others is not None:
            others.join(SOCKET_LIMIT_S + 1)
            if others.is_alive():
                others.kill()
                others.join()
    return results


def figures(results):
    answered = sorted(r[0] for r in results if r[0] is not None)
    missing = len(results) - len(answered)
    if not answered:
        return f"{len(results)} pings, none answered"
    return (f"{len(results)} pings, {missing} unanswered, median {statistics.median(answered):.3f} s,"
            f" 90th {answered[int(len(answered) * 0.9)]:.3f} s, worst {answered[-1]:.3f} s")


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def frames_per_second(session, seconds):
    first = session.json('{"cmd":"frame","id":1}')["frame"]
    start = time.monotonic()
    time.sleep(seconds)
    last = session.json('{"cmd":"frame","id":1}')["frame"]
    return (last - first) / (time.monotonic() - start)


def measure(args):
    from debug_acceptance import Session

    with tempfile.TemporaryDirectory(prefix="hostile-") as folder:
        os.mkdir(os.path.join(folder, "cards"))
        extra = ("--host", "--memcard-dir", "cards") if args.paced else ()
        with Session(args, folder, env=PACED_ENV if args.paced else None, extra=extra) as s:
            pid = s.program.proc.pid
            print(f"resident at the start: {resident_kib(pid)} KiB")
            for clients in (False, True):
                rate = []
                meter = threading.Thread(target=lambda: rate.append(
                    frames_per_second(s, args.seconds - 2)))
                meter.start()
                results = pings_behind_clients(s.port, args.seconds, clients)
                meter.join()
                print("behind 50 clients:" if clients else "alone:", figures(results))
                print(f"  {rate[0]:.1f} frames a second; resident {resident_kib(pid)} KiB")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--psxcore-boot", "--bios", "--disc"):
        parser.add_argument(name, required=True)
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--paced", action="store_true",
                        help="a host session in a window, paced at the video rate")
    measure(parser.parse_args())
    return 0


if __name__ == "__main__":
    sys.exit(main())
