#include "cli/cli_options.h"

#include "cli/cli_scan.h"
#include "core/formats.h"
#include "core/hex.h"
#include "core/limits.h"
#include "core/option_text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace orvane::cli {

const char* const kCliUsage =
    R"(Usage: orvane-cli [link options] read  AREA START COUNT [--format CODE[,CODE...]] [--dot N]
                                   [--repeat N] [--interval SECONDS] [--output text|csv|json]
       orvane-cli [link options] write coil|register START VALUE [VALUE...] [--multiple]
       orvane-cli [link options] raw   HEX
       orvane-cli [link options] scan  [--from 1] [--to 247] [--probe-timeout MS]
       orvane-cli --help | --version

A Modbus master for scripts: the window's requests, interpretation and cell texts on the
command line.

Link options:
  --mode MODE       tcp, udp, rtu, ascii, rtu-tcp, rtu-udp, ascii-tcp, ascii-udp (default tcp)
  --host H          the slave's host (default 127.0.0.1)
  --port P          the slave's port (default 502)
  --device DEV      serial device (rtu, ascii)
  --baud B          serial speed (default 9600)
  --parity P        N, E, O, M or S (default N)
  --data-bits N     5 to 8 (default 8)
  --stop-bits N     1 or 2 (default 1)
  --ri MS           serial read interval timeout (default 100)
  --slave ADDR      slave address 1-255 (default 1)
  --timeout MS      response timeout (default 1000)
  --pcap FILE       write every frame sent and received, and the link's events, to FILE
                    as a pcapng capture that Wireshark and tshark decode as Modbus

read AREA START COUNT
  AREA is coils, discrete, holding or input (also 0-3); START counts from 0; COUNT is
  1-1920 for coils and discrete inputs, 1-120 for registers.
  --format CODES    display-format columns for registers, the codes of the grids:
                    1 signed AB, 2 signed BA, 3 unsigned AB, 4 unsigned BA,
                    5-8 32-bit unsigned AB CD, CD AB, BA DC, DC BA, 9-12 32-bit signed,
                    13-16 float, 17-20 double (AB CD EF GH, GH EF CD AB, BA DC FE HG,
                    HG FE DC BA), 21 two characters
  --dot N           decimal places of the float and double columns (default 1)
  --repeat N        read N times (default 1; 0: until interrupted)
  --interval S      seconds between reads (default 1)
  --output FORM     text (default): a header, then per address the address text and the
                    cells, exactly as the window's grid shows them, separated by tabs;
                    csv: one record per read, its time first, then per address the value
                    and the format cells; json: one object per line and read
  With --repeat, a summary of the requests goes to stderr at the end (also on Ctrl-C).

write coil|register START VALUE [VALUE...]
  One value is written with 05H (coil) or 06H (register), several with 0FH or 10H;
  --multiple uses 0FH or 10H for one value too. Coils take 0 or 1, registers
  0..65535 or -32768..-1 (also 0x hex).

raw HEX
  A frame body (slave address, function, data) in hex, without check; the envelope of
  the mode is added. The answer frame is printed in hex.

scan [--from 1] [--to 247] [--probe-timeout MS]
  Probes each slave address of the range (0, broadcast, never) with 03H, one register at
  address 0. A normal answer or an exception reply is a device; an answer that fails its
  check is "garbled" (a device, perhaps on other line settings); silence within the probe
  timeout (default --timeout, at least 10 ms) is nobody. One line per address that answered
  on stdout: address, outcome, response time, the answer's first bytes. Exit status 3 when
  no address answered.

At the end (also on Ctrl-C) of a repeated read and of a scan, a summary of the link
statistics goes to stderr: requests, answers (exception replies included), timeouts, errors
(failed checks and lengths, answers that do not fit the request) and the response time's
minimum, mean and maximum.

Exit status: 0 success; 1 usage error; 2 the link could not be opened; 3 no answer in
time; 4 exception reply (any function); 5 an answer that failed its check, had a wrong
length or did not fit the request (another byte count, echo or function code).
Messages go to stderr, data to stdout.
)";

namespace {

// Numbers of the command line take decimal or 0x digits.
bool ParseInt(const std::string& s, long long lo, long long hi, long long& out) {
    return ParseOptionInt(s, lo, hi, out, true);
}

bool AreaOf(const std::string& s, int& area) {
    static const std::map<std::string, int> names = {{"coils", 0}, {"discrete", 1}, {"holding", 2},
                                                     {"input", 3}, {"0", 0},        {"1", 1},
                                                     {"2", 2},     {"3", 3}};
    const auto it = names.find(s);
    if (it == names.end()) {
        return false;
    }
    area = it->second;
    return true;
}

} // namespace

bool ParseCliArgs(const std::vector<std::string>& args, CliOptions& o, std::string& error) {
    std::vector<std::string> positional;
    std::vector<std::string> scanArgs; // the scan's own options, checked by ParseScanArgs
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        auto number = [&](long long lo, long long hi, int& out) {
            std::string v;
            long long n = 0;
            if (!value(v)) {
                return false;
            }
            if (!ParseInt(v, lo, hi, n)) {
                error = a + " takes a number " + std::to_string(lo) + "-" + std::to_string(hi) +
                        ", not " + v;
                return false;
            }
            out = static_cast<int>(n);
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o.Cmd = Command::Help;
            return true;
        }
        if (a == "--version") {
            o.Cmd = Command::Version;
            return true;
        }
        bool ok = true;
        if (a == "--mode") {
            ok = value(v);
            if (ok && !WorkModeFromOptionName(v, o.Link.Mode)) {
                error = "unknown mode " + v;
                ok = false;
            }
        } else if (a == "--host") {
            ok = value(o.Link.Host);
        } else if (a == "--port") {
            ok = number(1, 65535, o.Link.Port);
        } else if (a == "--device") {
            ok = value(o.Link.Device);
        } else if (a == "--baud") {
            ok = number(1, 4000000, o.Link.Baud);
        } else if (a == "--parity") {
            ok = value(v);
            if (ok &&
                (v.size() != 1 || std::string("NEOMSneoms").find(v[0]) == std::string::npos)) {
                error = "--parity takes N, E, O, M or S, not " + v;
                ok = false;
            } else if (ok) {
                o.Link.Parity = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
            }
        } else if (a == "--data-bits") {
            ok = number(5, 8, o.Link.DataBits);
        } else if (a == "--stop-bits") {
            ok = number(1, 2, o.Link.StopBits);
        } else if (a == "--ri") {
            ok = number(1, 60000, o.Link.ReadIntervalMs);
        } else if (a == "--slave") {
            ok = number(1, 255, o.Link.Slave);
        } else if (a == "--timeout") {
            ok = number(1, 600000, o.Link.TimeoutMs);
        } else if (a == "--format") {
            ok = value(v);
            std::stringstream list(v);
            std::string item;
            while (ok && std::getline(list, item, ',')) {
                long long code = 0;
                if (!ParseInt(item, 1, 21, code)) {
                    error = "--format takes display-format codes 1-21, not " + item;
                    ok = false;
                } else {
                    o.Formats.push_back(static_cast<int>(code));
                }
            }
        } else if (a == "--dot") {
            ok = number(0, 100, o.Dot);
        } else if (a == "--repeat") {
            ok = number(0, 1000000000, o.Repeat);
        } else if (a == "--interval") {
            ok = value(v);
            char* end = nullptr;
            errno = 0;
            const double s = ok ? std::strtod(v.c_str(), &end) : 0;
            if (ok && (v.empty() || errno != 0 || *end != '\0' || !std::isfinite(s) || s < 0 ||
                       s > 86400)) {
                error = "--interval takes seconds 0-86400, not " + v;
                ok = false;
            } else if (ok) {
                o.IntervalSeconds = s;
            }
        } else if (a == "--output") {
            ok = value(v);
            if (ok && v == "text") {
                o.Output = OutputForm::Text;
            } else if (ok && v == "csv") {
                o.Output = OutputForm::Csv;
            } else if (ok && v == "json") {
                o.Output = OutputForm::Json;
            } else if (ok) {
                error = "--output takes text, csv or json, not " + v;
                ok = false;
            }
        } else if (a == "--pcap") {
            ok = value(o.PcapPath);
            if (ok && o.PcapPath.empty()) {
                error = "--pcap needs a file name";
                ok = false;
            }
        } else if (a == "--multiple") {
            o.Multiple = true;
        } else if (a == "--from" || a == "--to" || a == "--probe-timeout") {
            ok = value(v);
            scanArgs.insert(scanArgs.end(), {a, v});
        } else if (a.size() > 1 && a[0] == '-' &&
                   !(a.size() > 1 && std::isdigit(static_cast<unsigned char>(a[1])))) {
            error = "unknown option " + a;
            ok = false;
        } else {
            positional.push_back(a);
        }
        if (!ok) {
            return false;
        }
    }
    if (positional.empty()) {
        error = "no command given";
        return false;
    }
    const std::string cmd = positional[0];
    const std::vector<std::string> rest(positional.begin() + 1, positional.end());
    if (cmd == "scan") {
        scanArgs.insert(scanArgs.end(), rest.begin(), rest.end());
        return ParseScanArgs(scanArgs, o, error);
    }
    if (!scanArgs.empty()) {
        error = scanArgs[0] + " is an option of scan";
        return false;
    }
    if (cmd == "read") {
        long long start = 0;
        long long count = 0;
        if (rest.size() != 3 || !AreaOf(rest[0], o.Area)) {
            error = "read takes AREA START COUNT (AREA: coils, discrete, holding, input)";
            return false;
        }
        const int limit = ReadLimit(o.Area);
        if (!ParseInt(rest[1], 0, 65535, start)) {
            error = "START is an address 0-65535, not " + rest[1];
            return false;
        }
        if (!ParseInt(rest[2], 1, limit, count)) {
            error = "COUNT is 1-" + std::to_string(limit) + " for this area, not " + rest[2];
            return false;
        }
        if (start + count > 65536) {
            error = "START + COUNT runs past address 65535";
            return false;
        }
        if (!o.Formats.empty() && o.Area <= 1) {
            error = "--format is for registers";
            return false;
        }
        o.Start = static_cast<int>(start);
        o.Count = static_cast<int>(count);
        o.Cmd = Command::Read;
        return true;
    }
    if (cmd == "write") {
        if (rest.size() < 3 || (rest[0] != "coil" && rest[0] != "register")) {
            error = "write takes coil|register START VALUE [VALUE...]";
            return false;
        }
        o.WriteCoils = rest[0] == "coil";
        long long start = 0;
        if (!ParseInt(rest[1], 0, 65535, start)) {
            error = "START is an address 0-65535, not " + rest[1];
            return false;
        }
        o.Start = static_cast<int>(start);
        for (std::size_t i = 2; i < rest.size(); ++i) {
            long long n = 0;
            if (o.WriteCoils) {
                if (!ParseInt(rest[i], 0, 1, n)) {
                    error = "a coil is 0 or 1, not " + rest[i];
                    return false;
                }
            } else if (!ParseInt(rest[i], -32768, 65535, n)) {
                error = "a register value is -32768..65535, not " + rest[i];
                return false;
            }
            o.Values.push_back(static_cast<int>(n & 0xFFFF));
        }
        const std::size_t limit = o.WriteCoils ? 1968 : 123;
        if (o.Values.size() > limit) {
            error = "at most " + std::to_string(limit) + " values in one write";
            return false;
        }
        if (start + static_cast<long long>(o.Values.size()) > 65536) {
            error = "the values run past address 65535";
            return false;
        }
        o.Cmd = Command::Write;
        return true;
    }
    if (cmd == "raw") {
        // Hex pairs, in one argument or several, with blanks between pairs if wished.
        std::string hex;
        bool clean = !rest.empty();
        for (const std::string& r : rest) {
            std::stringstream words(r);
            std::string w;
            while (words >> w) {
                clean = clean && w.size() % 2 == 0;
                for (char c : w) {
                    clean = clean && HexDigitValue(c) >= 0;
                }
                hex += w;
            }
        }
        if (!clean || hex.empty()) {
            error = "raw takes the frame body as hex pairs, such as 01 03 00 00 00 0A";
            return false;
        }
        if (hex.size() < 4 || hex.size() > 508) {
            error = "a frame body holds 2 to 254 bytes";
            return false;
        }
        o.RawHex = BytesToHex(HexStrToBytes(hex));
        o.Cmd = Command::Raw;
        return true;
    }
    error = "unknown command " + cmd;
    return false;
}

} // namespace orvane::cli
