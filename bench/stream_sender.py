"""Sends one-byte datagrams at a steady rate to the program's probe port, from the beacon's
network namespace, for the responsiveness benchmark: each arrival is an event the program must
dispatch. Logs each send time (time.time(), the clock strace -ttt uses). Bounded in count and time.

    python3 stream_sender.py --to 192.0.2.2 --port 3075 --rate 100 --seconds 12 --log FILE
"""

import argparse
import socket
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--to", required=True)
    parser.add_argument("--port", type=int, default=3075)
    parser.add_argument("--rate", type=float, default=100.0)
    parser.add_argument("--seconds", type=float, default=12.0)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    count = min(int(args.rate * args.seconds), 100000)
    period = 1.0 / args.rate
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setblocking(False)
    start = time.monotonic()
    with open(args.log, "w") as log:
        for i in range(count):
            pause = start + i * period - time.monotonic()
            if pause > 0:
                time.sleep(pause)
            try:
                sock.sendto(b"\x01", (args.to, args.port))
            except OSError:  # an ICMP error for an earlier datagram (port not bound yet)
                pass
            log.write("%.6f\n" % time.time())


if __name__ == "__main__":
    main()
