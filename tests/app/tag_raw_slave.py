#!/usr/bin/python3
"""A pymodbus slave (Modbus TCP on loopback, unit 1) that serves the raw values it is given,
for the tag tests: an independent slave beside orvane-slave --tags.

  tag_raw_slave.py [--holding V,V,...] [--input V,V,...] [--coils A=V,...] [--discrete A=V,...]

Registers from address 0 on, in the order given (decimal or 0x hex); bits by address. Every
area has 100 addresses, zero where nothing is given. Once serving it prints
"127.0.0.1:PORT" on a line of its own.
"""
import argparse
import asyncio
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.server.async_io import ModbusTcpServer

SIZE = 100


def words(text):
    values = [int(v, 0) for v in text.split(",")] if text else []
    return values + [0] * (SIZE - len(values))


def bits(text):
    values = [0] * SIZE
    for pair in text.split(",") if text else []:
        address, value = pair.split("=")
        values[int(address, 0)] = int(value, 0)
    return values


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
    ap.add_argument("--holding", default="")
    ap.add_argument("--input", default="")
    ap.add_argument("--coils", default="")
    ap.add_argument("--discrete", default="")
    args = ap.parse_args()
    logging.basicConfig(level=logging.CRITICAL)
    slave = ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, bits(args.coils)),
        di=ModbusSequentialDataBlock(0, bits(args.discrete)),
        hr=ModbusSequentialDataBlock(0, words(args.holding)),
        ir=ModbusSequentialDataBlock(0, words(args.input)),
        zero_mode=True,
    )
    context = ModbusServerContext(slaves={1: slave}, single=False)
    server = ModbusTcpServer(context, ModbusSocketFramer, address=("127.0.0.1", 0),
                             ignore_missing_slaves=True)
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    sys.stdout.write(f"127.0.0.1:{server.server.sockets[0].getsockname()[1]}\n")
    sys.stdout.flush()
    await task


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
