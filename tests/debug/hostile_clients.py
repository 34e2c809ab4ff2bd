"""Misbehaving clients of the debug server, and well-formed requests timed and counted behind them.

Fifty clients on 127.0.0.1, spread over eight kinds, each connecting again as soon as the server
has closed its connection: garbage bytes, half a request line held open, 8 MB without a line
feed, idle connections, one byte every 0.3 s, connections closed at once, a ping whose reply is
never read, and half a line followed by the close of the client's sending side. Beside them,
well-behaved clients pause up to 100 ms between their connect and their send and must each get
their reply. Everything is bounded: the clients stop after the given seconds and every socket has
a time-out.

Run as a script, it starts psxcore_boot with its debug server, measures the pings' latency, the
well-behaved clients' answers, the frame rate and the resident memory without and with the
clients, optionally beside busy processes that keep the machine's cores loaded, and prints the
figures:

  hostile_clients.py --psxcore-boot P --bios B --disc D [--seconds 30] [--paced] [--busy 8]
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
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import dbg  # noqa: E402

KINDS = ("garbage", "half_line", "big_line", "idle", "trickle", "churn", "abandon", "half_close")
CLIENTS = 50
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
# The well-behaved clients: how many, the pauses they choose from between connect and send, the
# longest pause that still counts as well-behaved, and their gap between requests.
WELL_BEHAVED = 4
WELL_BEHAVED_PAUSES_S = (0.0, 0.002, 0.01, 0.05, 0.09)
WELL_BEHAVED_MAX_S = 0.1
WELL_BEHAVED_GAP_S = 0.05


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
        elif kind == "churn":
            return
        elif kind == "abandon":
            s.sendall(b'{"cmd":"ping","id":1}\n')
            return
        elif kind == "half_close":
            s.sendall(HALF_LINE)
            s.shutdown(socket.SHUT_WR)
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
        reply = dbg.read_reply(s)
    return time.monotonic() - start, reply


def pong(number):
    return b'{"id":%d,"ok":true,"pong":true,"io_thread":true}\n' % number


def hostile_clients(port, deadline):
    """The fifty clients, each on its own thread, until the deadline."""
    threads = []
    for i in range(CLIENTS):
        t = threading.Thread(target=hostile_client,
                             args=(KINDS[i % len(KINDS)], port, i, deadline), daemon=True)
        t.start()
        threads.append(t)
    for t in threads:
        t.join()


def well_behaved_client(port, seed, deadline, tally, lock):
    """Frame requests sent after a pause of up to 100 ms, until the deadline. A request whose
    pause this interpreter stretched past 100 ms is counted apart: it was not well-behaved."""
    rng = random.Random(seed)
    number = seed * 1000000
    while time.monotonic() < deadline:
        number += 1
        outcome = "answered"
        try:
            # From before the connect: the server's accept, where its deadline starts, is later.
            connecting = time.monotonic()
            with socket.create_connection(("127.0.0.1", port), timeout=PING_LIMIT_S) as s:
                time.sleep(rng.choice(WELL_BEHAVED_PAUSES_S))
                s.sendall(b'{"cmd":"frame","id":%d}\n' % number)
                late = time.monotonic() - connecting > WELL_BEHAVED_MAX_S
                reply = dbg.read_reply(s)
            if not reply.startswith(b'{"id":%d,"ok":true,"frame":' % number):
                outcome = "late" if late else "unanswered"
        except OSError:
            outcome = "failed"
        with lock:
            tally[outcome] = tally.get(outcome, 0) + 1
        time.sleep(WELL_BEHAVED_GAP_S)


def well_behaved_clients(port, deadline, out):
    """The well-behaved clients until the deadline; their tally goes to the pipe `out`."""
    tally, lock = {}, threading.Lock()
    threads = [threading.Thread(target=well_behaved_client,
                                args=(port, i + 1, deadline, tally, lock), daemon=True)
               for i in range(WELL_BEHAVED)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    out.send(tally)


def busy_process(deadline):
    while time.monotonic() < deadline:
        pass


def pings_behind_clients(port, seconds, clients=True, busy=0):
    """Pings every PING_GAP_S for `seconds` while the hostile and the well-behaved clients run (when
    `clients`, each group in a process of its own, so that the pings' times are the server's and
    not this interpreter's), beside `busy` processes that only spend processor time: a list of
    (latency, or None for no pong; reply) and the well-behaved clients' tally ("answered";
    "unanswered", the faults; "late", pauses past 100 ms; "failed", no connection)."""
    deadline = time.monotonic() + seconds
    others = [multiprocessing.Process(target=busy_process, args=(deadline,))
              for _ in range(busy)]
    tally_in, tally_out = multiprocessing.Pipe(duplex=False)
    if clients:
        others.append(multiprocessing.Process(target=hostile_clients, args=(port, deadline)))
        others.append(multiprocessing.Process(target=well_behaved_clients,
                                              args=(port, deadline, tally_out)))
    for p in others:
        p.start()
    results = []
    tally = {}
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
        if clients and tally_in.poll(SOCKET_LIMIT_S + PING_LIMIT_S):
            tally = tally_in.recv()
    finally:
        for p in others:
            p.join(SOCKET_LIMIT_S + 1)
            if p.is_alive():
                p.kill()
                p.join()
    return results, tally


def figures(results, tally=None):
    answered = sorted(r[0] for r in results if r[0] is not None)
    missing = len(results) - len(answered)
    behaved = ""
    if tally:
        behaved = (f"; well-behaved: {tally.get('answered', 0)} answered, "
                   f"{tally.get('unanswered', 0)} closed unanswered, "
                   f"{tally.get('late', 0)} held back past 100 ms, "
                   f"{tally.get('failed', 0)} without a connection")
    if not answered:
        return f"{len(results)} pings, none answered{behaved}"
    return (f"{len(results)} pings, {missing} unanswered, median {statistics.median(answered):.3f} s,"
            f" 90th {answered[int(len(answered) * 0.9)]:.3f} s, worst {answered[-1]:.3f} s"
            f"{behaved}")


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
                results, tally = pings_behind_clients(s.port, args.seconds, clients, args.busy)
                meter.join()
                where = f"behind {CLIENTS} clients" if clients else "alone"
                print(f"{where}, beside {args.busy} busy processes:", figures(results, tally))
                print(f"  {rate[0]:.1f} frames a second; resident {resident_kib(pid)} KiB")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--psxcore-boot", "--bios", "--disc"):
        parser.add_argument(name, required=True)
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--paced", action="store_true",
                        help="a host session in a window, paced at the video rate")
    parser.add_argument("--busy", type=int, default=0,
                        help="processes that keep this many cores busy meanwhile")
    measure(parser.parse_args())
    return 0


if __name__ == "__main__":
    sys.exit(main())
