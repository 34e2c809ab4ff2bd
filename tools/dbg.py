#!/usr/bin/env python3
"""A client of the local debug server.

    python3 tools/dbg.py [--port P] [--timeout S] LINE

connects to 127.0.0.1:P (default 4370), sends LINE and a line feed, reads until the server closes
the connection and writes the reply bytes unchanged to standard output. Exit status 0, or 1 when it
cannot connect. End-to-end tests use `request` rather than a client of their own.
"""

import argparse
import socket
import sys

DEFAULT_PORT = 4370
DEFAULT_TIMEOUT = 60.0


def read_reply(conn):
    """Every byte the server sends on the connection until it closes it."""
    reply = bytearray()
    while True:
        chunk = conn.recv(65536)
        if not chunk:
            return bytes(reply)
        reply += chunk


def request(line, port=DEFAULT_PORT, timeout=DEFAULT_TIMEOUT, newline=True):
    """Sends one request line and returns every byte of the reply (until the server closes).
    Raises OSError when the server cannot be reached."""
    data = line.encode() if isinstance(line, str) else line
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as conn:
        conn.sendall(data + (b"\n" if newline else b""))
        if newline:
            conn.shutdown(socket.SHUT_WR)
        return read_reply(conn)


def main(argv):
    parser = argparse.ArgumentParser(description="Send one request line to the debug server.")
    parser.add_argument("--port", type=int, default=DEFAULT_PORT)
    parser.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT)
    parser.add_argument("line")
    args = parser.parse_args(argv)
    try:
        reply = request(args.line, args.port, args.timeout)
    except OSError as error:
        print(f"dbg: cannot reach 127.0.0.1:{args.port}: {error}", file=sys.stderr)
        return 1
    sys.stdout.buffer.write(reply)
    sys.stdout.buffer.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
