#!/usr/bin/python3
"""An independent Modbus master for the end-to-end tests, served by pymodbus's clients.

  modbus_client.py --transport tcp|udp|serial --framer socket|rtu|ascii
                   (--host H --port P | --device DEV) [--unit 1] [--timeout 1] OP...

Runs each OP in turn and prints one line per OP:
  ok V V ...        the values read (bits as 0 and 1), or nothing after a write
  exception N       an exception reply with code N
  none              no usable answer (timeout, bad check, broken frame)
OPs (addresses counted from 0):
  read:AREA:START:COUNT          AREA coils|discrete|holding|input
  wc:ADDR:0|1  wr:ADDR:V         05H, 06H
  wcs:ADDR:V,V,...  wrs:ADDR:V,V,...   0FH, 10H
  echo:HEX                       08H sub-function 0000H (whole words), prints the echo as hex
  mask:ADDR:AND:OR               16H
  rw:RSTART:RCOUNT:WSTART:V,V    17H
  devid:CODE:OBJECT              2BH/0EH, prints OBJECT=TEXT pairs
  exstatus                       07H read exception status
  serverid                       11H report server ID, prints the ID bytes in hex and on|off
"""
import argparse
import logging

from pymodbus.client import ModbusSerialClient, ModbusTcpClient, ModbusUdpClient
from pymodbus.framer.ascii_framer import ModbusAsciiFramer
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.mei_message import ReadDeviceInformationRequest
from pymodbus.other_message import ReportSlaveIdRequest
from pymodbus.pdu import ExceptionResponse

FRAMERS = {"socket": ModbusSocketFramer, "rtu": ModbusRtuFramer, "ascii": ModbusAsciiFramer}


def result(resp, values=None):
    if isinstance(resp, ExceptionResponse):
        return f"exception {resp.exception_code}"
    if resp is None or resp.isError():
        return "none"
    return "ok" + ("" if values is None else " " + " ".join(str(v) for v in values(resp)))


def run(client, op, unit):
    parts = op.split(":")
    kind = parts[0]
    try:
        if kind == "read":
            area, start, count = parts[1], int(parts[2]), int(parts[3])
            fn = {"coils": client.read_coils, "discrete": client.read_discrete_inputs,
                  "holding": client.read_holding_registers,
                  "input": client.read_input_registers}[area]
            resp = fn(start, count, slave=unit)
            if area in ("coils", "discrete"):
                return result(resp, lambda r: [int(b) for b in r.bits[:count]])
            return result(resp, lambda r: r.registers)
        if kind == "wc":
            return result(client.write_coil(int(parts[1]), parts[2] == "1", slave=unit))
        if kind == "wr":
            return result(client.write_register(int(parts[1]), int(parts[2]), slave=unit))
        if kind == "wcs":
            vals = [v == "1" for v in parts[2].split(",")]
            return result(client.write_coils(int(parts[1]), vals, slave=unit))
        if kind == "wrs":
            vals = [int(v) for v in parts[2].split(",")]
            return result(client.write_registers(int(parts[1]), vals, slave=unit))
        if kind == "exstatus":
            return result(client.read_exception_status(slave=unit), lambda r: [r.status])
        if kind == "echo":
            data = bytes.fromhex(parts[1])
            words = [data[i] * 256 + data[i + 1] for i in range(0, len(data), 2)]
            resp = client.diag_query_data(words, slave=unit)
            return result(resp, lambda r: ["".join(f"{w:04X}" for w in r.message)])
        if kind == "mask":
            resp = client.mask_write_register(int(parts[1]), int(parts[2]), int(parts[3]),
                                              unit=unit)
            return result(resp)
        if kind == "rw":
            vals = [int(v) for v in parts[4].split(",")]
            resp = client.readwrite_registers(read_address=int(parts[1]),
                                              read_count=int(parts[2]),
                                              write_address=int(parts[3]), write_registers=vals,
                                              unit=unit)
            return result(resp, lambda r: r.registers)
        if kind == "serverid":
            resp = client.execute(ReportSlaveIdRequest(unit=unit))
            return result(resp, lambda r: [r.identifier.hex().upper(),
                                           "on" if r.status else "off"])
        if kind == "devid":
            resp = client.execute(ReadDeviceInformationRequest(int(parts[1]), int(parts[2]),
                                                               unit=unit))
            return result(resp, lambda r: [f"{k}={v.decode()}"
                                           for k, v in sorted(r.information.items())])
    except Exception:  # noqa: BLE001 - any failure of the exchange is "no usable answer"
        return "none"
    return "none"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--transport", choices=["tcp", "udp", "serial"], required=True)
    ap.add_argument("--framer", choices=list(FRAMERS), required=True)
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=502)
    ap.add_argument("--device")
    ap.add_argument("--unit", type=int, default=1)
    ap.add_argument("--timeout", type=int, default=1)
    ap.add_argument("ops", nargs="+")
    args = ap.parse_args()
    logging.basicConfig(level=logging.CRITICAL)
    common = dict(framer=FRAMERS[args.framer], timeout=args.timeout, retries=0,
                  retry_on_empty=False)
    if args.transport == "tcp":
        client = ModbusTcpClient(args.host, port=args.port, **common)
    elif args.transport == "udp":
        client = ModbusUdpClient(args.host, port=args.port, **common)
    else:
        client = ModbusSerialClient(port=args.device, baudrate=115200, **common)
    client.connect()
    for op in args.ops:
        print(run(client, op, args.unit), flush=True)
    client.close()


if __name__ == "__main__":
    main()
