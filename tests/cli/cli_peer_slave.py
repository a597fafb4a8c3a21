#!/usr/bin/python3
"""A pymodbus slave with the protocol's whole address range, for orvane-cli's tests.

  cli_peer_slave.py --transport tcp|udp|serial --framer socket|rtu|ascii [--device DEV]
                    [--units 1] [--holding START=V,V,...] [--input START=V,...]
                    [--coils START=0,1,...] [--discrete START=...]

65536 coils, discrete inputs, holding and input registers, all 0 unless given; the same
data under each unit of --units (0 and 255 are ordinary units over TCP and UDP; on a serial
line unit 0 is the broadcast, carried out and not answered). Prints "READY <port|device>".
"""
import argparse
import asyncio
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.framer.ascii_framer import ModbusAsciiFramer
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.server.async_io import ModbusSerialServer, ModbusTcpServer, ModbusUdpServer

SIZE = 65536
FRAMERS = {"socket": ModbusSocketFramer, "rtu": ModbusRtuFramer, "ascii": ModbusAsciiFramer}


def block(spec):
    values = [0] * SIZE
    for item in spec or []:
        start, _, text = item.partition("=")
        for i, v in enumerate(text.split(",")):
            values[int(start, 0) + i] = int(v, 0) & 0xFFFF
    return ModbusSequentialDataBlock(0, values)


def end_with_parent():
    try:
        import ctypes
        import signal

        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except OSError:
        pass


async def main():
    end_with_parent()
    ap = argparse.ArgumentParser()
    ap.add_argument("--transport", choices=["tcp", "udp", "serial"], required=True)
    ap.add_argument("--framer", choices=list(FRAMERS), required=True)
    ap.add_argument("--device")
    ap.add_argument("--units", default="1")
    for area in ("coils", "discrete", "holding", "input"):
        ap.add_argument("--" + area, action="append")
    args = ap.parse_args()
    logging.basicConfig(level=logging.CRITICAL)
    slave = ModbusSlaveContext(co=block(args.coils), di=block(args.discrete),
                               hr=block(args.holding), ir=block(args.input), zero_mode=True)
    units = [int(u) for u in args.units.split(",")]
    context = ModbusServerContext(slaves={u: slave for u in units}, single=False)
    framer = FRAMERS[args.framer]
    if args.transport == "tcp":
        server = ModbusTcpServer(context, framer, address=("127.0.0.1", 0),
                                 ignore_missing_slaves=True)
        task = asyncio.create_task(server.serve_forever())
        await server.serving
        where = server.server.sockets[0].getsockname()[1]
    elif args.transport == "udp":
        server = ModbusUdpServer(context, framer, address=("127.0.0.1", 0),
                                 ignore_missing_slaves=True)
        task = asyncio.create_task(server.serve_forever())
        await server.serving
        where = server.protocol.get_extra_info("sockname")[1]
    else:
        server = ModbusSerialServer(context, framer, port=args.device, baudrate=19200,
                                    timeout=0.005, ignore_missing_slaves=True,
                                    broadcast_enable=True)
        await server.start()
        task = asyncio.create_task(server.serve_forever())
        where = args.device
    sys.stdout.write(f"READY {where}\n")
    sys.stdout.flush()
    await task


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
