#!/usr/bin/python3
"""Tag values read by pymodbus and decoded with Python's struct module, independently of
Orvane's own codecs, for the tag tests.

  tag_values.py --port P [--host 127.0.0.1] [--unit 1] TAG...

TAG is AREA:ADDRESS:TYPE:ORDER:SCALE:OFFSET with AREA coils|discrete|holding|input, TYPE
bool|u16|i16|u32|i32|f32|f64 and ORDER one of ABCD, CDAB, BADC, DCBA (the word order reversed
for CDAB and DCBA, the two bytes of every register swapped for BADC and DCBA). Prints one line
per TAG: raw * SCALE + OFFSET as Python's repr of the float, or "error TEXT".
"""
import argparse
import struct

from pymodbus.client import ModbusTcpClient

FORMATS = {"u16": ">H", "i16": ">h", "u32": ">I", "i32": ">i", "f32": ">f", "f64": ">d"}


def value(client, spec, unit):
    area, address, kind, order, scale, offset = spec.split(":")
    address = int(address)
    if kind == "bool":
        read = client.read_coils if area == "coils" else client.read_discrete_inputs
        resp = read(address, 1, slave=unit)
        if resp.isError():
            return f"error {resp}"
        return repr(float(int(resp.bits[0])))
    count = struct.calcsize(FORMATS[kind]) // 2
    read = client.read_holding_registers if area == "holding" else client.read_input_registers
    resp = read(address, count, slave=unit)
    if resp.isError():
        return f"error {resp}"
    regs = list(resp.registers)
    if order in ("CDAB", "DCBA"):
        regs.reverse()
    if order in ("BADC", "DCBA"):
        regs = [((r & 0xFF) << 8) | (r >> 8) for r in regs]
    raw = struct.unpack(FORMATS[kind], b"".join(struct.pack(">H", r) for r in regs))[0]
    return repr(raw * float(scale) + float(offset))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--unit", type=int, default=1)
    parser.add_argument("tags", nargs="+")
    args = parser.parse_args()
    client = ModbusTcpClient(args.host, port=args.port, timeout=3)
    if not client.connect():
        raise SystemExit("cannot connect")
    try:
        for spec in args.tags:
            print(value(client, spec, args.unit), flush=True)
    finally:
        client.close()


if __name__ == "__main__":
    main()
