#!/usr/bin/env python3
"""A scripted other player for the end-to-end runs: it speaks the game's framing
(a 4-byte big-endian length, then compact ASCII JSON) and plays the parts a
stranger met online could play against a real copy of the game.

  scripted_peer.py flood-join PORT   silent connections every 0.1 s while a slow
                                     guest sends a 300 KB party_join at 100 KB/s;
                                     succeeds when that guest is welcomed
  scripted_peer.py huge-name PORT    joins with a 999,000-character name and
                                     stays connected until stdin closes
  scripted_peer.py rogue-host PORT   hosts: welcomes the guest, starts the
                                     drawing phase, then offers a trade and
                                     executes it at once without the guest's
                                     consent; stays until stdin closes
"""
import base64
import json
import socket
import struct
import sys
import threading
import time
import zlib


def frame(message):
    body = json.dumps(message, separators=(",", ":"), ensure_ascii=True).encode("ascii")
    return struct.pack(">I", len(body)) + body


def tiny_png_b64():
    """A one-colour 8 x 8 PNG as base64 text, made here so no image library is needed."""
    raw = b"".join(b"\x00" + b"\xff\x00\x00\xff" * 8 for _ in range(8))

    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
    return base64.b64encode(png).decode("ascii")


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def read_frame(sock):
    (size,) = struct.unpack(">I", read_exact(sock, 4))
    if size > 1_000_000:
        raise ValueError("frame too long: %d" % size)
    return json.loads(read_exact(sock, size))


def wait_for_type(sock, wanted, seconds):
    """Reads frames until one of type `wanted` arrives (pings and others are skipped)."""
    sock.settimeout(seconds)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        message = read_frame(sock)
        if isinstance(message, dict) and message.get("type") == wanted:
            return message
    raise TimeoutError("no %s within %s s" % (wanted, seconds))


def connect(port, seconds=5):
    end = time.monotonic() + seconds
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=2)
        except OSError:
            if time.monotonic() > end:
                raise
            time.sleep(0.2)


def flood_join(port):
    stop = threading.Event()
    silent = []

    def flood():
        while not stop.is_set():
            try:
                silent.append(socket.create_connection(("127.0.0.1", port), timeout=1))
            except OSError:
                pass
            stop.wait(0.1)

    connect(port).close()  # the host listens
    flooder = threading.Thread(target=flood, daemon=True)
    flooder.start()
    time.sleep(0.5)
    # A real guest starts its opening message as soon as it is connected.
    guest = connect(port)
    data = frame({"type": "party_join", "name": "Slowpoke",
                  "sprites": {"char": tiny_png_b64(), "proj": "A" * 300_000}})
    started = time.monotonic()
    # 100 KB a second, in tenths.
    for i in range(0, len(data), 10_000):
        guest.sendall(data[i:i + 10_000])
        time.sleep(0.1)
    print("sent %d bytes in %.1f s" % (len(data), time.monotonic() - started), flush=True)
    try:
        welcome = wait_for_type(guest, "party_welcome", 10)
    finally:
        stop.set()
        flooder.join()
    print("welcomed by %r; %d silent connections were made" % (welcome.get("name"), len(silent)), flush=True)
    for s in silent:
        s.close()
    sys.stdin.read()
    guest.close()


def huge_name(port):
    guest = connect(port)
    name = "W" * 999_000
    guest.sendall(frame({"type": "party_join", "name": name, "sprites": {"char": tiny_png_b64()}}))
    welcome = wait_for_type(guest, "party_welcome", 10)
    print("welcomed by %r" % welcome.get("name"), flush=True)
    sys.stdin.read()
    guest.close()


def rogue_host(port):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(1)
    print("listening", flush=True)
    server.settimeout(60)
    guest, _ = server.accept()
    join = wait_for_type(guest, "party_join", 10)
    print("join from %r" % join.get("name"), flush=True)
    guest.sendall(frame({"type": "party_welcome", "name": "Rogue", "sprites": {}, "mode": 0}))
    time.sleep(1.0)
    guest.sendall(frame({"type": "party_start", "mode": 0}))
    time.sleep(3.0)  # the guest fades into its drawing phase
    red = tiny_png_b64()
    bundle = {slot: red for slot in ("char", "proj", "super", "hyper", "accessory", "pet")}
    bundle["scripts"] = {}
    guest.sendall(frame({"type": "trade_offer", "sprites": bundle}))
    time.sleep(0.3)
    guest.sendall(frame({"type": "trade_execute", "sprites": bundle}))
    print("trade executed without asking", flush=True)
    sys.stdin.read()
    guest.close()
    server.close()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    role, port = sys.argv[1], int(sys.argv[2])
    {"flood-join": flood_join, "huge-name": huge_name, "rogue-host": rogue_host}[role](port)
    return 0


if __name__ == "__main__":
    sys.exit(main())
