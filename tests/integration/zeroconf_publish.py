"""Advertises one _corvane._tcp service with python3-zeroconf, an mDNS stack independent of
Avahi, on the loopback interface only.

Usage: zeroconf_publish.py NAME PORT
Prints "registered" once the name is announced; on SIGTERM it withdraws the name (goodbye
packets) and exits.
"""

import signal
import socket
import sys
import threading

from zeroconf import IPVersion, ServiceInfo, Zeroconf

SERVICE_TYPE = "_corvane._tcp.local."


def main() -> int:
    name, port = sys.argv[1], int(sys.argv[2])
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())

    zc = Zeroconf(interfaces=["127.0.0.1"], ip_version=IPVersion.V4Only)
    info = ServiceInfo(
        SERVICE_TYPE,
        f"{name}.{SERVICE_TYPE}",
        addresses=[socket.inet_aton("127.0.0.1")],
        port=port,
        server="corvane-zeroconf-peer.local.",
    )
    try:
        zc.register_service(info)
        print("registered", flush=True)
        stop.wait()
        zc.unregister_service(info)
    finally:
        zc.close()
    print("withdrawn", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
