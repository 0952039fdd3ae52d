#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that holds every byte for a while in each
direction, as a long internet path does (no loss, no reordering).

  delay_proxy.py LISTEN_PORT TARGET_PORT DELAY_MS

Prints "listening" once it accepts connections, then one line per connection
it forwards and per connection that ends. Each connection is passed on to
127.0.0.1:TARGET_PORT; it runs until killed.
"""
import collections
import socket
import sys
import threading
import time


def pump(src, dst, delay, done):
    """Reads from src and writes each chunk to dst `delay` seconds later."""
    held = collections.deque()
    cond = threading.Condition()
    state = {"closed": False}

    def reader():
        while True:
            try:
                data = src.recv(65536)
            except OSError:
                data = b""
            with cond:
                if not data:
                    state["closed"] = True
                    cond.notify()
                    return
                held.append((time.monotonic() + delay, data))
                cond.notify()

    def writer():
        while True:
            with cond:
                while not held and not state["closed"]:
                    cond.wait()
                if not held:
                    break
                due, data = held[0]
                now = time.monotonic()
                if now < due:
                    cond.wait(due - now)
                    continue
                held.popleft()
            try:
                dst.sendall(data)
            except OSError:
                break
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        done.release()

    threading.Thread(target=reader, daemon=True).start()
    threading.Thread(target=writer, daemon=True).start()


def serve_one(inbound, target_port, delay, number):
    try:
        outbound = socket.create_connection(("127.0.0.1", target_port), timeout=5)
    except OSError as e:
        print(f"connection {number}: the target refused ({e})", flush=True)
        inbound.close()
        return
    outbound.settimeout(None)
    for s in (inbound, outbound):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    print(f"connection {number}: forwarded", flush=True)
    done = threading.Semaphore(0)
    pump(inbound, outbound, delay, done)
    pump(outbound, inbound, delay, done)
    done.acquire()
    done.acquire()
    inbound.close()
    outbound.close()
    print(f"connection {number}: ended", flush=True)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    listen_port, target_port, delay_ms = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", listen_port))
    server.listen(8)
    print("listening", flush=True)
    number = 0
    while True:
        inbound, _ = server.accept()
        number += 1
        threading.Thread(target=serve_one, args=(inbound, target_port, delay_ms / 1000.0, number),
                         daemon=True).start()


if __name__ == "__main__":
    main()
