#include "slave/slave_options.h"

#include "core/option_text.h"
#include "core/tag_file.h"
#include "core/tag_slave_map.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace orvane::slave {

const char* const kSlaveUsage =
    R"(Usage: orvane-slave --mode MODE (--listen [HOST:]PORT | --device DEV | --pty) [options]

A Modbus slave (server) simulator for trying out and testing masters.

Link:
  --mode MODE          tcp, udp, rtu, ascii, rtu-tcp, rtu-udp, ascii-tcp, ascii-udp
                       (Modbus TCP, Modbus UDP, RTU and ASCII on a serial line, RTU or
                       ASCII framing over TCP or UDP)
  --listen [HOST:]PORT TCP or UDP address to serve (network modes); the host is 127.0.0.1
                       unless given ([::1]:PORT for IPv6); port 0 picks a free port
  --device DEV         serial device to serve (rtu, ascii)
  --baud B             serial speed (default 9600)
  --parity P           N, E, O, M or S (default N)
  --data-bits N        5 to 8 (default 8)
  --stop-bits N        1 or 2 (default 1)
  --pty                make a pseudo terminal and serve it (rtu, ascii); a master opens
                       the name printed on the first line of the output like a serial port
The first line printed on stdout is where the slave can be reached: HOST:PORT or the
device name.

Modbus/TCP Security (Modbus TCP over TLS 1.2 or 1.3; --mode tcp):
  --tls                serve TLS on the --listen port (the protocol's own port is 802,
                       which needs privileges to listen on; any port serves)
  --cert FILE          the slave's certificate (chain), PEM
  --key FILE           its private key, PEM, unencrypted (default: taken from --cert)
  --ca FILE            CA certificates, PEM: every client must present a certificate that
                       chains to them; without --ca no client certificate is asked for
  --require-role ROLE[,ROLE...]
                       serve only clients whose certificate carries one of these roles
                       (extension 1.3.6.1.4.1.50316.802.1, needs --ca); every request of
                       another client gets exception 01H and is not carried out
  With --verbose, each TLS client's certificate subject and role go to stderr.

Data:
  --unit ADDR[,ADDR]   slave addresses served (default 1); requests for other addresses
                       get no answer; in rtu and ascii address 0 is a broadcast, carried
                       out and not answered; in tcp and udp units 0 and 255 are served too
  --map FILE           map file: which addresses exist and their start values (below)
  --tags FILE          tag file (CSV, below): the tagged addresses exist and start with
                       their values (engineering values stored as raw registers); with
                       --map, a tag's value wins over the map's at its addresses
  --coils START=V,...  coils from START on (0 or 1); also --discrete, --holding, --input
                       (registers: -32768..65535, or typed: f32:1.5 u32:70000 i32:-2
                       f64:0.1 str:TEXT)
  --count-up           holding register 0 goes up by one with each read request
Without --map, --tags and area options, every area holds addresses 0-999, all 0. Otherwise only
the addresses named exist; a request beyond them gets exception 02H.
All units share one set of values.

Faults (for tests and demonstrations):
  --delay MS           answer MS milliseconds late
  --drop-every N       leave every Nth answer out (the request is carried out)
  --exception CODE     answer every request with exception CODE (1-255)
  --bad-check-every N  corrupt the check of every Nth answer (the CRC or LRC; in tcp and
                       udp, which carry no check, the length field is made one short)
  --split              send every answer in two pieces, 50 ms apart

Other:
  --verbose            print every frame received and sent on stderr
  --parent-death       end when the process that started the slave ends
  --idle-timeout S     close a TCP client that has sent nothing for S seconds (default:
                       never)
  --help, --version

Served functions: 01H-06H, 0FH, 10H, 08H sub-function 0000H (echo), 16H, 17H and
2BH/0EH (basic device identification). Other functions get exception 01H, quantities
outside the protocol's limits exception 03H. A frame with a bad check is ignored.

Map file (INI; ';' or '#' starts a comment):
  [holding]                  ; sections: coils, discrete, holding, input
  range = 0-99               ; addresses that exist, 0 until set (may repeat)
  0 = 1234 5678 -1           ; values from address 0 on, one register each
  10 = f32:21.5              ; typed values, high word first: u16 i16 u32 i32 f32 f64
  20 = str:Orvane demo       ; text, two characters per register, high byte first
  24 = str:"a; b"            ; in quotes, a text may hold ; and #
  30 = u32:100000 step 7     ; one value and a step: changes by the step every second
  40 = clock                 ; the local time as "HH:MM:SS" in four registers
  [coils]
  0 = 1 0 1 1                ; coils and inputs are 0 or 1; "1 step 1" blinks

Tag file (CSV in UTF-8, a header row naming the columns in any order and case):
  area,address,name,type,order,scale,offset,unit,description,value
  holding,0,Voltage L1,u16,,0.1,,V,Phase 1 voltage,230.5
  holding,2,Energy,u32,CD AB,0.01,,kWh,,12345.67
  coils,0,Pump,bool,,,,,Main pump,1
  area: coils, discrete, holding, input (or 1-4); address from 0, decimal or 0x hex;
  type: u16 (default) i16 u32 i32 f32 f64, bool for coils and inputs; order: AB CD
  (default), CD AB, BA DC, DC BA; engineering value = raw * scale + offset.

Exit status: 0 stopped by a signal, 1 usage error, 2 the link could not be opened (also:
TLS certificate, key or CA files that cannot be used) or the serial device went away.
)";

namespace {

bool ParseInt(const std::string& s, long long lo, long long hi, long long& out) {
    return ParseOptionInt(s, lo, hi, out);
}

bool ParseListen(const std::string& text, LinkConfig& link) {
    std::string host = "127.0.0.1";
    std::string port = text;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find("]:");
        if (close == std::string::npos) {
            return false;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    long long p = 0;
    if (host.empty() || !ParseInt(port, 0, 65535, p)) {
        return false;
    }
    link.Host = host;
    link.Port = static_cast<int>(p);
    return true;
}

} // namespace

bool LoadTagsFile(const std::string& path, SlaveMap& map, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the tag file " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<TagError> errors;
    const std::optional<TagFile> tags = ParseTagFile(text.str(), errors);
    if (!tags) {
        error.clear();
        for (const TagError& e : errors) {
            error += (error.empty() ? "" : "\n") + path + ", " + TagErrorMessage(e);
        }
        return false;
    }
    AddTagsToSlaveMap(*tags, map);
    return true;
}

bool LoadMapFile(const std::string& path, SlaveMap& map, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the map file " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    if (!ParseSlaveMap(text.str(), map, why)) {
        error = path + ", " + why;
        return false;
    }
    return true;
}

ParseResult ParseSlaveArgs(const std::vector<std::string>& args, SlaveSettings& s,
                           std::string& error) {
    bool haveMode = false;
    int links = 0;
    std::vector<std::string> mapFiles;
    std::string tagsFile;
    std::vector<std::pair<int, std::string>> areaOptions;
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
        auto number = [&](long long lo, long long hi, long long& out) {
            std::string v;
            if (!value(v)) {
                return false;
            }
            if (!ParseInt(v, lo, hi, out)) {
                error = a + " takes a number " + std::to_string(lo) + "-" + std::to_string(hi) +
                        ", not " + v;
                return false;
            }
            return true;
        };
        std::string v;
        long long n = 0;
        if (const TlsOptionParse tls = ParseSlaveTlsOption(args, i, s.Link.Tls, error);
            tls != TlsOptionParse::NotMine) {
            if (tls == TlsOptionParse::Error) {
                return ParseResult::Error;
            }
        } else if (a == "--help" || a == "-h") {
            return ParseResult::Help;
        } else if (a == "--version") {
            return ParseResult::Version;
        } else if (a == "--mode") {
            if (!value(v)) {
                return ParseResult::Error;
            }
            if (!WorkModeFromOptionName(v, s.Engine.Mode)) {
                error = "unknown mode " + v;
                return ParseResult::Error;
            }
            haveMode = true;
        } else if (a == "--listen") {
            if (!value(v)) {
                return ParseResult::Error;
            }
            if (!ParseListen(v, s.Link)) {
                error = "--listen takes [HOST:]PORT, not " + v;
                return ParseResult::Error;
            }
            s.Link.Kind = LinkKind::Listen;
            ++links;
        } else if (a == "--device") {
            if (!value(s.Link.Device)) {
                return ParseResult::Error;
            }
            s.Link.Kind = LinkKind::Device;
            ++links;
        } else if (a == "--pty") {
            s.Link.Kind = LinkKind::Pty;
            ++links;
        } else if (a == "--baud") {
            if (!number(1, 4000000, n)) {
                return ParseResult::Error;
            }
            s.Link.Baud = static_cast<int>(n);
        } else if (a == "--parity") {
            if (!value(v)) {
                return ParseResult::Error;
            }
            if (v.size() != 1 || std::string("NEOMSneoms").find(v[0]) == std::string::npos) {
                error = "--parity takes N, E, O, M or S, not " + v;
                return ParseResult::Error;
            }
            s.Link.Parity = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
        } else if (a == "--data-bits") {
            if (!number(5, 8, n)) {
                return ParseResult::Error;
            }
            s.Link.DataBits = static_cast<int>(n);
        } else if (a == "--stop-bits") {
            if (!number(1, 2, n)) {
                return ParseResult::Error;
            }
            s.Link.StopBits = static_cast<int>(n);
        } else if (a == "--unit") {
            if (!value(v)) {
                return ParseResult::Error;
            }
            s.Engine.Units.clear();
            std::stringstream list(v);
            std::string item;
            while (std::getline(list, item, ',')) {
                if (!ParseInt(item, 1, 255, n)) {
                    error = "--unit takes addresses 1-255, not " + v;
                    return ParseResult::Error;
                }
                s.Engine.Units.push_back(static_cast<int>(n));
            }
            if (s.Engine.Units.empty()) {
                error = "--unit needs an address";
                return ParseResult::Error;
            }
        } else if (a == "--map") {
            if (!value(v)) {
                return ParseResult::Error;
            }
            mapFiles.push_back(v);
        } else if (a == "--tags") {
            if (!value(v)) {
                return ParseResult::Error;
            }
            if (!tagsFile.empty()) {
                error = "--tags takes one file";
                return ParseResult::Error;
            }
            tagsFile = v;
        } else if (a == "--coils" || a == "--discrete" || a == "--holding" || a == "--input") {
            if (!value(v)) {
                return ParseResult::Error;
            }
            areaOptions.emplace_back(*SlaveAreaByName(a.substr(2)), v);
        } else if (a == "--count-up") {
            s.Engine.Serve.CountUp = true;
        } else if (a == "--delay") {
            if (!number(0, 600000, n)) {
                return ParseResult::Error;
            }
            s.Engine.Fault.DelayMs = static_cast<int>(n);
        } else if (a == "--drop-every") {
            if (!number(1, 1000000000, n)) {
                return ParseResult::Error;
            }
            s.Engine.Fault.DropEvery = static_cast<int>(n);
        } else if (a == "--exception") {
            if (!number(1, 255, n)) {
                return ParseResult::Error;
            }
            s.Engine.Fault.ExceptionCode = static_cast<int>(n);
        } else if (a == "--bad-check-every") {
            if (!number(1, 1000000000, n)) {
                return ParseResult::Error;
            }
            s.Engine.Fault.BadCheckEvery = static_cast<int>(n);
        } else if (a == "--split") {
            s.Engine.Fault.Split = true;
        } else if (a == "--verbose") {
            s.Verbose = true;
        } else if (a == "--idle-timeout") {
            if (!number(1, 86400, n)) {
                return ParseResult::Error;
            }
            s.Link.IdleTimeoutMs = static_cast<int>(n) * 1000;
        } else if (a == "--parent-death") {
            s.ParentDeath = true;
        } else {
            error = "unknown option " + a;
            return ParseResult::Error;
        }
    }
    if (!haveMode) {
        error = "--mode is required";
        return ParseResult::Error;
    }
    if (links != 1) {
        error = "give one of --listen, --device and --pty";
        return ParseResult::Error;
    }
    if (IsSerialMode(s.Engine.Mode) == (s.Link.Kind == LinkKind::Listen)) {
        error = IsSerialMode(s.Engine.Mode) ? "a serial mode needs --device or --pty"
                                            : "a network mode needs --listen";
        return ParseResult::Error;
    }
    if (!CheckSlaveTlsOptions(s.Link.Tls, s.Engine.Mode, error)) {
        return ParseResult::Error;
    }
    for (const std::string& f : mapFiles) {
        if (!LoadMapFile(f, s.Map, error)) {
            return ParseResult::Error;
        }
    }
    if (!tagsFile.empty() && !LoadTagsFile(tagsFile, s.Map, error)) {
        return ParseResult::Error;
    }
    for (const auto& [area, text] : areaOptions) {
        std::string why;
        if (!ParseAreaOption(area, text, s.Map, why)) {
            error = "--" +
                    std::string(area == 0   ? "coils"
                                : area == 1 ? "discrete"
                                : area == 2 ? "holding"
                                            : "input") +
                    ": " + why;
            return ParseResult::Error;
        }
    }
    if (s.Map.Empty() && tagsFile.empty()) {
        for (int area = 0; area < kSlaveAreaCount; ++area) {
            s.Map.Ranges.push_back({area, 0, 1000});
        }
    }
    return ParseResult::Run;
}

} // namespace orvane::slave
