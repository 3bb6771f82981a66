#!/usr/bin/python3
"""udp_flood: sends a counted, paced stream of UDP datagrams, for the network-abuse tests.

Sends COUNT datagrams of SIZE bytes (0 allowed; up to 65 507) to a numeric IPv4 address and port,
spread evenly over SECONDS in bursts every BURST_MS, round-robin from SOCKETS sockets of their own
(so from as many source ports), bound to FROM (a numeric address; default any). Nothing is ever
resolved. Prints one JSON line: how many datagrams went out whole, how many sends failed, the
source ports used and the time taken. Stops after COUNT sends or MAX_SECONDS, whichever is first.

usage: udp_flood.py --to 192.0.2.2 --port 3075 --count 10000 --seconds 4 [--size 16]
                    [--sockets 8] [--from 192.0.2.1] [--burst-ms 10] [--max-seconds 60]
"""

import argparse
import errno
import json
import socket
import sys
import time

MAX_UDP_PAYLOAD = 65507


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--to", required=True)
    parser.add_argument("--port", type=int, default=3075)
    parser.add_argument("--count", type=int, required=True)
    parser.add_argument("--seconds", type=float, default=0.0)
    parser.add_argument("--size", type=int, default=16)
    parser.add_argument("--sockets", type=int, default=1)
    parser.add_argument("--from", dest="source", default="0.0.0.0")
    parser.add_argument("--burst-ms", type=float, default=10.0)
    parser.add_argument("--max-seconds", type=float, default=60.0)
    args = parser.parse_args()
    for address in (args.to, args.source):
        socket.inet_aton(address)  # numeric only: raises on a name
    if not 0 <= args.size <= MAX_UDP_PAYLOAD or not 1 <= args.sockets <= 64 or args.count < 0:
        parser.error("size 0..65507, sockets 1..64, count >= 0")

    sockets = []
    for _ in range(args.sockets):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
        s.bind((args.source, 0))
        sockets.append(s)
    payload = bytes((0x51 + i) & 0xFF for i in range(args.size))
    target = (args.to, args.port)

    bursts = max(1, int(args.seconds * 1000 / args.burst_ms)) if args.seconds > 0 else 1
    start = time.monotonic()
    deadline = start + args.max_seconds
    sent = failed = 0
    for burst in range(bursts):
        due = start + burst * args.burst_ms / 1000
        pause = due - time.monotonic()
        if pause > 0:
            time.sleep(pause)
        if time.monotonic() > deadline:
            break
        # This burst's share, so that the total is exactly COUNT.
        upto = args.count * (burst + 1) // bursts
        while sent + failed < upto:
            s = sockets[(sent + failed) % len(sockets)]
            try:
                if s.sendto(payload, target) == len(payload):
                    sent += 1
                else:
                    failed += 1
            except OSError as error:
                if error.errno in (errno.ENOBUFS, errno.EAGAIN) and time.monotonic() < deadline:
                    time.sleep(0.001)  # the local queue is full: try the same datagram again
                    continue
                failed += 1
    report = {
        "sent": sent,
        "failed": failed,
        "size": args.size,
        "from": args.source,
        "ports": sorted(s.getsockname()[1] for s in sockets),
        "seconds": round(time.monotonic() - start, 3),
    }
    for s in sockets:
        s.close()
    print(json.dumps(report), flush=True)
    return 0 if failed == 0 and sent == args.count else 1


if __name__ == "__main__":
    sys.exit(main())
