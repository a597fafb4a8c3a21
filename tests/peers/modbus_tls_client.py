#!/usr/bin/python3
"""An independent Modbus/TCP Security master for the TLS tests, served by pymodbus's TLS client.

  modbus_tls_client.py --port P [--host 127.0.0.1] [--ca FILE] [--cert FILE --key FILE]
                       [--server-name NAME] [--tls 1.2|1.3] [--unit 1] [--timeout 1]
                       (OP... | --stdin)

Connects (MBAP frames: pymodbus's socket framer, not its TLS framer without the header) and
prints "connected" or "connect failed: TEXT" on the first line. Then runs each OP as
modbus_client.py does (read:holding:0:10 ...) and prints one line per OP. With --stdin, OPs
come one per line on stdin and each answer line ends with " us=N cpu=M", the microseconds
the pymodbus call took and the CPU time the process spent on it (for the benchmarks).

Without --ca the server's certificate is not checked (pymodbus's default).
"""
import argparse
import logging
import select
import ssl
import sys
import time

from modbus_client import run
from pymodbus.client import ModbusTlsClient
from pymodbus.exceptions import ConnectionException
from pymodbus.framer.socket_framer import ModbusSocketFramer

VERSIONS = {"1.2": ssl.TLSVersion.TLSv1_2, "1.3": ssl.TLSVersion.TLSv1_3}


class TlsClient(ModbusTlsClient):
    """pymodbus's synchronous TLS client, reading as a TLS socket must be read.

    pymodbus polls a non-blocking socket with select() and takes an empty read for a close.
    Over TLS a record may bring no data (the TLS 1.3 session tickets that follow the
    handshake: recv then raises SSLWantReadError), and decrypted data may wait inside the TLS
    layer while the socket reads as idle (pending()).
    """

    def recv(self, size):
        if not self.socket:
            raise ConnectionException(str(self))
        self.socket.setblocking(0)
        want = size or 4096
        end = time.time() + self.params.timeout
        data = b""
        while len(data) < want:
            if not self.socket.pending():
                left = end - time.time()
                if left <= 0 or not select.select([self.socket], [], [], left)[0]:
                    break
            try:
                chunk = self.socket.recv(want - len(data))
            except ssl.SSLWantReadError:
                continue
            if chunk == b"":
                self.close()
                break
            data += chunk
            if not size:
                break
        return data


def client_context(args):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    if args.tls:
        ctx.minimum_version = ctx.maximum_version = VERSIONS[args.tls]
    if args.ca:
        ctx.load_verify_locations(cafile=args.ca)
        ctx.check_hostname = args.server_name is not None
    else:
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
    if args.cert:
        ctx.load_cert_chain(certfile=args.cert, keyfile=args.key)
    return ctx


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--ca")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--server-name")
    ap.add_argument("--tls", choices=list(VERSIONS))
    ap.add_argument("--unit", type=int, default=1)
    ap.add_argument("--timeout", type=float, default=1)
    ap.add_argument("--stdin", action="store_true")
    ap.add_argument("ops", nargs="*")
    args = ap.parse_args()
    logging.basicConfig(level=logging.CRITICAL)

    client = TlsClient(args.host, port=args.port, framer=ModbusSocketFramer,
                       sslctx=client_context(args), timeout=args.timeout, retries=0,
                       retry_on_empty=False)
    try:
        sock = client.sslctx.wrap_socket(
            __import__("socket").create_connection((args.host, args.port), args.timeout),
            server_hostname=args.server_name or args.host)
        # A TLS 1.3 server judges the client certificate after the handshake: a refusal
        # shows on the first read, so give it its moment here.
        sock.setblocking(0)
        if select.select([sock], [], [], 0.3)[0]:
            try:
                if sock.recv(1) == b"":
                    raise ConnectionError("the server closed the connection")
            except ssl.SSLWantReadError:
                pass
        client.socket = sock
    except (OSError, ssl.SSLError, ConnectionError) as e:
        print(f"connect failed: {e}", flush=True)
        return
    print("connected", flush=True)
    ops = (line.strip() for line in sys.stdin) if args.stdin else iter(args.ops)
    for op in ops:
        if not op:
            continue
        start, cpu = time.perf_counter(), time.process_time()
        answer = run(client, op, args.unit)
        took = int((time.perf_counter() - start) * 1e6)
        cpu = int((time.process_time() - cpu) * 1e6)
        print(f"{answer} us={took} cpu={cpu}" if args.stdin else answer, flush=True)
    client.close()


if __name__ == "__main__":
    main()
