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
    // The Modbus serial line's defaults: 19200 baud, even parity, 8 data bits, 1 stop bit.
    int Baud = 19200;
    char Parity = 'E'; // N E O M S
    int DataBits = 8;
    int StopBits = 1;
    int Slave = 1; // 0-255; 0 on an RTU or ASCII line is the broadcast (writes only)
    int TimeoutMs = 1000;
    int ReadIntervalMs = 100; // serial read interval timeout
    // Modbus/TCP Security (--tls, Modbus TCP mode): files and the name to verify; empty: the
    // system's trust store, no client certificate, the host.
    bool Tls = false;
    std::string TlsCa, TlsCert, TlsKey, TlsServerName;
};

enum class Command { None, Read, Write, Raw, Scan, ReadTags, WriteTag, Help, Version };
enum class OutputForm { Text, Csv, Json };

struct CliOptions {
    LinkOptions Link;
    Command Cmd = Command::None;
    // read
    // 0 coils, 1 discrete inputs, 2 holding registers, 3 input registers (the grid's order;
    // on the command line they are named, or given by function code 1-4)
    int Area = 2;
    int Start = 0;
    int Count = 0;
    std::vector<int> Formats; // display-format codes 1..21
    int Dot = 1;              // decimal places of the float formats
    int Repeat = 1;           // 0: until interrupted
    double IntervalSeconds = 1.0;
    OutputForm Output = OutputForm::Text;
    bool Reference = false; // addresses as the window's reference labels (40001...)
    std::string TagsFile;   // --tags: names, engineering values and units beside the values
    // read tags [NAME...]: the tags named (all when empty); write tag NAME VALUE
    std::vector<std::string> TagNames;
    std::string TagValue;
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
    // A write (or raw frame) to address 0 in RTU or ASCII framing: every slave carries it
    // out and none answers, so the request is sent and no answer awaited.
    bool Broadcast = false;
    // --pcap: the capture file of the run (cli_capture.h); empty: none
    std::string PcapPath;
};

// Parses the arguments after the program name (getopt_long: --name VALUE, --name=VALUE, short
// forms, options before and after the command, "--" ends the options). False with `error` on
// a usage error.
bool ParseCliArgs(const std::vector<std::string>& args, CliOptions& options, std::string& error);

// What a usage error prints on stderr: the error and one line pointing to --help.
std::string CliUsageError(const std::string& error);

extern const char* const kCliUsage;

} // namespace orvane::cli
