// Pieces shared by the orvane-slave and orvane-cli end-to-end tests: the eight work modes with
// the options that start orvane-slave in each and the pymodbus client that reaches it.
#pragma once

#include "program_process.h"
#include "transport/slave_process.h" // PeersDir()

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#ifndef ORVANE_SLAVE_PROGRAM
#error "ORVANE_SLAVE_PROGRAM names the orvane-slave executable"
#endif

namespace orvane::test {

struct SlaveModeCase {
    const char* name;
    const char* mode;      // orvane-slave --mode
    const char* transport; // pymodbus client: tcp, udp, serial
    const char* framer;    // socket, rtu, ascii
};

inline const SlaveModeCase kSlaveModes[] = {
    {"ModbusTcp", "tcp", "tcp", "socket"},         {"ModbusUdp", "udp", "udp", "socket"},
    {"ModbusRtu", "rtu", "serial", "rtu"},         {"ModbusAscii", "ascii", "serial", "ascii"},
    {"RtuOverTcp", "rtu-tcp", "tcp", "rtu"},       {"RtuOverUdp", "rtu-udp", "udp", "rtu"},
    {"AsciiOverTcp", "ascii-tcp", "tcp", "ascii"}, {"AsciiOverUdp", "ascii-udp", "udp", "ascii"},
};

inline void PrintTo(const SlaveModeCase& c, std::ostream* os) {
    *os << c.name;
}

inline bool IsSerial(const SlaveModeCase& c) {
    return std::string(c.transport) == "serial";
}

// orvane-slave in the mode of `c` (a pty for the serial modes, a free loopback port else).
inline std::unique_ptr<ServerProcess> StartOurSlave(const SlaveModeCase& c,
                                                    const std::vector<std::string>& extra) {
    std::vector<std::string> args{ORVANE_SLAVE_PROGRAM, "--mode", c.mode, "--parent-death"};
    if (IsSerial(c)) {
        args.push_back("--pty");
    } else {
        args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<ServerProcess>(args);
}

// Runs the pymodbus client against `slave`; one output line per op.
inline std::vector<std::string> PymodbusOps(const SlaveModeCase& c, const ServerProcess& slave,
                                            const std::vector<std::string>& ops, int unit = 1,
                                            int timeoutSeconds = 3) {
    std::vector<std::string> args{"/usr/bin/python3", PeersDir() + "/modbus_client.py",
                                  "--transport",      c.transport,
                                  "--framer",         c.framer,
                                  "--unit",           std::to_string(unit),
                                  "--timeout",        std::to_string(timeoutSeconds)};
    if (IsSerial(c)) {
        args.insert(args.end(), {"--device", slave.Where()});
    } else {
        args.insert(args.end(), {"--port", std::to_string(slave.Port())});
    }
    args.insert(args.end(), ops.begin(), ops.end());
    const ProgramResult r = RunProgram(args);
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < r.Out.size()) {
        const std::size_t eol = r.Out.find('\n', at);
        lines.push_back(r.Out.substr(at, eol - at));
        at = eol == std::string::npos ? r.Out.size() : eol + 1;
    }
    if (r.Status != 0) {
        lines.push_back("client failed: " + r.Err);
    }
    return lines;
}

} // namespace orvane::test
