// orvane-cli's command line: the link options, the subcommand and its arguments.
#pragma once

#include "core/work_mode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::cli {

struct LinkOptions {
    WorkMode Mode = WorkMode::ModbusTcp;
    std::string Host = "127.0.0.1";
    int Port = 502;
    std::string Device;
    int Baud = 9600;
    char Parity = 'N'; // N E O M S
    int DataBits = 8;
    int StopBits = 1;
    int Slave = 1;
    int TimeoutMs = 1000;
    int ReadIntervalMs = 100; // serial read interval timeout
};

enum class Command { None, Read, Write, Raw, Scan, Help, Version };
enum class OutputForm { Text, Csv, Json };

struct CliOptions {
    LinkOptions Link;
    Command Cmd = Command::None;
    // read
    int Area = 2; // 0 coils, 1 discrete inputs, 2 holding registers, 3 input registers
    int Start = 0;
    int Count = 0;
    std::vector<int> Formats; // display-format codes 1..21
    int Dot = 1;              // decimal places of the float formats
    int Repeat = 1;           // 0: until interrupted
    double IntervalSeconds = 1.0;
    OutputForm Output = OutputForm::Text;
    // write
    bool WriteCoils = false;
    std::vector<int> Values;
    bool Multiple = false;
    // raw
    std::string RawHex;
    // scan (cli_scan.h)
    int ScanFrom = 1;
    int ScanTo = 247;
    int ProbeTimeoutMs = 0; // 0: --timeout
    // --pcap: the capture file of the run (cli_capture.h); empty: none
    std::string PcapPath;
};

// Parses the arguments after the program name. False with `error` on a usage error.
bool ParseCliArgs(const std::vector<std::string>& args, CliOptions& options, std::string& error);

extern const char* const kCliUsage;

} // namespace orvane::cli
