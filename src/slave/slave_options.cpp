/*
 * Turns the command line of orvane-slave into the settings it runs with, and reads the map and tag
 * files named there. The argument parser scans first, looks for a help or version request, then
 * takes the options one by one into the settings, and afterwards checks rules that span several
 * options. Data options are merely collected during that pass and applied at the end to one shared
 * map: map files, then the tag file, then the area options. Failures come back as text in an error
 * string, which the usage helper can wrap for printing.
 */
#include "slave/slave_options.h"

#include "core/option_scan.h"
#include "core/option_text.h"
#include "core/tag_file.h"
#include "core/tag_slave_map.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace orvane::slave {

// Defaults and limits quoted here are typed by hand, so a change to a range or default in
// ParseSlaveArgs or to an entry of kSpecs has to be repeated here. The raw string ends at the
// first closing parenthesis directly followed by a double quote, so the text must not contain that
// pair.
const char* const kSlaveUsage =
    R"(Usage: orvane-slave --mode MODE (--listen [HOST:]PORT | --device DEV | --pty) [OPTION...]
       orvane-slave --help | --version

A Modbus slave (server) simulator for trying out and testing masters. Options are given as
--name VALUE, --name=VALUE or -n VALUE; "--" ends the options.

Link options:
  -m, --mode MODE          tcp, udp, rtu, ascii, rtu-tcp, rtu-udp, ascii-tcp, ascii-udp
                           (Modbus TCP, Modbus UDP, RTU and ASCII on a serial line, RTU or
                           ASCII framing over TCP or UDP)
  -l, --listen [HOST:]PORT
                           TCP or UDP address to serve (network modes); the host is
                           127.0.0.1 unless given ([::1]:PORT for IPv6); port 0 picks a free
                           port
  -D, --device DEV         serial device to serve (rtu, ascii)
  -b, --baud BAUD          serial speed (default 19200)
  -P, --parity P           N, E, O, M or S (default E)
  -d, --data-bits N        5 to 8 (default 8)
  -s, --stop-bits N        1 or 2 (default 1)
      --pty                make a pseudo terminal and serve it (rtu, ascii); a master opens
                           the name printed on the first line of the output like a serial
                           port
The first line printed on stdout is where the slave can be reached: HOST:PORT or the
device name. The serial defaults are the Modbus serial line's: 19200 baud, even parity,
8 data bits, 1 stop bit.

Modbus/TCP Security options (Modbus TCP over TLS 1.2 or 1.3; --mode tcp):
      --tls                serve TLS on the --listen port (the protocol's own port is 802,
                           which needs privileges to listen on; any port serves)
      --cert FILE          the slave's certificate (chain), PEM
      --key FILE           its private key, PEM, unencrypted (default: taken from --cert)
      --ca FILE            CA certificates, PEM: every client must present a certificate
                           that chains to them; without --ca no client certificate is asked
                           for
      --require-role ROLE[,ROLE...]
                           serve only clients whose certificate carries one of these roles
                           (extension 1.3.6.1.4.1.50316.802.1, needs --ca); every request of
                           another client gets exception 01H and is not carried out
With --verbose, each TLS client's certificate subject and role go to stderr.

Data options:
  -u, --unit LIST          slave addresses served, 1-255, as a list with ranges such as
                           1,5-7 (default 1); requests for other addresses get no answer;
                           in rtu and ascii address 0 is a broadcast, carried out and not
                           answered; in tcp and udp units 0 and 255 are served too
      --server-id TEXT     the server ID that 11H report server ID answers (default
                           orvane-slave, at most 250 bytes), followed by the run indicator
                           FFH
      --map FILE           map file: which addresses exist and their start values (below)
      --tags FILE          tag file (CSV, below): the tagged addresses exist and start with
                           their values (engineering values stored as raw registers); with
                           --map, a tag's value wins over the map's at its addresses
      --coils START=V,...  coils from START on (0 or 1); also --discrete, --holding,
                           --input (registers: -32768..65535, or typed: f32:1.5 u32:70000
                           i32:-2 f64:0.1 str:TEXT)
      --count-up           holding register 0 goes up by one with each read request
Without --map, --tags and area options, every area holds addresses 0-999, all 0. Otherwise
only the addresses named exist; a request beyond them gets exception 02H. All units share
one set of values.

Fault options (for tests and demonstrations):
      --delay MS           answer MS milliseconds late
      --drop-every N       leave every Nth answer out (the request is carried out)
      --exception CODE     answer every request with exception CODE (1-255)
      --bad-check-every N  corrupt the check of every Nth answer (the CRC or LRC; in tcp
                           and udp, which carry no check, the length field is made one
                           short)
      --split              send every answer in two pieces, 50 ms apart

Other options:
  -v, --verbose            print every frame received and sent on stderr
      --parent-death       end when the process that started the slave ends
      --idle-timeout S     close a TCP client that has sent nothing for S seconds (default:
                           never)
  -h, --help               print this help and exit
  -V, --version            print the version and exit

Served functions:
01H-06H, 0FH, 10H, 08H sub-function 0000H (echo), 11H (report server ID), 16H, 17H
and 2BH/0EH (basic device identification). Other functions get exception 01H,
quantities outside the protocol's limits exception 03H. A frame with a bad check is
ignored.

Map file:
INI; ';' or '#' starts a comment. An error names the file, the line and the reason.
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

Tag file:
CSV in UTF-8, a header row naming the columns in any order and case:
  area,address,name,type,order,scale,offset,unit,description,value
  holding,0,Voltage L1,u16,,0.1,,V,Phase 1 voltage,230.5
  holding,2,Energy,u32,CD AB,0.01,,kWh,,12345.67
  coils,0,Pump,bool,,,,,Main pump,1
area: coils, discrete, holding, input (or 1-4); address from 0, decimal or 0x hex; type:
u16 (default) i16 u32 i32 f32 f64, bool for coils and inputs; order: AB CD (default),
CD AB, BA DC, DC BA; engineering value = raw * scale + offset.

Exit status:
  0  stopped by a signal
  1  usage error
  2  the link could not be opened (also: TLS certificate, key or CA files that cannot
     be used) or the serial device went away

Examples:
  orvane-slave -m tcp -l 1502 --map scripts/demo/demo_map.ini
  orvane-slave --mode=rtu --pty -u 1,5-7 --holding 0=1,2,3 --count-up
  orvane-slave -m rtu -D /dev/ttyUSB0 -b 9600 -P N --server-id "pump station 3"
)";

// The program name goes before the first line only; an error of several lines, as the file loaders
// can build, keeps its other lines as they are. The result ends in a newline, so a caller adds
// none.
std::string SlaveUsageError(const std::string& error) {
    return "orvane-slave: " + error + "\nTry 'orvane-slave --help' for more information.\n";
}

namespace {

bool ParseInt(const std::string& s, long long lo, long long hi, long long& out) {
    return ParseOptionInt(s, lo, hi, out);
}

// Fills Host and Port only when the whole text is good; on false the link is unchanged. Port 0 is
// accepted and leaves the choice of port to the system.
bool ParseListen(const std::string& text, LinkConfig& link) {
    std::string host = "127.0.0.1";
    std::string port = text;
    if (!text.empty() && text.front() == '[') {
        // Brackets keep the colons of an IPv6 address apart from the one before the port. For
        // [::1]:1502 the closing pair is found at index 4, so the host is the 3 characters ::1 and
        // the port text starts at index 6.
        const std::size_t close = text.find("]:");
        if (close == std::string::npos) {
            return false;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        // The last colon splits the text, so localhost:1502 gives localhost and 1502. A text that
        // starts with its only colon, such as :1502, leaves the host empty and is refused below; a
        // bare 1502 keeps 127.0.0.1.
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

// Adds to what the map already holds instead of replacing it, so the caller decides by the order
// of its calls what the tags are laid over. The map is touched only after the whole file has
// parsed; on false it is as it was.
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
            // Every parse error gets a line of its own that starts with the path, so one run shows
            // all the faults the parser reported. The newline is put before each entry but the
            // first, which leaves none at the end.
            error += (error.empty() ? "" : "\n") + path + ", " + TagErrorMessage(e);
        }
        return false;
    }
    AddTagsToSlaveMap(*tags, map);
    return true;
}

// The parser writes into the caller's map directly, so several files can be loaded one after
// another into the same map. On false, error holds one or more lines, each naming the file.
bool LoadMapFile(const std::string& path, SlaveMap& map, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno belongs to the open that just failed; another library call placed between the open
        // and this line could overwrite it and give the wrong reason.
        error = "cannot read the map file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    if (!ParseSlaveMap(text.str(), map, why)) {
        // Each line of the reason names the file too.
        std::stringstream lines(why);
        std::string line;
        error.clear();
        while (std::getline(lines, line)) {
            // A reason with the lines A and B for m.ini becomes "m.ini, A" and "m.ini, B" on two
            // lines.
            error += (error.empty() ? "" : "\n") + path + ", " + line;
        }
        return false;
    }
    return true;
}

namespace {

// Ties a row of kSpecs to its case in ParseSlaveArgs. The numbers themselves carry no meaning
// outside this file, so entries may be reordered; a new option needs an entry here, a row in the
// table and a case in the switch.
enum Opt {
    kMode,
    kListen,
    kDevice,
    kPty,
    kBaud,
    kParity,
    kDataBits,
    kStopBits,
    kUnit,
    kServerId,
    kMap,
    kTags,
    kCoils,
    kDiscrete,
    kHolding,
    kInput,
    kCountUp,
    kDelay,
    kDropEvery,
    kException,
    kBadCheckEvery,
    kSplit,
    kVerbose,
    kParentDeath,
    kIdleTimeout,
    kTls,
    kCert,
    kKey,
    kCa,
    kRequireRole,
    kHelp,
    kVersion,
};

// Each row holds the long name without dashes, the short letter or 0 for none, whether a value
// follows, and the id. The names of the area and TLS options are also passed on as text by
// ParseSlaveArgs, so renaming one of those affects more than the command line.
const std::vector<OptionSpec> kSpecs = {
    {"mode", 'm', true, kMode},
    {"listen", 'l', true, kListen},
    {"device", 'D', true, kDevice},
    {"pty", 0, false, kPty},
    {"baud", 'b', true, kBaud},
    {"parity", 'P', true, kParity},
    {"data-bits", 'd', true, kDataBits},
    {"stop-bits", 's', true, kStopBits},
    {"unit", 'u', true, kUnit},
    {"server-id", 0, true, kServerId},
    {"map", 0, true, kMap},
    {"tags", 0, true, kTags},
    {"coils", 0, true, kCoils},
    {"discrete", 0, true, kDiscrete},
    {"holding", 0, true, kHolding},
    {"input", 0, true, kInput},
    {"count-up", 0, false, kCountUp},
    {"delay", 0, true, kDelay},
    {"drop-every", 0, true, kDropEvery},
    {"exception", 0, true, kException},
    {"bad-check-every", 0, true, kBadCheckEvery},
    {"split", 0, false, kSplit},
    {"verbose", 'v', false, kVerbose},
    {"parent-death", 0, false, kParentDeath},
    {"idle-timeout", 0, true, kIdleTimeout},
    {"tls", 0, false, kTls},
    {"cert", 0, true, kCert},
    {"key", 0, true, kKey},
    {"ca", 0, true, kCa},
    {"require-role", 0, true, kRequireRole},
    {"help", 'h', false, kHelp},
    {"version", 'V', false, kVersion},
};

} // namespace

// Replaces the list rather than adding to it, so with a repeated --unit the last one counts. 1,5-7
// gives 1, 5, 6, 7 in the order written. On false the list may already hold the items before the
// bad one.
bool ParseUnitList(const std::string& text, std::vector<int>& units, std::string& error) {
    units.clear();
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        // The search starts at the second character, so a leading minus is not taken for a range
        // sign: -5 is parsed as one number and fails the lower bound of 1.
        const std::size_t dash = item.find('-', 1);
        long long first = 0;
        long long last = 0;
        // For a single address the comma expression copies first into last once parsing has
        // worked, so 5 is handled below as the range 5-5.
        const bool ok = dash == std::string::npos
                            ? ParseInt(item, 1, 255, first) && (last = first, true)
                            : ParseInt(item.substr(0, dash), 1, 255, first) &&
                                  ParseInt(item.substr(dash + 1), 1, 255, last);
        // The second test refuses a range written backwards, such as 7-5. The message quotes the
        // bad item, or the whole list when the item is empty, as in 1,,3, where there would be
        // nothing to show.
        if (!ok || first > last) {
            error = "--unit takes addresses 1-255 and ranges such as 1,5-7, not " +
                    (item.empty() ? text : item);
            return false;
        }
        for (long long u = first; u <= last; ++u) {
            // Overlapping items are kept once, at their first place: 2,1-3 gives 2, 1, 3. The
            // linear search is cheap because the list can never grow past 255 entries.
            if (std::find(units.begin(), units.end(), static_cast<int>(u)) == units.end()) {
                units.push_back(static_cast<int>(u));
            }
        }
    }
    // getline yields no item for an empty text and no empty last item after a trailing comma, so
    // the loop lets both pass. Without this test "1," would be accepted as 1.
    if (units.empty() || (!text.empty() && text.back() == ',')) {
        error = "--unit takes addresses 1-255 and ranges such as 1,5-7, not " + text;
        return false;
    }
    return true;
}

// Returns Run with s filled, Help or Version as soon as one is asked for, or Error with error set.
// On Error s may be partly filled and should not be used.
ParseResult ParseSlaveArgs(const std::vector<std::string>& args, SlaveSettings& s,
                           std::string& error) {
    // The Modbus serial line's defaults.
    s.Link.Baud = 19200;
    // These assignments replace LinkConfig's own starting values of 9600 baud and no parity, and
    // must come before the option loop or they would overwrite what the user gave.
    s.Link.Parity = 'E';
    s.Link.DataBits = 8;
    s.Link.StopBits = 1;
    bool haveMode = false;
    // Counts link options as they occur, so a repeated --pty is refused in the same way as --pty
    // together with --device.
    int links = 0;
    // File names and area texts are only gathered in the loop. Loading them there would make the
    // result depend on the order in which the options were typed.
    std::vector<std::string> mapFiles;
    std::string tagsFile;
    std::vector<std::pair<int, std::string>> areaOptions;
    std::vector<ScannedOption> scanned;
    std::vector<std::string> positional;
    if (!ScanOptions(args, kSpecs, scanned, positional, error)) {
        return ParseResult::Error;
    }
    // A separate pass, so that --help works beside bad values, stray arguments or a missing
    // --mode. It comes after scanning, though, so an error from ScanOptions still wins. If both
    // are given, the earlier one decides.
    for (const ScannedOption& opt : scanned) {
        if (opt.Id == kHelp) {
            return ParseResult::Help;
        }
        if (opt.Id == kVersion) {
            return ParseResult::Version;
        }
    }
    if (!positional.empty()) {
        error = "unexpected argument " + positional[0];
        return ParseResult::Error;
    }
    for (const ScannedOption& opt : scanned) {
        const std::string& a = opt.Name;
        const std::string& v = opt.Value;
        long long n = 0;
        // Leaves the parsed value in n, which starts afresh for each option, and on failure writes
        // the message with the allowed range. The ranges used below all fit an int, so the casts
        // that follow lose nothing.
        auto number = [&](long long lo, long long hi) {
            if (!ParseInt(v, lo, hi, n)) {
                error = a + " takes a number " + std::to_string(lo) + "-" + std::to_string(hi) +
                        ", not " + v;
                return false;
            }
            return true;
        };
        switch (opt.Id) {
        case kTls:
        case kCert:
        case kKey:
        case kCa:
        case kRequireRole:
            // The two characters cut off are the dashes. The TLS options have no short letter in
            // kSpecs, so they are always typed in the long form.
            if (!SetSlaveTlsOption(a.substr(2), v, s.Link.Tls, error)) {
                return ParseResult::Error;
            }
            break;
        case kMode:
            if (!WorkModeFromOptionName(v, s.Engine.Mode)) {
                error = "unknown mode " + v;
                return ParseResult::Error;
            }
            // Kept apart from the mode itself, since the settings hold some mode value even when
            // the option was left out.
            haveMode = true;
            break;
        case kListen:
            if (!ParseListen(v, s.Link)) {
                error = "--listen takes [HOST:]PORT, not " + v;
                return ParseResult::Error;
            }
            s.Link.Kind = LinkKind::Listen;
            ++links;
            break;
        case kDevice:
            s.Link.Device = v;
            s.Link.Kind = LinkKind::Device;
            ++links;
            break;
        case kPty:
            s.Link.Kind = LinkKind::Pty;
            ++links;
            break;
        case kBaud:
            if (!number(1, 4000000)) {
                return ParseResult::Error;
            }
            s.Link.Baud = static_cast<int>(n);
            break;
        case kParity:
            // The length is tested first, so v[0] exists. Both cases are accepted, and the letter
            // is stored in upper case, the form LinkConfig documents.
            if (v.size() != 1 || std::string("NEOMSneoms").find(v[0]) == std::string::npos) {
                error = "--parity takes N, E, O, M or S, not " + v;
                return ParseResult::Error;
            }
            s.Link.Parity = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
            break;
        case kDataBits:
            if (!number(5, 8)) {
                return ParseResult::Error;
            }
            s.Link.DataBits = static_cast<int>(n);
            break;
        case kStopBits:
            if (!number(1, 2)) {
                return ParseResult::Error;
            }
            s.Link.StopBits = static_cast<int>(n);
            break;
        case kUnit:
            if (!ParseUnitList(v, s.Engine.Units, error)) {
                return ParseResult::Error;
            }
            break;
        case kServerId:
            // size() counts bytes, so a character that UTF-8 writes in several bytes uses up that
            // many of the limit.
            if (v.size() > kMaxServerIdBytes) {
                error = "--server-id takes at most " + std::to_string(kMaxServerIdBytes) +
                        " bytes, not " + std::to_string(v.size());
                return ParseResult::Error;
            }
            s.Engine.Serve.ServerId = v;
            break;
        case kMap:
            mapFiles.push_back(v);
            break;
        case kTags:
            if (!tagsFile.empty()) {
                error = "--tags takes one file";
                return ParseResult::Error;
            }
            tagsFile = v;
            break;
        case kCoils:
        case kDiscrete:
        case kHolding:
        case kInput:
            // The result is used without a check because the four cases above admit only coils,
            // discrete, holding and input. Those names in kSpecs must therefore stay ones that
            // SlaveAreaByName knows.
            areaOptions.emplace_back(*SlaveAreaByName(a.substr(2)), v);
            break;
        case kCountUp:
            s.Engine.Serve.CountUp = true;
            break;
        case kDelay:
            if (!number(0, 600000)) {
                return ParseResult::Error;
            }
            s.Engine.Fault.DelayMs = static_cast<int>(n);
            break;
        case kDropEvery:
            if (!number(1, 1000000000)) {
                return ParseResult::Error;
            }
            s.Engine.Fault.DropEvery = static_cast<int>(n);
            break;
        case kException:
            if (!number(1, 255)) {
                return ParseResult::Error;
            }
            s.Engine.Fault.ExceptionCode = static_cast<int>(n);
            break;
        case kBadCheckEvery:
            if (!number(1, 1000000000)) {
                return ParseResult::Error;
            }
            s.Engine.Fault.BadCheckEvery = static_cast<int>(n);
            break;
        case kSplit:
            s.Engine.Fault.Split = true;
            break;
        case kVerbose:
            s.Verbose = true;
            break;
        case kIdleTimeout:
            if (!number(1, 86400)) {
                return ParseResult::Error;
            }
            // The largest value, 86400 seconds, becomes 86,400,000 ms, well within a 32-bit int. 0
            // is not accepted here; leaving the option out keeps the 0 that means no timeout.
            s.Link.IdleTimeoutMs = static_cast<int>(n) * 1000;
            break;
        case kParentDeath:
            s.ParentDeath = true;
            break;
        // Help and version have already returned above, so no id of the table should arrive here.
        // An option added to kSpecs without a case would be accepted and silently do nothing.
        default:
            break;
        }
    }
    // From here on come the checks that need the full set of options. They stand after the loop so
    // that options may be given in any order, and before the file loading so that a wrong
    // combination is reported without reading a file.
    if (!haveMode) {
        error = "--mode is required";
        return ParseResult::Error;
    }
    if (links != 1) {
        error = "give one of --listen, --device and --pty";
        return ParseResult::Error;
    }
    // True for the two wrong pairings: a serial mode with --listen (true == true) and a network
    // mode with --device or --pty (false == false). Relies on the count above having made sure
    // that Kind was set by exactly one option.
    if (IsSerialMode(s.Engine.Mode) == (s.Link.Kind == LinkKind::Listen)) {
        error = IsSerialMode(s.Engine.Mode) ? "a serial mode needs --device or --pty"
                                            : "a network mode needs --listen";
        return ParseResult::Error;
    }
    if (!CheckSlaveTlsOptions(s.Link.Tls, s.Engine.Mode, error)) {
        return ParseResult::Error;
    }
    // Map files load in the order given, all into the same map.
    for (const std::string& f : mapFiles) {
        if (!LoadMapFile(f, s.Map, error)) {
            return ParseResult::Error;
        }
    }
    // Must follow the map files, because a tag's value is to win over the map's at the same
    // address.
    if (!tagsFile.empty() && !LoadTagsFile(tagsFile, s.Map, error)) {
        return ParseResult::Error;
    }
    // Applied last, in the order typed. The parser's reason does not say which option it came
    // from, so the area number is turned back into the option name for the message; the numbers 0
    // to 3 have to match those SlaveAreaByName gives.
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
    // With no data named, each area gets addresses 0-999. The test on tagsFile means that naming a
    // tag file is enough to keep these ranges out, even if it added nothing to the map. This has
    // to run after all the loading above, or the default ranges would be mixed with the named
    // ones.
    if (s.Map.Empty() && tagsFile.empty()) {
        for (int area = 0; area < kSlaveAreaCount; ++area) {
            s.Map.Ranges.push_back({area, 0, 1000});
        }
    }
    return ParseResult::Run;
}

} // namespace orvane::slave
