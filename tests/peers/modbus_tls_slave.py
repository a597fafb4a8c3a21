#!/usr/bin/python3
"""An independent Modbus/TCP Security slave for the TLS tests, served by pymodbus.

  modbus_tls_slave.py --cert FILE --key FILE [--ca FILE] [--host 127.0.0.1] [--port 0]
                      [--unit 1] [--tls 1.2|1.3] [--no-tickets]

Modbus over TLS with the MBAP frames of Modbus TCP (pymodbus's socket framer; its TLS
classes would default to a framer without the MBAP header). With --ca a client must present
a certificate that chains to it. --tls pins the protocol version (default: 1.2 or 1.3);
--no-tickets turns session tickets off (TLS 1.2 then resumes by session id).
Data areas as modbus_slave.py serves them (holding registers 1000 + address, ...). Once
serving, prints "READY <port>" on a line of its own.
"""
import argparse
import asyncio
import logging
import ssl

from modbus_slave import end_with_parent, make_context, ready
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.server.async_io import ModbusTlsServer

VERSIONS = {"1.2": ssl.TLSVersion.TLSv1_2, "1.3": ssl.TLSVersion.TLSv1_3}


def server_context(args):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    if args.tls:
        ctx.minimum_version = ctx.maximum_version = VERSIONS[args.tls]
    ctx.load_cert_chain(certfile=args.cert, keyfile=args.key)
    if args.ca:
        ctx.load_verify_locations(cafile=args.ca)
        ctx.verify_mode = ssl.CERT_REQUIRED
    if args.no_tickets:
        ctx.options |= ssl.OP_NO_TICKET
        ctx.num_tickets = 0
    return ctx


async def main():
    end_with_parent()
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--ca")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--unit", type=int, default=1)
    ap.add_argument("--tls", choices=list(VERSIONS))
    ap.add_argument("--no-tickets", action="store_true")
    args = ap.parse_args()
    logging.basicConfig(level=logging.CRITICAL)

    server = ModbusTlsServer(
        make_context(args.unit),
        ModbusSocketFramer,
        address=(args.host, args.port),
        sslctx=server_context(args),
        allow_reuse_address=True,
        ignore_missing_slaves=True,
    )
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    ready(server.server.sockets[0].getsockname()[1])
    await task


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
