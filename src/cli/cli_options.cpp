/*
 * Turns the command line into a CliOptions value or one English error text. ParseCliArgs lets
 * ScanOptions split the arguments by kSpecs, looks for help and version, then validates and stores
 * the options one by one. Rules that tie options together follow only after that loop, so the
 * order in which the options were typed does not matter to them. The command word then decides how
 * the remaining words are read, and scan hands them to ParseScanArgs. After a return of false the
 * target may be partly filled, so its contents count only after true.
 */
#include "cli/cli_options.h"

#include "cli/cli_scan.h"
#include "config/link_settings.h"
#include "core/formats.h"
#include "core/hex.h"
#include "core/limits.h"
#include "core/option_scan.h"
#include "core/option_text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace orvane::cli {

// The defaults, ranges and limits in this text are written out by hand. A change to the ranges in
// ParseCliArgs, to kSpecs or to the protocol limits has to be repeated here. The raw string prints
// blanks and line breaks as they stand, so the columns are aligned in the source.
const char* const kCliUsage =
    R"(Usage: orvane-cli [OPTION...] read AREA START COUNT
       orvane-cli [OPTION...] write coil|register START VALUE...
       orvane-cli [OPTION...] raw HEX
       orvane-cli [OPTION...] scan
       orvane-cli [OPTION...] --tags FILE read tags [NAME...]
       orvane-cli [OPTION...] --tags FILE write tag NAME VALUE
       orvane-cli --help | --version

A Modbus master for scripts: the window's requests, interpretation and cell texts on the
command line. Options go before or after the command, as --name VALUE, --name=VALUE or
-n VALUE; "--" ends the options. A negative value needs no "--" before it.

Link options:
  -m, --mode MODE       tcp, udp, rtu, ascii, rtu-tcp, rtu-udp, ascii-tcp, ascii-udp
                        (default tcp)
  -H, --host HOST       the slave's host (default 127.0.0.1)
  -p, --port PORT       the slave's port (default 502)
  -D, --device DEV      serial device (rtu, ascii)
  -b, --baud BAUD       serial speed (default 19200)
  -P, --parity P        N, E, O, M or S (default E)
  -d, --data-bits N     5 to 8 (default 8)
  -s, --stop-bits N     1 or 2 (default 1)
      --ri MS           serial read interval timeout (default 100)
  -a, --slave ADDR      slave address 0-255 (default 1); in rtu and ascii framing 0 is the
                        broadcast: a write to it is sent and no answer awaited, a read is
                        refused
  -T, --timeout MS      response timeout (default 1000)
      --pcap FILE       write every frame sent and received, and the link's events, to
                        FILE as a pcapng capture that Wireshark and tshark decode as Modbus
The serial defaults are the Modbus serial line's: 19200 baud, even parity, 8 data bits,
1 stop bit.

Modbus/TCP Security options (TLS 1.2 or 1.3, --mode tcp only):
      --tls             connect over TLS (default port 802)
      --ca FILE         CA certificate(s) the server's certificate must chain to (PEM;
                        default: the system's trust store)
      --cert FILE       client certificate (PEM), for servers that want one
      --key FILE        its private key (PEM, unencrypted; default: taken from --cert)
      --server-name N   the name the server's certificate must carry (default: --host)
A failed handshake exits 2 with the reason (certificate not trusted, host name mismatch,
certificate expired, no client certificate accepted, or OpenSSL's text).

Read options:
  -F, --format CODES    display-format columns for registers, the codes of the grids:
                        1 signed AB, 2 signed BA, 3 unsigned AB, 4 unsigned BA,
                        5-8 32-bit unsigned AB CD, CD AB, BA DC, DC BA, 9-12 32-bit signed,
                        13-16 float, 17-20 double (AB CD EF GH, GH EF CD AB, BA DC FE HG,
                        HG FE DC BA), 21 two characters
      --dot N           decimal places of the float and double columns (default 1)
  -n, --repeat N        read N times (default 1; 0: until interrupted)
  -i, --interval S      seconds between reads (default 1)
  -o, --output FORM     text (default): a header, then per address the address and the
                        cells, separated by tabs; csv: one record per read, its time and
                        status first, then per address the value and the format cells;
                        json: one object per line and read. Coils and inputs are 0 or 1.
                        Every read gives its row or object, a failed one too (status and
                        reason). With --repeat, a summary of the requests goes to stderr at
                        the end (also on Ctrl-C).
  -r, --reference       show addresses as reference labels (00001, 10001, 40001, 30001)
                        instead of the protocol address counting from 0
  -t, --tags FILE       a tag file (CSV: area, address, name, type, order, scale, offset,
                        unit): the tag's name, engineering value and unit beside the
                        address that starts it; needed by read tags and write tag

Write options:
      --multiple        0FH or 10H for one value too

Scan options:
      --from ADDR       first address probed (default 1)
      --to ADDR         last address probed (default 247)
      --probe-timeout MS
                        silence that means nobody (default --timeout, at least 10 ms)

Other options:
  -h, --help            print this help and exit
  -V, --version         print the version and exit

Commands:
  read AREA START COUNT
                        AREA is coils, discrete, holding or input, or the function code
                        that reads it: 1 coils, 2 discrete inputs, 3 holding registers,
                        4 input registers. START counts from 0; COUNT is 1-2000 for coils
                        and discrete inputs, 1-125 for registers.
  write coil|register START VALUE...
                        One value is written with 05H (coil) or 06H (register), several
                        with 0FH or 10H (up to 1968 coils or 123 registers). Coils take 0
                        or 1, registers 0..65535 or -32768..-1 (also 0x hex).
  read tags [NAME...]   Reads the tags of --tags (all, or those named) in as few requests
                        as the limits allow; one line (row, object) per tag: name, area,
                        address, engineering value, unit.
  write tag NAME VALUE  Writes an engineering value to a coil or holding register tag:
                        05H for a coil, 06H for a 16-bit register, 10H for the 32- and
                        64-bit types (with --multiple 0FH or 10H always).
  raw HEX               A frame body (slave address, function, data) in hex, without
                        check; the envelope of the mode is added. The answer frame is
                        printed in hex.
  scan                  Probes each slave address of the range (0, broadcast, never) with
                        03H, one register at address 0. A normal answer or an exception
                        reply is a device; an answer that fails its check is "garbled" (a
                        device, perhaps on other line settings); silence within the probe
                        timeout is nobody. One line per address that answered on stdout:
                        address, outcome, response time, the answer's first bytes. Exit
                        status 3 when no address answered.
At the end (also on Ctrl-C) of a repeated read and of a scan, a summary of the link
statistics goes to stderr: requests, answers (exception replies included), timeouts, errors
(failed checks and lengths, answers that do not fit the request) and the response time's
minimum, mean and maximum. Messages go to stderr, data to stdout.

Exit status:
  0  success
  1  usage error
  2  the link could not be opened
  3  no answer in time
  4  exception reply (any function)
  5  an answer that failed its check, had a wrong length or did not fit the request
     (another byte count, echo or function code)

Examples:
  orvane-cli -p 1502 read holding 0 10 --format 3,13
  orvane-cli --port=1502 read 3 0 10 -o csv -n 10 -i 0.5
  orvane-cli -m rtu -D /dev/ttyUSB0 -a 17 write register 5 -1
  orvane-cli -m rtu -D /dev/ttyUSB0 -a 0 write coil 0 1
  orvane-cli -m rtu -D /dev/ttyUSB0 scan --from 1 --to 247 --probe-timeout 100
  orvane-cli -p 1502 --tags meter.csv read tags -o json
  orvane-cli -p 1502 --tags meter.csv write tag Setpoint 21.5
)";

namespace {

// Numbers of the command line take decimal or 0x digits.
bool ParseInt(const std::string& s, long long lo, long long hi, long long& out) {
    return ParseOptionInt(s, lo, hi, out, true);
}

// An area by name or by the function code that reads it.
bool AreaOf(const std::string& s, int& area) {
    // The area number is one less than the function code that reads it: code 3 gives area 2, the
    // holding registers. Names and codes share one map, so both spellings take the same path.
    static const std::map<std::string, int> names = {{"coils", 0}, {"discrete", 1}, {"holding", 2},
                                                     {"input", 3}, {"1", 0},        {"2", 1},
                                                     {"3", 2},     {"4", 3}};
    std::string lower;
    for (const char c : s) {
        // The cast matters because tolower is undefined for negative values, which a plain char
        // can hold for bytes above 127.
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto it = names.find(lower);
    // An unknown name leaves the caller's area untouched.
    if (it == names.end()) {
        return false;
    }
    area = it->second;
    return true;
}

// RTU and ASCII framing (on a serial line, or carried over TCP or UDP to one) make address 0
// the broadcast; Modbus TCP and UDP units 0-255 are all ordinary.
bool BroadcastAddress(const LinkOptions& link, int address) {
    return address == 0 && EnvelopeOf(link.Mode) != Envelope::Mbap;
}

} // namespace

namespace {

// Ties a row of kSpecs to its case in ParseCliArgs. Only the distinctness of the values counts,
// not their order. A new option needs an entry here, a row in kSpecs, a case in the switch and its
// lines in kCliUsage.
enum Opt {
    kMode,
    kHost,
    kPort,
    kDevice,
    kBaud,
    kParity,
    kDataBits,
    kStopBits,
    kRi,
    kSlave,
    kTimeout,
    kFormat,
    kDot,
    kRepeat,
    kInterval,
    kOutput,
    kMultiple,
    kFrom,
    kTo,
    kProbeTimeout,
    kTls,
    kCa,
    kCert,
    kKey,
    kServerName,
    kPcap,
    kReference,
    kTags,
    kHelp,
    kVersion,
};

// A row holds the long name, the short letter or 0 for none, whether a value follows, and the
// identifier. The third field must agree with the case in ParseCliArgs: --tls stands alone, while
// --ca needs the word after it.
const std::vector<OptionSpec> kSpecs = {
    {"mode", 'm', true, kMode},
    {"host", 'H', true, kHost},
    {"port", 'p', true, kPort},
    {"device", 'D', true, kDevice},
    {"baud", 'b', true, kBaud},
    {"parity", 'P', true, kParity},
    {"data-bits", 'd', true, kDataBits},
    {"stop-bits", 's', true, kStopBits},
    {"ri", 0, true, kRi},
    {"slave", 'a', true, kSlave},
    {"timeout", 'T', true, kTimeout},
    {"format", 'F', true, kFormat},
    {"dot", 0, true, kDot},
    {"repeat", 'n', true, kRepeat},
    {"interval", 'i', true, kInterval},
    {"output", 'o', true, kOutput},
    {"multiple", 0, false, kMultiple},
    {"from", 0, true, kFrom},
    {"to", 0, true, kTo},
    {"probe-timeout", 0, true, kProbeTimeout},
    {"tls", 0, false, kTls},
    {"ca", 0, true, kCa},
    {"cert", 0, true, kCert},
    {"key", 0, true, kKey},
    {"server-name", 0, true, kServerName},
    {"pcap", 0, true, kPcap},
    {"reference", 'r', false, kReference},
    {"tags", 't', true, kTags},
    {"help", 'h', false, kHelp},
    {"version", 'V', false, kVersion},
};

} // namespace

std::string CliUsageError(const std::string& error) {
    // The result is complete with its final line break: "no command given" comes out behind the
    // program's name, with the hint at --help on a second line.
    return "orvane-cli: " + error + "\nTry 'orvane-cli --help' for more information.\n";
}

bool ParseCliArgs(const std::vector<std::string>& args, CliOptions& o, std::string& error) {
    std::vector<ScannedOption> scanned;
    std::vector<std::string> positional;
    std::vector<std::string> scanArgs; // the scan's own options, checked by ParseScanArgs
    // Remembered because the default port depends on --tls, which may stand before or after
    // --port.
    bool portGiven = false;
    // Set by --server-name too, which names no file but equally has a meaning only with --tls.
    bool tlsFileGiven = false;
    if (!ScanOptions(args, kSpecs, scanned, positional, error)) {
        return false;
    }
    // Help and version are looked for in a pass of their own, so they win over a bad value or a
    // missing command elsewhere on the line. Of the two, the one given first decides. A line that
    // ScanOptions rejects does not get this far.
    for (const ScannedOption& opt : scanned) {
        if (opt.Id == kHelp) {
            o.Cmd = Command::Help;
            return true;
        }
        if (opt.Id == kVersion) {
            o.Cmd = Command::Version;
            return true;
        }
    }
    for (const ScannedOption& opt : scanned) {
        const std::string& a = opt.Name;
        const std::string& v = opt.Value;
        // Checks the current option's value against a range and builds the message from its name.
        // The target is written only on success, and the narrowing to int loses nothing because
        // the largest bound passed below is 1000000000.
        auto number = [&](long long lo, long long hi, int& out) {
            long long n = 0;
            if (!ParseInt(v, lo, hi, n)) {
                error = a + " takes a number " + std::to_string(lo) + "-" + std::to_string(hi) +
                        ", not " + v;
                return false;
            }
            out = static_cast<int>(n);
            return true;
        };
        bool ok = true;
        // For options that store a single value the last one given wins, while --format adds its
        // codes to those already collected.
        switch (opt.Id) {
        case kMode:
            if (!WorkModeFromOptionName(v, o.Link.Mode)) {
                error = "unknown mode " + v;
                ok = false;
            }
            break;
        case kHost:
            o.Link.Host = v;
            break;
        case kPort:
            ok = number(1, 65535, o.Link.Port);
            portGiven = true;
            break;
        case kDevice:
            o.Link.Device = v;
            break;
        case kBaud:
            ok = number(1, 4000000, o.Link.Baud);
            break;
        case kParity:
            // The length is tested first, so v[0] is read only when there is exactly one
            // character. Lower case is accepted but stored as upper case, the only form the parity
            // lookup in cli_master.cpp finds.
            if (v.size() != 1 || std::string("NEOMSneoms").find(v[0]) == std::string::npos) {
                error = "--parity takes N, E, O, M or S, not " + v;
                ok = false;
            } else {
                o.Link.Parity = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
            }
            break;
        case kDataBits:
            ok = number(5, 8, o.Link.DataBits);
            break;
        case kStopBits:
            ok = number(1, 2, o.Link.StopBits);
            break;
        case kRi:
            ok = number(1, 60000, o.Link.ReadIntervalMs);
            break;
        case kSlave:
            ok = number(0, 255, o.Link.Slave);
            break;
        case kTimeout:
            ok = number(1, 600000, o.Link.TimeoutMs);
            break;
        case kFormat: {
            std::stringstream list(v);
            std::string item;
            // The codes keep their typed order, and the first bad one ends the loop. A trailing
            // comma adds no item, so "3," is the single code 3.
            while (ok && std::getline(list, item, ',')) {
                long long code = 0;
                if (!ParseInt(item, 1, 21, code)) {
                    error = "--format takes display-format codes 1-21, not " + item;
                    ok = false;
                } else {
                    o.Formats.push_back(static_cast<int>(code));
                }
            }
            // An empty text yields no item and so no error inside the loop; it is caught here when
            // no code has been stored.
            if (ok && o.Formats.empty()) {
                error = "--format takes display-format codes 1-21";
                ok = false;
            }
            break;
        }
        case kDot:
            ok = number(0, 100, o.Dot);
            break;
        case kRepeat:
            ok = number(0, 1000000000, o.Repeat);
            break;
        case kInterval: {
            char* end = nullptr;
            // strtod sets errno on a range error but does not clear it on success, so an old value
            // would otherwise reject a good number.
            errno = 0;
            const double sec = std::strtod(v.c_str(), &end);
            // Text after the number, as in 5s, leaves end short of the terminator. The finiteness
            // test is needed because strtod also reads inf and nan. The upper bound of 86400
            // seconds is one day.
            if (v.empty() || errno != 0 || *end != '\0' || !std::isfinite(sec) || sec < 0 ||
                sec > 86400) {
                error = "--interval takes seconds 0-86400, not " + v;
                ok = false;
            } else {
                o.IntervalSeconds = sec;
            }
            break;
        }
        case kOutput:
            if (v == "text") {
                o.Output = OutputForm::Text;
            } else if (v == "csv") {
                o.Output = OutputForm::Csv;
            } else if (v == "json") {
                o.Output = OutputForm::Json;
            } else {
                error = "--output takes text, csv or json, not " + v;
                ok = false;
            }
            break;
        case kTls: // Modbus/TCP Security
            o.Link.Tls = true;
            break;
        case kCa:
            o.Link.TlsCa = v;
            tlsFileGiven = true;
            break;
        case kCert:
            o.Link.TlsCert = v;
            tlsFileGiven = true;
            break;
        case kKey:
            o.Link.TlsKey = v;
            tlsFileGiven = true;
            break;
        case kServerName:
            o.Link.TlsServerName = v;
            tlsFileGiven = true;
            break;
        case kPcap:
            o.PcapPath = v;
            if (o.PcapPath.empty()) {
                error = "--pcap needs a file name";
                ok = false;
            }
            break;
        case kMultiple:
            o.Multiple = true;
            break;
        case kReference:
            o.Reference = true;
            break;
        case kTags:
            o.TagsFile = v;
            break;
        case kFrom:
        case kTo:
        case kProbeTimeout:
            // Held back as name and value until the command is known: scan passes them to
            // ParseScanArgs, and with another command they are an error.
            scanArgs.insert(scanArgs.end(), {a, v});
            break;
        default:
            break;
        }
        // The first bad option ends the parse, so the error text describes that one and is not
        // overwritten by a later one.
        if (!ok) {
            return false;
        }
    }
    // Tested after the loop because --device may be typed before or after --mode.
    if (IsSerialMode(o.Link.Mode) && o.Link.Device.empty()) {
        error = "the serial modes need --device";
        return false;
    }
    // Certificate options without --tls are refused rather than ignored, so a plain connection is
    // not mistaken for an encrypted one.
    if (tlsFileGiven && !o.Link.Tls) {
        error = "--ca, --cert, --key and --server-name need --tls";
        return false;
    }
    if (o.Link.Tls && o.Link.Mode != WorkMode::ModbusTcp) {
        error = "--tls needs --mode tcp";
        return false;
    }
    // The TLS port replaces only the default: --tls alone connects to kTlsPort, while --tls -p
    // 1502 keeps 1502.
    if (o.Link.Tls && !portGiven) {
        o.Link.Port = kTlsPort;
    }
    if (positional.empty()) {
        error = "no command given";
        return false;
    }
    // For "read holding 0 10" the command is read and rest holds three words. Skipping the first
    // element relies on the empty list having been turned away above.
    const std::string cmd = positional[0];
    const std::vector<std::string> rest(positional.begin() + 1, positional.end());
    if (cmd == "scan") {
        // Plain words after scan are appended behind its options, which leaves it to ParseScanArgs
        // to judge them.
        scanArgs.insert(scanArgs.end(), rest.begin(), rest.end());
        return ParseScanArgs(scanArgs, o, error);
    }
    if (!scanArgs.empty()) {
        // The pairs are stored name first, so element 0 is the name of the first scan option
        // typed.
        error = scanArgs[0] + " is an option of scan";
        return false;
    }
    // This has to come before the plain read and write, which would reject the words tags and tag
    // as an unknown area or kind.
    if ((cmd == "read" && !rest.empty() && rest[0] == "tags") ||
        (cmd == "write" && !rest.empty() && rest[0] == "tag")) {
        if (o.TagsFile.empty()) {
            error = cmd + " " + rest[0] + " needs --tags FILE";
            return false;
        }
        if (BroadcastAddress(o.Link, o.Link.Slave) && cmd == "read") {
            error = "slave 0 is the broadcast in this mode: it takes writes, which no slave "
                    "answers; a read needs an address 1-255";
            return false;
        }
        if (cmd == "read") {
            // With nothing after the word tags the list is empty, which stands for all tags of the
            // file.
            o.TagNames.assign(rest.begin() + 1, rest.end());
            o.Cmd = Command::ReadTags;
            return true;
        }
        // rest still begins with the word tag, so NAME and VALUE make three.
        if (rest.size() != 3) {
            error = "write tag takes NAME VALUE";
            return false;
        }
        o.TagNames = {rest[1]};
        // The value stays text at this point, because the type and scale needed to convert it
        // stand in the tag file, which is not read here.
        o.TagValue = rest[2];
        o.Broadcast = BroadcastAddress(o.Link, o.Link.Slave);
        o.Cmd = Command::WriteTag;
        return true;
    }
    if (cmd == "read") {
        long long start = 0;
        long long count = 0;
        // The count is tested first, so rest[0] exists when AreaOf reads it. AreaOf also stores
        // the area, which the limit and the format check below depend on.
        if (rest.size() != 3 || !AreaOf(rest[0], o.Area)) {
            error = "read takes AREA START COUNT (AREA: coils, discrete, holding, input, or "
                    "the function code 1, 2, 3, 4)";
            return false;
        }
        if (BroadcastAddress(o.Link, o.Link.Slave)) {
            error = "slave 0 is the broadcast in this mode: it takes writes, which no slave "
                    "answers; a read needs an address 1-255";
            return false;
        }
        // The limit follows the area: by the usage text, 2000 for coils and discrete inputs and
        // 125 for registers.
        const int limit = ReadLimit(o.Area, ReadLimits::Protocol);
        if (!ParseInt(rest[1], 0, 65535, start)) {
            error = "START is an address 0-65535, not " + rest[1];
            return false;
        }
        if (!ParseInt(rest[2], 1, limit, count)) {
            error = "COUNT is 1-" + std::to_string(limit) + " for this area, not " + rest[2];
            return false;
        }
        // Both numbers can be in range while the block is not: 65530 with 10 would end at 65539,
        // whereas 65526 with 10 ends exactly at 65535 and passes.
        if (start + count > 65536) {
            error = "START + COUNT runs past address 65535";
            return false;
        }
        // Areas 0 and 1 hold single bits, which have no byte order or number type to choose.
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
        // At least three words are needed: the kind, START and one value. The size test also
        // guards the look at rest[0].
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
        // The values begin at index 2, behind the kind and START.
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
            // Negative numbers become their 16-bit two's complement pattern: -1 is stored as 65535
            // and -32768 as 32768. Coil values 0 and 1 pass through unchanged.
            o.Values.push_back(static_cast<int>(n & 0xFFFF));
        }
        // A write request carries its data along, so its limits are lower than those of a read.
        // For registers, function, address, quantity and byte count take 6 bytes; with 123
        // registers of 2 bytes that makes 252, within the 253 bytes a Modbus PDU may have.
        const std::size_t limit = static_cast<std::size_t>(
            o.WriteCoils ? kProtocolMaxWriteBits : kProtocolMaxWriteRegisters);
        if (o.Values.size() > limit) {
            error = "at most " + std::to_string(limit) + " values in one write";
            return false;
        }
        // The last address is start plus the number of values minus one: two values at 65534 still
        // fit, two at 65535 do not.
        if (start + static_cast<long long>(o.Values.size()) > 65536) {
            error = "the values run past address 65535";
            return false;
        }
        // With slave 0 this is true in rtu mode and false in tcp mode, where 0 is an ordinary
        // unit.
        o.Broadcast = BroadcastAddress(o.Link, o.Link.Slave);
        o.Cmd = Command::Write;
        return true;
    }
    if (cmd == "raw") {
        // Hex pairs, in one argument or several, with blanks between pairs if wished.
        std::string hex;
        // Without any word after raw this starts out false. The later tests are joined to it with
        // "and", so a single bad word or digit settles the result.
        bool clean = !rest.empty();
        for (const std::string& r : rest) {
            std::stringstream words(r);
            std::string w;
            while (words >> w) {
                // Each word must consist of whole pairs: "0103 0000" passes, while "010 3" is
                // refused although its digits add up to two bytes.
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
        // Two digits make a byte, so 4 to 508 digits are 2 to 254 bytes: at least address and
        // function, at most the address and a PDU of 253 bytes.
        if (hex.size() < 4 || hex.size() > 508) {
            error = "a frame body holds 2 to 254 bytes";
            return false;
        }
        // The way through bytes gives the stored hex one uniform spelling, whichever case was
        // typed.
        o.RawHex = BytesToHex(HexStrToBytes(hex));
        // The frame's own first byte decides here, not --slave: a body starting with 00 is a
        // broadcast in rtu mode whatever address the options name. The length test above ensures
        // that both digits exist.
        o.Broadcast = BroadcastAddress(o.Link, HexDigitValue(hex[0]) * 16 + HexDigitValue(hex[1]));
        o.Cmd = Command::Raw;
        return true;
    }
    error = "unknown command " + cmd;
    return false;
}

} // namespace orvane::cli
