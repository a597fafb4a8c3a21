#!/usr/bin/python3
"""An independent Modbus slave for the end-to-end tests, served by pymodbus.

  modbus_slave.py --transport tcp|udp|serial --framer socket|rtu|ascii
                  [--host 127.0.0.1] [--port 0] [--device /dev/pts/N] [--baud 9600] [--unit 1]
                  [--counter] [--units 1,17,247] [--gateway]

TCP and UDP listen on loopback; port 0 picks a free port. Once serving, the slave prints
"READY <port>" (or "READY <device>") on a line of its own and flushes stdout.

Data areas, addresses counted from 0, 200 of each:
  coils             on where address % 3 == 0
  discrete inputs   on where address % 2 == 0
  holding registers 1000 + address
  input registers   2000 + address
Requests beyond address 199 get exception 2. Requests for another unit get no answer, or,
with --gateway, exception 0BH (gateway target device failed to respond; unit 0 is then
served as well).
--units serves the same data under each unit of the list (instead of --unit).

With --counter, the k-th read of an area (k = 0, 1, 2, ...) serves changed values:
  coils             on where (address + k) % 3 == 0
  discrete inputs   on where (address + k) % 2 == 0
  holding registers 1000 + address + 10 k (modulo 65536)
  input registers   2000 + address + 10 k (modulo 65536)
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

SIZE = 200
FRAMERS = {"socket": ModbusSocketFramer, "rtu": ModbusRtuFramer, "ascii": ModbusAsciiFramer}


class CounterBlock(ModbusSequentialDataBlock):
    """A block whose values move on with every read of it."""

    def __init__(self, value_of):
        super().__init__(0, [value_of(a, 0) for a in range(SIZE)])
        self.value_of = value_of
        self.reads = 0

    def getValues(self, address, count=1):
        k = self.reads
        self.reads += 1
        return [self.value_of(a, k) for a in range(address, address + count)]


def make_context(unit, counter=False, units=None):
    if units:
        slaves = {u: make_context(u, counter)[u] for u in units}
        return ModbusServerContext(slaves=slaves, single=False)
    if counter:
        slave = ModbusSlaveContext(
            co=CounterBlock(lambda a, k: (a + k) % 3 == 0),
            di=CounterBlock(lambda a, k: (a + k) % 2 == 0),
            hr=CounterBlock(lambda a, k: (1000 + a + 10 * k) % 65536),
            ir=CounterBlock(lambda a, k: (2000 + a + 10 * k) % 65536),
            zero_mode=True,
        )
        return ModbusServerContext(slaves={unit: slave}, single=False)
    slave = ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, [a % 3 == 0 for a in range(SIZE)]),
        di=ModbusSequentialDataBlock(0, [a % 2 == 0 for a in range(SIZE)]),
        hr=ModbusSequentialDataBlock(0, [1000 + a for a in range(SIZE)]),
        ir=ModbusSequentialDataBlock(0, [2000 + a for a in range(SIZE)]),
        zero_mode=True,
    )
    return ModbusServerContext(slaves={unit: slave}, single=False)


def ready(what):
    sys.stdout.write(f"READY {what}\n")
    sys.stdout.flush()


def end_with_parent():
    # A test that dies without stopping its slave must not leave the slave running.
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
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--device")
    ap.add_argument("--baud", type=int, default=9600)
    ap.add_argument("--unit", type=int, default=1)
    ap.add_argument("--counter", action="store_true")
    ap.add_argument("--units")
    ap.add_argument("--gateway", action="store_true")
    args = ap.parse_args()
    logging.basicConfig(level=logging.CRITICAL)

    units = [int(u) for u in args.units.split(",")] if args.units else None
    context = make_context(args.unit, args.counter, units)
    if args.gateway:
        # pymodbus's framer passes a unit it does not serve on to the datastore (which then
        # answers 0BH) only when unit 0 is among those served.
        context[0] = make_context(0, args.counter)[0]
    framer = FRAMERS[args.framer]
    common = dict(ignore_missing_slaves=not args.gateway)
    if args.transport == "tcp":
        server = ModbusTcpServer(context, framer, address=(args.host, args.port), **common)
        task = asyncio.create_task(server.serve_forever())
        await server.serving
        ready(server.server.sockets[0].getsockname()[1])
    elif args.transport == "udp":
        server = ModbusUdpServer(context, framer, address=(args.host, args.port), **common)
        task = asyncio.create_task(server.serve_forever())
        await server.serving
        ready(server.protocol.get_extra_info("sockname")[1])
    else:
        server = ModbusSerialServer(context, framer, port=args.device, baudrate=args.baud,
                                    timeout=0.005, **common)
        await server.start()
        task = asyncio.create_task(server.serve_forever())
        ready(args.device)
    await task


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
