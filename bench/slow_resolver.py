"""A DNS server that answers slowly, for the first-probe benchmark: run inside the program's
network namespace on 127.0.0.1:53 (resolv.conf points there, the hosts file leaves the QoS names
out). An A query for one of the given names is answered with ADDRESS after DELAY ms; any other
query gets an immediate "no such name". Standard library only; stops by itself after a bounded
time. Logs one line per query: receive and answer times (time.monotonic, s), type and name.

    python3 slow_resolver.py --delay-ms 200 --address 192.0.2.1 --log FILE --ready FILE NAME...
"""

import argparse
import os
import socket
import struct
import time


def parse_question(packet):
    """(id, flags, name, qtype, end of the question) of a query, or None."""
    if len(packet) < 12:
        return None
    ident, flags, qdcount = struct.unpack("!HHH", packet[:6])
    if qdcount != 1:
        return None
    labels, at = [], 12
    for _ in range(128):
        if at >= len(packet):
            return None
        length = packet[at]
        at += 1
        if length == 0:
            break
        if length & 0xC0:
            return None
        labels.append(packet[at:at + length].decode("ascii", "replace"))
        at += length
    if at + 4 > len(packet):
        return None
    qtype, _ = struct.unpack("!HH", packet[at:at + 4])
    return ident, flags, ".".join(labels).lower(), qtype, at + 4


def answer(packet, question, address):
    ident, flags, _, _, end = question
    recursion = flags & 0x0100
    header_flags = 0x8000 | recursion | 0x0080  # a response, recursion desired/available
    if address is None:
        return struct.pack("!HHHHHH", ident, header_flags | 3, 1, 0, 0, 0) + packet[12:end]
    record = struct.pack("!HHHIH", 0xC00C, 1, 1, 0, 4) + socket.inet_aton(address)
    return struct.pack("!HHHHHH", ident, header_flags, 1, 1, 0, 0) + packet[12:end] + record


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--delay-ms", type=int, default=200)
    parser.add_argument("--address", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    parser.add_argument("--max-seconds", type=int, default=300)
    parser.add_argument("names", nargs="+")
    args = parser.parse_args()
    names = {n.lower().rstrip(".") for n in args.names}

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 53))
    with open(args.ready + ".tmp", "w") as f:
        f.write("pid %d\n" % os.getpid())
    os.rename(args.ready + ".tmp", args.ready)
    deadline = time.monotonic() + args.max_seconds
    with open(args.log, "w") as log:
        for _ in range(100000):
            left = deadline - time.monotonic()
            if left <= 0:
                break
            sock.settimeout(min(left, 1.0))
            try:
                packet, sender = sock.recvfrom(4096)
            except socket.timeout:
                continue
            received = time.monotonic()
            question = parse_question(packet)
            if question is None:
                continue
            _, _, name, qtype, _ = question
            known = name in names
            if known:
                time.sleep(args.delay_ms / 1000.0)
            reply = answer(packet, question, args.address if known and qtype == 1 else None)
            if known and qtype != 1:  # a known name without an IPv4 question: no records
                reply = reply[:2] + struct.pack("!H", 0x8180) + reply[4:]
            sock.sendto(reply, sender)
            log.write("%.6f %.6f %d %s\n" % (received, time.monotonic(), qtype, name))
            log.flush()


if __name__ == "__main__":
    main()
