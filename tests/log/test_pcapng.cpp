// Traffic captures read back by tshark: the pcapng writer's blocks, the Modbus packets of all
// eight work modes, files cut after any block, write failures, the capture thread, and the
// real exchange of our framing with the pymodbus slave on loopback.
#include "core/completeness.h"
#include "core/framing.h"
#include "core/hex.h"
#include "log/capture_file.h"
#include "log/capture_sink.h"
#include "log/pcapng_writer.h"
#include "temp_files.h"
#include "transport/pty_pair.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <ostream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Writes captures at three levels of the log code (single blocks, a capture file, a sink with its
// own queue) and compares the result with exact bytes or with what tshark prints for the file.
// Helpers frame Modbus bodies with the core, wrap them in time-stamped records, and turn tshark's
// tab-separated output into one struct per packet, so that a test can walk records and packets
// side by side by index. That pairing holds only while each record gives exactly one packet. Tests
// that need tshark or the right to mount skip themselves without it. The last part starts a child
// process, talks to it over a socket or a pty, and captures that traffic as it happens.
extern char** environ;

namespace fs = std::filesystem;
using namespace orvane;
using orvane::test::ReadFile;
using orvane::test::TempDir;

namespace {

// ---- tshark ---------------------------------------------------------------------------------

bool HaveTshark() {
    return std::system("command -v tshark >/dev/null 2>&1") == 0;
}

struct ToolResult {
    int Status = -1; // exit status, -1 when it did not exit normally
    std::string Out;
};

// Runs tshark with `args` (already quoted); its standard error (the note about running as
// root among it) is left out of Out.
ToolResult Tshark(const std::string& args) {
    // Status starts at -1, so a shell that could not be started looks to the caller like a tool
    // that failed, not like an empty but good result.
    ToolResult r;
    const std::string command = "tshark " + args + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return r;
    }
    char buffer[4096];
    std::size_t n;
    // The pipe is read to its end before pclose(), which waits for the child. Closing earlier
    // could end a tshark that still has output to write. Appending by count keeps the bytes just
    // as they came.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        r.Out.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    // pclose() hands back a wait status, not an exit code: an exit code of 2 has to be unpacked
    // with WEXITSTATUS. A child ended by a signal has no exit code and gives -1.
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Single quotes keep spaces and shell characters in a path literal. The text must hold no single
// quote of its own, which would end the quoting early.
std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

// Cuts at every separator and keeps empty parts, since an empty column means that a packet lacks
// that field. An empty input gives no parts at all.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) {
        parts.push_back(part);
    }
    // getline() does not report an empty part after the last separator. "a\t" would give only
    // {"a"}; with this step it gives {"a", ""}, so a packet whose last column is empty keeps its
    // column count.
    if (!s.empty() && s.back() == sep) {
        parts.emplace_back();
    }
    return parts;
}

// One decoded packet, the fields this file checks.
struct Decoded {
    // The order of these members is the order of the columns asked for in Decode(), which fills
    // the struct by position. A new field must go into both lists at the same place. A field that
    // a packet does not have is an empty string.
    std::string Number, Time, Direction, TransId, MbapUnit, MbapLength, RtuUnit, Function,
        RequestFrame, Payload, Comment, Dissector, Ipv4Src, Ipv4Dst, Ipv6Src, Ipv6Dst, SrcPort,
        DstPort, Interface, Exception, Info;
};

// Gives one entry per packet, in file order. `options` goes before -r and carries preferences such
// as another Modbus port. A failed run is recorded as a test failure here, but the function still
// returns, so callers must check the size before they index the result.
std::vector<Decoded> Decode(const std::string& file, const std::string& options = {}) {
    static const char* fields[] = {"frame.number",          "frame.time_epoch",
                                   "frame.p2p_dir",         "mbtcp.trans_id",
                                   "mbtcp.unit_id",         "mbtcp.len",
                                   "mbrtu.unit_id",         "modbus.func_code",
                                   "modbus.request_frame",  "exported_pdu.exported_pdu",
                                   "frame.comment",         "exported_pdu.prot_name",
                                   "exported_pdu.ipv4_src", "exported_pdu.ipv4_dst",
                                   "exported_pdu.ipv6_src", "exported_pdu.ipv6_dst",
                                   "exported_pdu.src_port", "exported_pdu.dst_port",
                                   "frame.interface_id",    "modbus.exception_code",
                                   "_ws.col.Info"};
    // With occurrence=f only the first value of a repeated field is printed, so each field stays
    // one plain value in its column.
    std::string args =
        options + " -r " + Quoted(file) + " -T fields -E separator=/t" + " -E occurrence=f";
    for (const char* f : fields) {
        args += std::string(" -e ") + f;
    }
    const ToolResult r = Tshark(args);
    EXPECT_EQ(r.Status, 0) << "tshark could not read " << file;
    std::vector<Decoded> out;
    for (const std::string& line : Split(r.Out, '\n')) {
        // Only the tail after the last newline is empty here. A packet without any of the fields
        // would still print the tabs between its columns.
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> v = Split(line, '\t');
        // Makes v[20] below valid even when a line came back with fewer columns; the columns added
        // are empty.
        v.resize(std::size(fields));
        out.push_back({v[0],  v[1],  v[2],  v[3],  v[4],  v[5],  v[6],  v[7],  v[8],  v[9], v[10],
                       v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19], v[20]});
    }
    return out;
}

// tshark's expert summary: the sections of errors (malformed packets among them) and warnings
// must be absent; notes and comments may be there.
void ExpectNoExpertTrouble(const std::string& file, const std::string& options = {}) {
    // -q leaves out the packet list, so only the summary is searched for its section titles. The
    // status is checked as well, because a run that failed would print no titles either and would
    // look like a good file.
    const ToolResult r = Tshark(options + " -r " + Quoted(file) + " -q -z expert");
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out.find("Errors ("), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("Warns ("), std::string::npos) << r.Out;
    // A second look, with a display filter that passes only malformed packets: an empty listing
    // means there are none.
    const ToolResult malformed = Tshark(options + " -r " + Quoted(file) + " -Y _ws.malformed");
    EXPECT_EQ(malformed.Status, 0);
    EXPECT_EQ(malformed.Out, "");
}

// tshark prints bytes in lower case while BytesToHex() gives upper case, so wire bytes pass
// through here before they are compared with Payload.
std::string LowerHex(std::string_view bytes) {
    std::string hex = BytesToHex(bytes);
    for (char& c : hex) {
        // tolower() is defined only for values of unsigned char and EOF, hence the cast before the
        // call.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return hex;
}

// How the Modbus dissectors take a frame: "Query" or "Response". The MBAP dissectors go by
// the slave's port; the RTU dissector guesses from the function and the length, and the echo
// of a 05H/06H write looks the same both ways ("unknown", with no expert warning).
std::string ExpectedKind(WorkMode mode, bool sent, int function) {
    if (EnvelopeOf(mode) == Envelope::Crc && (function == 5 || function == 6)) {
        return "unknown";
    }
    return sent ? "Query" : "Response";
}

// The answer is tied to its request (modbus.request_frame) when both were told apart and the
// answer is not an exception.
bool ExpectRequestLink(WorkMode mode, bool sent, int function, bool exception) {
    // An answer to function 06H in ModbusRtu is of kind "unknown", so no link is expected, while
    // the same answer in ModbusTcp is a "Response" and must point to its request. Requests give
    // false in every mode.
    return !sent && !exception && ExpectedKind(mode, sent, function) == "Response";
}

// Removes leading spaces only, so that the start of the Info column can be compared with "Query:"
// or "Response:". Text made of nothing but spaces becomes empty.
std::string Trimmed(const std::string& s) {
    const std::size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
}

// "1700000000.001000000": tshark's epoch time of a microsecond time stamp.
std::string EpochText(std::int64_t micros) {
    char buffer[40];
    // tshark prints nine decimals, so the six digits of the microseconds get three zeros after
    // them. The %06 matters: for 1700000000001000 the remainder is 1000, which must come out as
    // 001000. The time must not be negative, or the remainder would carry a sign.
    std::snprintf(buffer, sizeof buffer, "%lld.%06lld000", static_cast<long long>(micros / 1000000),
                  static_cast<long long>(micros % 1000000));
    return buffer;
}

std::chrono::system_clock::time_point AtMicros(std::int64_t micros) {
    return std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
}

// A fixed start makes every expected time computable: tests add small offsets to it and compare
// the printed text exactly.
constexpr std::int64_t kT0 = 1700000000000000; // 2023-11-14 22:13:20 UTC

// A macro and not a function, because GTEST_SKIP() returns from the function it stands in; inside
// a helper it would leave only the helper and the test would go on. The do/while makes it one
// statement that takes a semicolon.
#define REQUIRE_TSHARK()                                                                           \
    do {                                                                                           \
        if (!HaveTshark()) {                                                                       \
            GTEST_SKIP() << "tshark is not installed (scripts/setup.sh test installs it)";         \
        }                                                                                          \
    } while (0)

// ---- Frames of every mode, made by the core's framing ----------------------------------------

struct Exchange {
    // Passed to the framing in every mode, but compared only in the modes with an MBAP header,
    // where tshark shows a transaction id.
    int TransId;
    int Unit;
    int Function;        // of the request
    int AnswerFunction;  // of the answer (bit 7 set for an exception)
    std::string Request; // body: unit + PDU, hex
    std::string Answer;  // body, hex
};

// Each row covers another case: a plain read, a write whose answer echoes the request, a bit read
// (10 coils need 2 data bytes), an exception, and a write of several registers. 65535 is the
// largest id that fits the 16-bit field. In "018402" the function byte is 04H with bit 7 set, and
// 02 is the exception code.
std::vector<Exchange> Exchanges() {
    return {
        {1, 1, 3, 3, ReadRequestBody(1, 3, 0, 2), "010304000103E8"},
        {2, 17, 6, 6, Write2ByteRegisterBody(17, 5, 0x1234), Write2ByteRegisterBody(17, 5, 0x1234)},
        {3, 247, 1, 1, ReadRequestBody(247, 1, 0, 10), "F7010249 01"},
        {4, 1, 4, 0x84, ReadRequestBody(1, 4, 0, 1), "018402"},
        {65535, 2, 16, 16, WriteToRegisterBody(2, 1, 2, "00010002", "10"), "021000000002"},
    };
}

// Turns a body into the bytes of a full frame: spaces are dropped, FrameHex() adds the envelope of
// the mode, and the hex text becomes bytes. The answer "F7010249 01" is why spaces must go first.
std::string WireBytes(WorkMode mode, const std::string& bodyHex, int transId) {
    std::string compact;
    for (char c : bodyHex) {
        if (c != ' ') {
            compact += c;
        }
    }
    return HexStrToBytes(FrameHex(mode, compact, transId));
}

// A serial link has a name and no endpoints; a network link has endpoints and an empty name, so
// its interface name has to be built from them. The remote port is 502 because the MBAP dissectors
// look for that port unless told otherwise.
CaptureLink LinkOf(WorkMode mode) {
    CaptureLink link;
    link.Mode = mode;
    if (IsSerialMode(mode)) {
        link.Name = "/dev/ttyUSB0";
    } else {
        link.Local = {"127.0.0.1", 40001};
        link.Remote = {"127.0.0.1", 502};
    }
    return link;
}

// Opened, every exchange (request, answer), closed; time stamps 1 ms apart.
std::vector<CaptureRecord> ModeRecords(WorkMode mode) {
    // Gives 12 records for the 5 exchanges: index 0 is the opening, 2k+1 the request and 2k+2 the
    // answer of exchange k, and 11 the closing. Record i has the time kT0 + 1000 * i.
    // TsharkDecodesEveryFrame counts on both rules.
    std::vector<CaptureRecord> records;
    const CaptureLink link = LinkOf(mode);
    std::int64_t t = kT0;
    records.push_back({CaptureKind::LinkOpened, AtMicros(t), link, {}, {}});
    for (const Exchange& e : Exchanges()) {
        t += 1000;
        records.push_back(
            {CaptureKind::Sent, AtMicros(t), link, WireBytes(mode, e.Request, e.TransId), {}});
        t += 1000;
        records.push_back(
            {CaptureKind::Received, AtMicros(t), link, WireBytes(mode, e.Answer, e.TransId), {}});
    }
    t += 1000;
    records.push_back({CaptureKind::LinkClosed, AtMicros(t), link, {}, {}});
    return records;
}

// ASSERT_* leaves only this helper, not the test that called it. A failure here is recorded, and
// the test goes on to read whatever is in the file.
void WriteRecords(const std::string& path, const std::vector<CaptureRecord>& records) {
    CaptureFile file;
    ASSERT_EQ(file.Open(path), 0);
    for (const CaptureRecord& r : records) {
        ASSERT_EQ(file.Write(r), 0);
    }
    // The result of closing is checked too, since a file can still fail at that point.
    ASSERT_EQ(file.Close(), 0);
}

// Name becomes the last part of the test's name, so it must be unique and made of letters, digits
// and underscores. Dissector is the name that the capture must carry for packets of this mode.
struct ModeCase {
    WorkMode Mode;
    const char* Name;
    const char* Dissector;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the type. Without it a failing parameter would be shown as raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.Name;
}

class CaptureModes : public ::testing::TestWithParam<ModeCase> {};

} // namespace

// ---- Blocks ---------------------------------------------------------------------------------

TEST(PcapngBlocks, SectionHeaderLayout) {
    // With no application name there is no option list at all, only the 28 fixed bytes. 1C000000
    // is 28 in little-endian order and stands at both ends; the eight FF bytes are a section
    // length of -1, meaning not given.
    const std::string shb = SectionHeaderBlock("");
    ASSERT_EQ(shb.size(), 28u);
    EXPECT_EQ(BytesToHex(shb), "0A0D0D0A1C0000004D3C2B1A01000000FFFFFFFFFFFFFFFF1C000000");
    // An option: code 4 (shb_userappl), length 6, "Orvane" padded to 8, the end of options.
    const std::string withApp = SectionHeaderBlock("Orvane");
    EXPECT_EQ(withApp.size(), 28u + 4 + 8 + 4);
    // The options begin at offset 24, where the closing length stood in the shorter block. The 16
    // bytes read are 4 of option header, 8 of padded text and 4 for the end of options. The
    // option's length says 6: padding is not counted.
    EXPECT_EQ(BytesToHex(withApp.substr(24, 16)), "040006004F727661"
                                                  "6E65000000000000");
}

TEST(PcapngBlocks, PacketLayoutAndPadding) {
    // The two halves of the time stamp differ (1 and 2) so that a swap would show: the high half
    // is written first, each half in little-endian order. Five data bytes are chosen because they
    // need padding.
    const PcapngPacket p{2, 0x0000000100000002, PacketDirection::Inbound, "abcde", ""};
    const std::string epb = EnhancedPacketBlock(p);
    // 28 header bytes, 5 data bytes padded to 8, epb_flags (8), end of options (4), length (4).
    ASSERT_EQ(epb.size(), 28u + 8 + 8 + 4 + 4);
    // The total length 34000000 is 52, which is 28 + 8 + 8 + 4 + 4. The two last fields are the
    // captured and the original length, both 5: padding is left out of them.
    EXPECT_EQ(BytesToHex(epb.substr(0, 28)),
              "06000000340000000200000001000000020000000500000005000000");
    EXPECT_EQ(BytesToHex(epb.substr(28, 8)), "6162636465000000");
    // Option code 2, length 4, value 1: the value that marks an inbound packet.
    EXPECT_EQ(BytesToHex(epb.substr(36, 8)), "0200040001000000");
    EXPECT_EQ(epb.substr(epb.size() - 4), epb.substr(4, 4)); // the length at both ends
}

TEST(PcapngBlocks, UpperPduTagsInNetworkOrder) {
    // Unlike the pcapng blocks around them, these tags are big-endian: port 40000 appears as
    // 00009C40 and 502 as 000001F6. The tag length counts the padding, so the five letters of
    // "mbtcp" are stored as 8 bytes with length 0008. An end tag of zeros comes before the payload
    // byte 01.
    UpperPduTags tags;
    tags.Dissector = "mbtcp";
    tags.SourceAddress = AddressBytes("10.0.0.1");
    tags.DestinationAddress = AddressBytes("10.0.0.2");
    tags.Ports = UpperPduTags::PortType::Tcp;
    tags.SourcePort = 40000;
    tags.DestinationPort = 502;
    EXPECT_EQ(BytesToHex(UpperPduPacket(tags, "\x01")),
              "000C00086D62746370000000001400040A0000010015000"
              "40A000002"
              "00180004000000020019000400009C40001A0004000001F6"
              "0000000001");
}

TEST(PcapngBlocks, AddressText) {
    // Only numeric addresses give bytes: 4 for IPv4, 16 for IPv6, with or without brackets. Names
    // are not looked up, and a part above 255 makes the whole text no address. The empty result is
    // how callers tell that there is none.
    EXPECT_EQ(BytesToHex(AddressBytes("127.0.0.1")), "7F000001");
    EXPECT_EQ(AddressBytes("::1").size(), 16u);
    EXPECT_EQ(AddressBytes("[::1]"), AddressBytes("::1"));
    EXPECT_EQ(AddressBytes("localhost"), "");
    EXPECT_EQ(AddressBytes("127.0.0.256"), "");
    EXPECT_EQ(AddressBytes(""), "");
}

TEST(PcapngWriter, PacketOfNoInterfaceIsRefused) {
    TempDir dir("pcapng");
    PcapngWriter w;
    ASSERT_EQ(w.Open(dir.prefix() + "a.pcapng", "t"), 0);
    // A packet refers to its interface by index, and a reader can resolve it only if that
    // interface was described earlier in the file. Index 0 does not exist yet, so the packet is
    // refused.
    EXPECT_EQ(w.WritePacket({0, kT0, PacketDirection::Outbound, "x", ""}), EINVAL);
    EXPECT_EQ(w.Error(), 0); // refused, the file stays as it was and the writer goes on
    // Starts at 9 so that the 0 checked below must have been stored by AddInterface().
    std::uint32_t index = 9;
    EXPECT_EQ(w.AddInterface(kLinkTypeUpperPdu, "if", "", &index), 0);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(w.WritePacket({0, kT0, PacketDirection::Outbound, "x", ""}), 0);
    EXPECT_EQ(w.Close(), 0);
    // The same packet that was just accepted is refused after Close(), with another error than the
    // one for a wrong interface.
    EXPECT_EQ(w.WritePacket({0, kT0, PacketDirection::Outbound, "x", ""}), EBADF);
}

// ---- Every work mode, read back by tshark ---------------------------------------------------

TEST_P(CaptureModes, TsharkDecodesEveryFrame) {
    REQUIRE_TSHARK();
    const ModeCase& c = GetParam();
    TempDir dir("pcapng");
    const std::string path = dir.prefix() + "capture.pcapng";
    const std::vector<CaptureRecord> records = ModeRecords(c.Mode);
    WriteRecords(path, records);

    const std::vector<Decoded> d = Decode(path);
    // ASSERT and not EXPECT: the loop indexes records and packets with the same i, so the counts
    // must agree before it starts.
    ASSERT_EQ(d.size(), records.size()); // every record is one packet
    ExpectNoExpertTrouble(path);
    const std::vector<Exchange> ex = Exchanges();
    const bool ascii = EnvelopeOf(c.Mode) == Envelope::AsciiLrc;
    const bool mbap = EnvelopeOf(c.Mode) == Envelope::Mbap;
    for (std::size_t i = 0; i < d.size(); ++i) {
        SCOPED_TRACE("packet " + d[i].Number);
        const CaptureRecord& r = records[i];
        EXPECT_EQ(d[i].Time, EpochText(kT0 + 1000 * static_cast<std::int64_t>(i)));
        EXPECT_EQ(d[i].Interface, "0"); // one link, one interface
        if (r.Kind == CaptureKind::LinkOpened || r.Kind == CaptureKind::LinkClosed) {
            EXPECT_EQ(d[i].Comment,
                      r.Kind == CaptureKind::LinkOpened ? "link opened" : "link closed");
            // Opening and closing a link are no traffic, so these packets carry a comment but
            // neither a direction nor anything for a Modbus dissector.
            EXPECT_EQ(d[i].Direction, "");
            EXPECT_EQ(d[i].Function, "");
            continue;
        }
        const bool sent = r.Kind == CaptureKind::Sent;
        // Index 0 is the opening record, so packets 1 and 2 belong to exchange 0, 3 and 4 to
        // exchange 1, and 9 and 10 to exchange 4.
        const Exchange& e = ex[(i - 1) / 2];
        EXPECT_EQ(d[i].Direction, sent ? "0" : "1"); // P2P_DIR_SENT / P2P_DIR_RECV
        EXPECT_EQ(d[i].Payload, LowerHex(r.Bytes));  // the bytes on the wire, all of them
        EXPECT_EQ(d[i].Dissector, c.Dissector);
        if (IsNetworkMode(c.Mode)) {
            EXPECT_EQ(d[i].Ipv4Src, "127.0.0.1");
            // Source and destination swap with the direction: an answer comes from port 502. The
            // MBAP dissectors tell queries from responses by this.
            EXPECT_EQ(d[i].SrcPort, sent ? "40001" : "502");
            EXPECT_EQ(d[i].DstPort, sent ? "502" : "40001");
        }
        // ASCII frames are shown as text lines and not decoded as Modbus, so the mode is kept in
        // the packet comment, and the field checks below do not apply.
        if (ascii) {
            EXPECT_EQ(d[i].Comment, ModeName(c.Mode));
            EXPECT_EQ(d[i].Function, "");
            continue;
        }
        EXPECT_EQ(d[i].Comment, "");
        const bool exception = !sent && (e.AnswerFunction & 0x80) != 0;
        EXPECT_EQ(d[i].Function, std::to_string(e.Function)); // without the exception bit
        EXPECT_EQ(d[i].Exception, exception ? "2" : "");
        // rfind() with position 0 can match only at the start, so this checks a prefix without
        // searching the rest of the text.
        EXPECT_EQ(Trimmed(d[i].Info).rfind(ExpectedKind(c.Mode, sent, e.Function) + ":", 0), 0u)
            << d[i].Info;
        // An answer is matched to its request: the dissector knew which was which.
        EXPECT_EQ(d[i].RequestFrame,
                  ExpectRequestLink(c.Mode, sent, e.Function, exception) ? std::to_string(i) : "")
            << "frame numbers from 1";
        if (mbap) {
            EXPECT_EQ(d[i].TransId, std::to_string(e.TransId));
            EXPECT_EQ(d[i].MbapUnit, std::to_string(e.Unit));
            // The MBAP length counts what follows it, and 6 bytes come before: transaction id,
            // protocol id and the length itself. A read request has 12 bytes, so the field says 6.
            EXPECT_EQ(d[i].MbapLength, std::to_string(r.Bytes.size() - 6));
        } else {
            EXPECT_EQ(d[i].RtuUnit, std::to_string(e.Unit));
        }
    }
}

// Each mode becomes a test of its own, named after the mode. The expected dissector follows the
// framing, not the transport: RTU frames carried over TCP or UDP still go to "mbrtu", and only the
// MBAP modes differ between TCP and UDP.
INSTANTIATE_TEST_SUITE_P(
    AllModes, CaptureModes,
    ::testing::Values(ModeCase{WorkMode::ModbusTcp, "ModbusTcp", "mbtcp"},
                      ModeCase{WorkMode::ModbusUdp, "ModbusUdp", "mbudp"},
                      ModeCase{WorkMode::ModbusRtu, "ModbusRtu", "mbrtu"},
                      ModeCase{WorkMode::ModbusAscii, "ModbusAscii", "data-text-lines"},
                      ModeCase{WorkMode::RtuOverTcp, "RtuOverTcp", "mbrtu"},
                      ModeCase{WorkMode::RtuOverUdp, "RtuOverUdp", "mbrtu"},
                      ModeCase{WorkMode::AsciiOverTcp, "AsciiOverTcp", "data-text-lines"},
                      ModeCase{WorkMode::AsciiOverUdp, "AsciiOverUdp", "data-text-lines"}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.Name); });

TEST(Capture, Ipv6AddressesAndOneInterfacePerLink) {
    REQUIRE_TSHARK();
    TempDir dir("pcapng");
    const std::string path = dir.prefix() + "links.pcapng";
    CaptureLink v6{WorkMode::ModbusTcp, "[::1]:502", {"::1", 40002}, {"::1", 502}};
    CaptureLink serial{WorkMode::ModbusRtu, "/dev/ttyS0", {}, {}};
    const std::string request = WireBytes(WorkMode::ModbusTcp, ReadRequestBody(1, 3, 0, 1), 7);
    const std::string rtu = WireBytes(WorkMode::ModbusRtu, ReadRequestBody(1, 3, 0, 1), 0);
    // The records alternate between two links on purpose. Interfaces are numbered in the order in
    // which their links first appear, so the IPv6 link gets 0 and the serial one 1, and the IPv6
    // link must get 0 back when it returns.
    WriteRecords(path, {{CaptureKind::Sent, AtMicros(kT0), v6, request, {}},
                        {CaptureKind::Sent, AtMicros(kT0 + 1), serial, rtu, {}},
                        {CaptureKind::LinkFailed, AtMicros(kT0 + 2), v6, {}, "Connection reset"},
                        {CaptureKind::Sent, AtMicros(kT0 + 3), v6, request, {}}});
    const std::vector<Decoded> d = Decode(path);
    ASSERT_EQ(d.size(), 4u);
    ExpectNoExpertTrouble(path);
    EXPECT_EQ(d[0].Ipv6Src, "::1");
    EXPECT_EQ(d[0].Ipv6Dst, "::1");
    EXPECT_EQ(d[0].TransId, "7");
    EXPECT_EQ(d[0].Interface, "0");
    EXPECT_EQ(d[1].Interface, "1");
    EXPECT_EQ(d[1].RtuUnit, "1");
    EXPECT_EQ(d[2].Comment, "link failed: Connection reset");
    EXPECT_EQ(d[3].Interface, "0"); // the same link again: its interface again
    // Prints the interface name of each packet, one per line, which shows that the index leads to
    // the right description and not just to the right number.
    const ToolResult names = Tshark("-r " + Quoted(path) + " -T fields -e frame.interface_name");
    EXPECT_EQ(names.Out, "[::1]:502\n/dev/ttyS0\n[::1]:502\n[::1]:502\n");
}

TEST(Capture, BytesThatAreNoWholeFrameAreData) {
    REQUIRE_TSHARK();
    struct Case {
        WorkMode Mode;
        CaptureKind Kind;
        std::string Bytes;
        bool Whole;
    };
    // The whole frames from which the cases are cut: 13 bytes for Modbus TCP (6 before the body of
    // 7) and 9 for RTU (the body and a CRC of 2).
    const std::string tcp = WireBytes(WorkMode::ModbusTcp, "010304000103E8", 9);
    const std::string rtu = WireBytes(WorkMode::ModbusRtu, "010304000103E8", 0);
    const std::string rtuRequest = WireBytes(WorkMode::ModbusRtu, ReadRequestBody(1, 3, 0, 2), 0);
    // A record goes to a Modbus dissector only if its bytes are exactly one frame. Too few bytes,
    // bytes left over and two frames in one read all fail that. Strings with zero bytes are built
    // with an explicit length, because a plain literal would end at the first zero.
    const std::vector<Case> cases = {
        {WorkMode::ModbusTcp, CaptureKind::Received, tcp, true},
        {WorkMode::ModbusTcp, CaptureKind::Received, tcp.substr(0, 5), false}, // a fragment
        {WorkMode::ModbusTcp, CaptureKind::Received, tcp + std::string(1, '\0'),
         false},                                                           // bytes after it
        {WorkMode::ModbusTcp, CaptureKind::Sent, tcp.substr(0, 7), false}, // cut request
        {WorkMode::ModbusUdp, CaptureKind::Received, std::string("\x00\x01\x00\x00\x00\x00", 6),
         false}, // a length field of 0
        {WorkMode::ModbusRtu, CaptureKind::Received, rtu, true},
        {WorkMode::ModbusRtu, CaptureKind::Received, "\xFF", false},           // line noise
        {WorkMode::ModbusRtu, CaptureKind::Received, rtu.substr(0, 6), false}, // late half
        {WorkMode::ModbusRtu, CaptureKind::Sent, rtuRequest, true},
        {WorkMode::ModbusRtu, CaptureKind::Sent, "\x01\x03", false},     // typed by hand
        {WorkMode::RtuOverTcp, CaptureKind::Received, rtu + rtu, false}, // two at once
    };
    TempDir dir("pcapng");
    const std::string path = dir.prefix() + "parts.pcapng";
    std::vector<CaptureRecord> records;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        records.push_back({cases[i].Kind,
                           AtMicros(kT0 + static_cast<std::int64_t>(i)),
                           LinkOf(cases[i].Mode),
                           cases[i].Bytes,
                           {}});
    }
    WriteRecords(path, records);
    const std::vector<Decoded> d = Decode(path);
    ASSERT_EQ(d.size(), cases.size());
    // This is the reason for the split into frames and data: a fragment handed to a Modbus
    // dissector could be reported as malformed, though the capture itself is right.
    ExpectNoExpertTrouble(path);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("packet " + d[i].Number);
        EXPECT_EQ(d[i].Payload, LowerHex(cases[i].Bytes)); // every byte is kept either way
        EXPECT_EQ(d[i].Function.empty(), !cases[i].Whole);
        EXPECT_EQ(d[i].Comment,
                  cases[i].Whole ? std::string()
                                 : std::string(ModeName(cases[i].Mode)) + ": not one whole frame");
    }
}

TEST(Capture, UnknownAddressesFallBack) {
    REQUIRE_TSHARK();
    TempDir dir("pcapng");
    const std::string path = dir.prefix() + "addresses.pcapng";
    // Our own address not asked for; a slave known by its name only.
    const CaptureLink noLocal{WorkMode::ModbusTcp, "", {}, {"127.0.0.1", 502}};
    const CaptureLink byName{WorkMode::ModbusUdp, "plc.example:502", {}, {"plc.example", 502}};
    // One request serves both links, since Modbus TCP and Modbus UDP share the MBAP envelope. Its
    // id 5 must be found in both packets.
    const std::string request = WireBytes(WorkMode::ModbusTcp, ReadRequestBody(1, 3, 0, 1), 5);
    WriteRecords(path, {{CaptureKind::Sent, AtMicros(kT0), noLocal, request, {}},
                        {CaptureKind::Sent, AtMicros(kT0 + 1), byName, request, {}}});
    const std::vector<Decoded> d = Decode(path);
    ASSERT_EQ(d.size(), 2u);
    ExpectNoExpertTrouble(path);
    EXPECT_EQ(d[0].Ipv4Src, "0.0.0.0");
    EXPECT_EQ(d[0].Ipv4Dst, "127.0.0.1");
    EXPECT_EQ(d[0].DstPort, "502");
    EXPECT_EQ(d[0].TransId, "5");
    // A host name has no numeric form, so no address is written for it. The port is kept, and that
    // is enough for the dissector to find the frame.
    EXPECT_EQ(d[1].Ipv4Dst, "");
    EXPECT_EQ(d[1].DstPort, "502");
    EXPECT_EQ(d[1].TransId, "5");
    const ToolResult names = Tshark("-r " + Quoted(path) + " -T fields -e frame.interface_name");
    // An empty link name is replaced by transport, address and port; a name that was given is used
    // unchanged. The checks below add brackets around an IPv6 address and the plain "serial" for a
    // serial link without a name.
    EXPECT_EQ(names.Out, "tcp 127.0.0.1:502\nplc.example:502\n");
    EXPECT_EQ(CaptureInterfaceName({WorkMode::RtuOverUdp, "", {}, {"::1", 1502}}),
              "udp [::1]:1502");
    EXPECT_EQ(CaptureInterfaceName({WorkMode::ModbusAscii, "", {}, {}}), "serial");
}

// ---- Cut files and write failures -----------------------------------------------------------

TEST(Capture, FileCutAfterAnyBlockStillReads) {
    REQUIRE_TSHARK();
    TempDir dir("pcapng");
    const std::string path = dir.prefix() + "whole.pcapng";
    const std::vector<CaptureRecord> records = ModeRecords(WorkMode::ModbusTcp);
    // The size after each block: what a process stopped right then leaves on disk.
    std::vector<std::pair<std::uint64_t, std::size_t>> ends; // size, packets
    {
        // Works on the writer directly and not through CaptureFile, because the size is needed
        // after each block. The table gets 14 entries: the section header, the interface and 12
        // packets.
        PcapngWriter w;
        ASSERT_EQ(w.Open(path, "Orvane"), 0);
        ends.emplace_back(w.BytesWritten(), 0); // a capture started, nothing seen yet
        std::uint32_t index = 0;
        ASSERT_EQ(w.AddInterface(kLinkTypeUpperPdu, "tcp", "Modbus TCP", &index), 0);
        ends.emplace_back(w.BytesWritten(), 0);
        for (std::size_t i = 0; i < records.size(); ++i) {
            const CapturePacket p = MakeCapturePacket(records[i]);
            ASSERT_EQ(w.WritePacket({index, kT0 + static_cast<std::int64_t>(i), p.Direction, p.Data,
                                     p.Comment}),
                      0);
            ends.emplace_back(w.BytesWritten(), i + 1);
        }
        // Checked while the writer is still open. If blocks waited in memory, the sizes noted
        // above would not be what a stopped process leaves behind.
        ASSERT_EQ(fs::file_size(path), w.BytesWritten()); // nothing held back in a buffer
    }
    const std::string whole = ReadFile(path);
    for (const auto& [size, packets] : ends) {
        SCOPED_TRACE("cut after " + std::to_string(size) + " bytes");
        const std::string cut = dir.prefix() + "cut.pcapng";
        orvane::test::WriteFile(cut, whole.substr(0, size));
        EXPECT_EQ(Decode(cut).size(), packets);
        ExpectNoExpertTrouble(cut);
    }
    // A block cut in its middle is what the one-write-per-block rule keeps away: tshark
    // then reports the file as damaged.
    const std::string torn = dir.prefix() + "torn.pcapng";
    // Entry 4 is the end of the third packet, as entries 0 and 1 hold no packets. Ten bytes more
    // reach into the fourth packet's block, just past its type and length.
    orvane::test::WriteFile(torn, whole.substr(0, ends[4].first + 10));
    EXPECT_NE(Tshark("-r " + Quoted(torn)).Status, 0);
}

namespace {

// A small tmpfs that fills up (needs the right to mount; skipped otherwise).
class SmallTmpfs {
public:
    // The mount point must exist before mount(). A refused mount is no error here: the caller asks
    // Mounted() and skips the test.
    explicit SmallTmpfs(const fs::path& at) : at_(at) {
        fs::create_directories(at_);
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=12k") == 0;
    }
    // Unmounts only what was mounted here. Tests declare this object after their TempDir, so it is
    // destroyed first and the file system is gone before the folder under it is removed.
    ~SmallTmpfs() {
        if (mounted_) {
            ::umount(at_.c_str());
        }
    }
    bool Mounted() const { return mounted_; }
    std::string File(const std::string& name) const { return (at_ / name).string(); }

private:
    fs::path at_;
    bool mounted_ = false;
};

// Builds a request that can be told apart from its neighbours: the time moves by 1 microsecond per
// id. The id is reduced to the 16 bits of its field, so 70000 becomes 4464, and the register
// address cycles through 0 to 99.
CaptureRecord Frame(int transId, CaptureKind kind = CaptureKind::Sent) {
    const WorkMode mode = WorkMode::ModbusTcp;
    return {kind,
            AtMicros(kT0 + transId),
            LinkOf(mode),
            WireBytes(mode, ReadRequestBody(1, 3, transId % 100, 1), transId % 65536),
            {}};
}

} // namespace

TEST(Capture, FullDiskIsReportedAndTheFileStillReads) {
    REQUIRE_TSHARK();
    TempDir dir("pcapng");
    SmallTmpfs small(dir.path() / "small");
    if (!small.Mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    }
    const std::string path = small.File("full.pcapng");
    CaptureFile file;
    ASSERT_EQ(file.Open(path), 0);
    int rc = 0;
    int written = 0;
    // Writes until the first error; the upper bound only makes the loop end if no error ever
    // comes. `written` counts successful calls and is later compared with the packets in the file.
    for (int i = 0; i < 100000 && rc == 0; ++i) {
        rc = file.Write(Frame(i));
        written += rc == 0 ? 1 : 0;
    }
    EXPECT_EQ(rc, ENOSPC);
    EXPECT_EQ(file.Error(), ENOSPC);
    EXPECT_EQ(file.Write(Frame(0)), ENOSPC); // stopped: nothing more is written
    EXPECT_EQ(file.Close(), ENOSPC);
    // Makes sure that the space ran out in the middle of the traffic and not already at the first
    // blocks.
    EXPECT_GT(written, 10);
    // A block that did not fit was cut off again: the file holds the whole blocks only.
    EXPECT_EQ(Decode(path).size(), static_cast<std::size_t>(written));
    ExpectNoExpertTrouble(path);
}

TEST(Capture, DevFullAndMissingFolderAreReported) {
    CaptureFile file;
    // /dev/full can be opened, but each write to it fails with ENOSPC. That reaches the write
    // error path without a mount or special rights.
    EXPECT_EQ(file.Open("/dev/full"), ENOSPC); // the section header did not fit
    EXPECT_EQ(file.Write(Frame(1)), ENOSPC);
    file.Close();
    CaptureFile missing;
    EXPECT_EQ(missing.Open("/nonexistent-folder/a.pcapng"), ENOENT);
    // The error from opening is kept: a later write returns the same reason, not a general one
    // about a closed file.
    EXPECT_EQ(missing.Write(Frame(1)), ENOENT);
    CaptureSink sink;
    EXPECT_EQ(sink.Start("/dev/full"), ENOSPC);
    EXPECT_FALSE(sink.Running());
    // Post() reports by its result that the frame was not taken, so a poster learns that there is
    // no capture running.
    EXPECT_FALSE(sink.Post(Frame(1)));
    const CaptureStatus s = sink.Stop();
    EXPECT_EQ(s.Stopped, CaptureStop::WriteFailed);
    EXPECT_EQ(s.Error, ENOSPC);
    EXPECT_EQ(CaptureStopText(s), "write failed: No space left on device");
}

TEST(Capture, NewFilesReplaceNoneAndChosenOnesAreReplaced) {
    TempDir dir("pcapng");
    const std::string base = dir.prefix() + "Data/Modbus TCP_Capture_20270103_192000";
    std::string first, second;
    CaptureSink sink;
    // StartNew() picks the name itself and hands it back through the pointer, since the caller
    // cannot know which number was free.
    ASSERT_EQ(sink.StartNew(base, &first), 0); // the missing Data folder is made
    EXPECT_EQ(first, base + ".pcapng");
    sink.Post(Frame(1));
    sink.Stop();
    // A copy of the first file, with one packet in it, against which both later steps are checked.
    const std::string kept = ReadFile(first);
    ASSERT_EQ(sink.StartNew(base, &second), 0);
    EXPECT_EQ(second, base + "_2.pcapng");
    sink.Stop();
    EXPECT_EQ(ReadFile(first), kept); // the first capture is untouched
    // A name the user chose replaces that file.
    ASSERT_EQ(sink.Start(first), 0);
    sink.Stop();
    // The new capture holds no packet, so it must be shorter than the old one. An equal or greater
    // size would mean that old content was still there.
    EXPECT_LT(fs::file_size(first), kept.size());
    CaptureFile file;
    // With Keep an existing file is refused with EEXIST instead of being emptied.
    EXPECT_EQ(file.Open(first, PcapngWriter::Existing::Keep), EEXIST);
}

// ---- The capture thread ---------------------------------------------------------------------

TEST(CaptureThread, KeepsTheOrderOfEveryPost) {
    REQUIRE_TSHARK();
    TempDir dir("pcapng");
    const std::string path = dir.prefix() + "order.pcapng";
    constexpr int kCount = 3000;
    {
        // The scope ends the sink before the file is decoded.
        CaptureSink sink;
        ASSERT_EQ(sink.Start(path), 0);
        // The poster is another thread than the one that stops the capture.
        std::thread frames([&] {
            for (int i = 0; i < kCount; ++i) {
                ASSERT_TRUE(
                    sink.Post(Frame(i, i % 2 == 0 ? CaptureKind::Sent : CaptureKind::Received)));
            }
        });
        // Joined before Stop(), so every post has happened by then and Posted has to be the full
        // count. Stop() writes what is still queued, which makes Written equal to it.
        frames.join();
        const CaptureStatus s = sink.Stop();
        EXPECT_EQ(s.Stopped, CaptureStop::None);
        EXPECT_EQ(s.Posted, static_cast<std::uint64_t>(kCount));
        EXPECT_EQ(s.Written, static_cast<std::uint64_t>(kCount));
        EXPECT_FALSE(sink.Post(Frame(0)));                                  // stopped
        EXPECT_EQ(sink.Stop().Written, static_cast<std::uint64_t>(kCount)); // twice is fine
    }
    const std::vector<Decoded> d = Decode(path);
    ASSERT_EQ(d.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        // 3000 is below 65536, so the ids do not wrap and each one names exactly one post. A lost,
        // doubled or swapped packet shows at its first place.
        ASSERT_EQ(d[i].TransId, std::to_string(i)) << "packet " << i + 1;
        ASSERT_EQ(d[i].Direction, i % 2 == 0 ? "0" : "1");
        ASSERT_EQ(d[i].Time, EpochText(kT0 + i));
    }
}

TEST(CaptureThread, WriteFailureStopsTheCaptureWithItsReason) {
    REQUIRE_TSHARK();
    TempDir dir("pcapng");
    SmallTmpfs small(dir.path() / "small");
    if (!small.Mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    }
    const std::string path = small.File("full.pcapng");
    CaptureSink sink;
    // Atomic, because the handler may run on the capture's own thread while this one is still
    // posting.
    std::atomic<int> calls{0};
    std::atomic<int> reported{0};
    sink.SetFailureHandler([&](const CaptureStatus& s) {
        reported = s.Error;
        ++calls;
    });
    ASSERT_EQ(sink.Start(path), 0);
    int posted = 0;
    // Ends when Post() refuses a frame, which it does once the capture has stopped itself.
    // `posted` therefore counts only frames that were taken.
    for (int i = 0; i < 1000000 && sink.Post(Frame(i)); ++i) {
        ++posted;
        // Gives the writing thread a chance to keep up. If the queue filled first, the capture
        // would end with QueueFull and not with the write error meant here.
        if (i % 64 == 0) {
            std::this_thread::yield();
        }
    }
    const CaptureStatus s = sink.Stop();
    EXPECT_EQ(s.Stopped, CaptureStop::WriteFailed);
    EXPECT_EQ(s.Error, ENOSPC);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(reported.load(), ENOSPC);
    // Frames taken into the queue before the failure was noticed are lost, so fewer are written
    // than were posted. Written has to leave them out.
    EXPECT_LT(s.Written, static_cast<std::uint64_t>(posted));
    EXPECT_EQ(Decode(path).size(), s.Written); // every packet counted as written is there
    ExpectNoExpertTrouble(path);
}

TEST(CaptureThread, ADiskThatFallsBehindEndsTheCaptureNotThePoster) {
    // A pipe nobody reads stands for a stalled disk: the writer thread blocks in write(), the
    // poster keeps going and meets the full queue instead of waiting.
    TempDir dir("pcapng");
    const std::string fifo = dir.prefix() + "stalled";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end is opened first, and without blocking: opening a FIFO for writing needs a
    // reader, and opening it for reading would otherwise wait for a writer.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // A queue of 64 fills soon after the pipe's own buffer is full.
    CaptureSink sink(64);
    std::atomic<int> calls{0};
    sink.SetFailureHandler([&](const CaptureStatus&) { ++calls; });
    ASSERT_EQ(sink.Start(fifo), 0);
    int posted = 0;
    const auto begin = std::chrono::steady_clock::now();
    while (sink.Post(Frame(posted)) && posted < 10000000) {
        ++posted;
    }
    const auto spent = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(posted, 10000000);
    // Read while the sink has not been stopped yet: the capture has ended by itself, with the
    // queue as its reason.
    EXPECT_EQ(sink.Status().Stopped, CaptureStop::QueueFull);
    EXPECT_LT(spent, std::chrono::seconds(20)); // it returned at all: it never blocked
    // Drain the pipe so the writer thread can finish what was queued.
    std::thread drain([&] {
        char buffer[65536];
        for (;;) {
            pollfd p{reader, POLLIN, 0};
            ::poll(&p, 1, 50);
            // Zero means that the writing end is closed. When there is just no data yet, the
            // non-blocking read gives -1 and the loop goes on.
            if (::read(reader, buffer, sizeof buffer) == 0) {
                break; // the writer closed its end
            }
        }
    });
    const CaptureStatus s = sink.Stop();
    // Joined before the descriptor is closed, since the thread still reads from it.
    drain.join();
    ::close(reader);
    EXPECT_EQ(s.Stopped, CaptureStop::QueueFull);
    EXPECT_EQ(s.Written, s.Posted); // what was taken before the queue filled is written
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(CaptureStopText(s), "the disk fell behind the traffic");
}

TEST(CaptureThread, StopAtAnyMomentAndRestart) {
    TempDir dir("pcapng");
    CaptureSink never;
    EXPECT_EQ(never.Stop().Written, 0u); // stopping what never started
    CaptureSink sink;
    for (int round = 0; round < 20; ++round) {
        // Two file names take turns, so from the third round on each start replaces a file from an
        // earlier round.
        ASSERT_EQ(sink.Start(dir.prefix() + "r" + std::to_string(round % 2) + ".pcapng"), 0);
        for (int i = 0; i < round * 10; ++i) {
            sink.Post(Frame(i));
        }
        const CaptureStatus s = sink.Stop();
        // The count has to match this round alone, so every start must begin its counters at zero.
        // Round 0 checks a capture with no frames, round 19 one with 190.
        EXPECT_EQ(s.Written, static_cast<std::uint64_t>(round * 10));
    }
    // A sink destroyed while running writes what it took and closes its file.
    {
        CaptureSink running;
        ASSERT_EQ(running.Start(dir.prefix() + "d.pcapng"), 0);
        running.Post(Frame(1));
    }
    EXPECT_GT(fs::file_size(dir.prefix() + "d.pcapng"), 28u);
}

// ---- A real exchange with the pymodbus slave -------------------------------------------------

namespace {

// The folder of the peer scripts can be set through the environment. The default is relative and
// works only when the tests run from the folder that holds "tests".
std::string PeersDir() {
    const char* dir = std::getenv("ORVANE_PEERS_DIR");
    return dir != nullptr ? dir : "tests/peers";
}

// tests/peers/modbus_slave.py on a free loopback port, stopped by its pid.
class PymodbusSlave {
public:
    // Starts the script and returns when it reports that it serves, when it ends, or after 20
    // seconds. A failure does not throw: the caller has to check Ready().
    PymodbusSlave(const std::string& transport, const std::string& framer,
                  const std::string& device = {}) {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        const std::string script = PeersDir() + "/modbus_slave.py";
        std::vector<std::string> args{"/usr/bin/python3", script,     "--transport",
                                      transport,          "--framer", framer};
        if (device.empty()) {
            // Port 0 lets the system choose a free port, so parallel runs do not collide. The
            // script prints the port it got.
            args.insert(args.end(), {"--port", "0"});
        } else {
            args.insert(args.end(), {"--device", device});
        }
        // These pointers lead into the strings of `args`, which must stay unchanged until the
        // spawn is done. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, standard output becomes the writing end of the pipe, the reading end is
        // closed, and error messages are dropped.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawn() returns the error itself and leaves the pid undefined on failure, hence
        // the reset to -1. `environ` passes our environment on to the script.
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // "READY <port>" once it serves.
        std::string line;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pid_ > 0 && line.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < until) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char c[256];
                const ssize_t n = ::read(out[0], c, sizeof c);
                // Zero means that the script ended before it was ready. That can be seen only
                // because the parent has closed its own copy of the writing end above.
                if (n <= 0) {
                    break;
                }
                line.append(c, static_cast<std::size_t>(n));
            }
        }
        ::close(out[0]);
        // For "READY 5020" and a newline, skipping 6 characters leaves "5020", and atoi() stops at
        // the newline.
        if (line.rfind("READY ", 0) == 0) {
            ready_ = true;
            port_ = std::atoi(line.c_str() + 6); // 0 for a serial device
        }
    }
    ~PymodbusSlave() {
        // The check matters: kill() with -1 would signal every process that this user may signal.
        // waitpid() then collects the child so that no zombie is left.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool Ready() const { return ready_; }
    int Port() const { return port_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
    int port_ = 0;
};

std::string AddressText(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

// Our master's side of the exchange: a loopback socket (with its real addresses for the
// capture) or one end of a pty pair.
class LoopbackClient {
public:
    // Opens one end of the pty pair. Raw mode is needed because the frames are binary: a terminal
    // could take the byte 03H, which is also a function code, as Ctrl-C, and would change line
    // ends or echo input.
    explicit LoopbackClient(const std::string& device) {
        fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios t{};
        ok_ = fd_ >= 0 && ::tcgetattr(fd_, &t) == 0;
        if (ok_) {
            ::cfmakeraw(&t);
            ok_ = ::tcsetattr(fd_, TCSANOW, &t) == 0;
        }
    }
    // connect() is used for UDP too: it fixes the peer, so that plain read() and write() work as
    // for TCP, and it lets the kernel choose the local address and port that are asked for below.
    LoopbackClient(bool udp, int port) {
        fd_ = ::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        sockaddr_in local{}, remote{};
        socklen_t n = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &n);
        // The length is both input and output of these calls, so it is set again before the second
        // one.
        n = sizeof remote;
        ::getpeername(fd_, reinterpret_cast<sockaddr*>(&remote), &n);
        localAddress_ = {AddressText(local), ntohs(local.sin_port)};
        remoteAddress_ = {AddressText(remote), ntohs(remote.sin_port)};
    }
    ~LoopbackClient() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool Ok() const { return ok_; }
    CaptureEndpoint Local() const { return localAddress_; }
    CaptureEndpoint Remote() const { return remoteAddress_; }
    // A frame goes out in one write, which for UDP makes it one datagram. A write of only a part
    // counts as failure and is not continued.
    bool Send(const std::string& bytes) {
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Bytes until the core judges a whole answer (or 3 s pass).
    std::string Receive(WorkMode mode) {
        std::string got;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until) {
            // Judged again after every read, since an answer may come in pieces. The returned part
            // starts at Skip and has the judged length, so bytes around the frame do not get into
            // the capture.
            const FrameJudgement j = JudgeFrameBytes(mode, got);
            if (j.State == FrameCompleteness::Complete) {
                return got.substr(j.Skip, j.Length);
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buffer[512];
                const ssize_t n = ::read(fd_, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                got.append(buffer, static_cast<std::size_t>(n));
            }
        }
        // Empty stands for a timeout as well as a closed or failed connection. A real answer has
        // at least one byte, so the caller can tell them apart.
        return {};
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    CaptureEndpoint localAddress_, remoteAddress_;
};

// Transport and Framer are passed to the slave script as its arguments and must describe the same
// framing as Mode.
struct PeerCase {
    WorkMode Mode;
    const char* Name;
    const char* Transport;
    const char* Framer;
};

void PrintTo(const PeerCase& c, std::ostream* os) {
    *os << c.Name;
}

class CapturePymodbus : public ::testing::TestWithParam<PeerCase> {};

} // namespace

// Requests framed by the core go to the pymodbus slave; what goes out and what comes back is
// posted to the capture thread as a front end would, then tshark reads the file.
TEST_P(CapturePymodbus, RealExchangeDecodes) {
    REQUIRE_TSHARK();
    const PeerCase& c = GetParam();
    const bool serial = IsSerialMode(c.Mode);
    // Declared before the slave and the client, so it is destroyed after both and outlives their
    // use of the two ends.
    std::unique_ptr<orvane::test::PtyPair> pty;
    if (serial) {
        pty = std::make_unique<orvane::test::PtyPair>();
    }
    PymodbusSlave slave(c.Transport, c.Framer, serial ? pty->PathB() : std::string());
    ASSERT_TRUE(slave.Ready()) << "the pymodbus slave did not start";
    std::unique_ptr<LoopbackClient> master =
        serial
            ? std::make_unique<LoopbackClient>(pty->PathA())
            : std::make_unique<LoopbackClient>(TransportOf(c.Mode) == Transport::Udp, slave.Port());
    LoopbackClient& client = *master;
    ASSERT_TRUE(client.Ok());
    CaptureLink link{
        c.Mode, serial ? pty->PathA() : "127.0.0.1:" + std::to_string(slave.Port()), {}, {}};
    if (!serial) {
        // The local port is known only once the client has connected, so the link is completed
        // here and not where it is created.
        link.Local = client.Local();
        link.Remote = client.Remote();
    }
    TempDir dir("pcapng");
    const std::string path = dir.prefix() + "peer.pcapng";
    CaptureSink sink;
    ASSERT_EQ(sink.Start(path), 0);
    const auto now = [] { return std::chrono::system_clock::now(); };
    ASSERT_TRUE(sink.Post({CaptureKind::LinkOpened, now(), link, {}, {}}));
    struct Step {
        std::string Body;
        int Function;
    };
    // Four good requests and one that the slave must refuse. The last step is the exception case,
    // which the check further down finds by its index 4.
    const std::vector<Step> steps = {{ReadRequestBody(1, 3, 0, 3), 3},
                                     {ReadRequestBody(1, 4, 10, 2), 4},
                                     {ReadRequestBody(1, 1, 0, 16), 1},
                                     {Write2ByteRegisterBody(1, 5, 4321), 6},
                                     {ReadRequestBody(1, 3, 250, 1), 3}}; // exception 02
    std::vector<std::string> frames;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The ids run from 100 to 104, one for each step, and are compared again after decoding.
        const std::string request = WireBytes(c.Mode, steps[i].Body, static_cast<int>(i + 100));
        ASSERT_TRUE(client.Send(request));
        // Posted before the answer is awaited, so the file has each request ahead of its answer,
        // and tshark can link the two only in that order. A refused post would show in the status
        // checked after Stop().
        sink.Post({CaptureKind::Sent, now(), link, request, {}});
        const std::string answer = client.Receive(c.Mode);
        ASSERT_FALSE(answer.empty()) << "no answer to request " << i;
        sink.Post({CaptureKind::Received, now(), link, answer, {}});
        frames.push_back(request);
        frames.push_back(answer);
    }
    ASSERT_TRUE(sink.Post({CaptureKind::LinkClosed, now(), link, {}, {}}));
    const CaptureStatus s = sink.Stop();
    ASSERT_EQ(s.Stopped, CaptureStop::None);
    // Ten frames plus the opening and the closing of the link: 12 packets.
    ASSERT_EQ(s.Written, frames.size() + 2);

    // The slave listens on a free port, not on 502: Wireshark is told that port, as a user
    // with a slave on another port tells it once in the Modbus/TCP preferences.
    const std::string port = std::to_string(slave.Port());
    const std::string prefs = "-o mbtcp.tcp.port:" + port + " -o mbudp.udp.port:" + port;
    const std::vector<Decoded> d = Decode(path, prefs);
    ASSERT_EQ(d.size(), frames.size() + 2);
    ExpectNoExpertTrouble(path, prefs);
    std::string previous;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Packet 0 is the opening of the link, so frame i is packet i + 1.
        const Decoded& p = d[i + 1];
        SCOPED_TRACE("packet " + p.Number);
        const bool sent = i % 2 == 0;
        const Step& step = steps[i / 2];
        EXPECT_EQ(p.Payload, LowerHex(frames[i]));
        EXPECT_EQ(p.Direction, sent ? "0" : "1");
        if (!serial) {
            EXPECT_EQ(p.Ipv4Src, "127.0.0.1");
            EXPECT_EQ(p.SrcPort, std::to_string(sent ? client.Local().Port : slave.Port()));
            EXPECT_EQ(p.DstPort, std::to_string(sent ? slave.Port() : client.Local().Port));
        } else {
            // A serial link has no addresses, and none may be invented for it.
            EXPECT_EQ(p.Ipv4Src, "");
            EXPECT_EQ(p.SrcPort, "");
        }
        EXPECT_GE(p.Time, previous); // same width: text order is time order
        previous = p.Time;
        if (EnvelopeOf(c.Mode) == Envelope::AsciiLrc) {
            EXPECT_EQ(p.Comment, ModeName(c.Mode));
            continue;
        }
        const bool exception = i / 2 == 4 && !sent;
        EXPECT_EQ(p.Function, std::to_string(step.Function));
        EXPECT_EQ(p.Exception, exception ? "2" : "");
        EXPECT_EQ(Trimmed(p.Info).rfind(ExpectedKind(c.Mode, sent, step.Function) + ":", 0), 0u)
            << p.Info;
        // Frame i is packet i + 1 and so has the number i + 2; its request, one before it, has i +
        // 1. The first answer (i = 1) is number 3 and must point to number 2.
        EXPECT_EQ(p.RequestFrame, ExpectRequestLink(c.Mode, sent, step.Function, exception)
                                      ? std::to_string(i + 1) // frame numbers from 1
                                      : "");
        if (EnvelopeOf(c.Mode) == Envelope::Mbap) {
            EXPECT_EQ(p.TransId, std::to_string(100 + i / 2));
            EXPECT_EQ(p.MbapUnit, "1");
            EXPECT_EQ(p.MbapLength, std::to_string(frames[i].size() - 6));
        } else {
            EXPECT_EQ(p.RtuUnit, "1");
        }
    }
}

// The same eight modes against an independent implementation. Modbus TCP and UDP use the "socket"
// framer; "rtu" and "ascii" each appear with serial, TCP and UDP.
INSTANTIATE_TEST_SUITE_P(
    AllModes, CapturePymodbus,
    ::testing::Values(PeerCase{WorkMode::ModbusTcp, "ModbusTcp", "tcp", "socket"},
                      PeerCase{WorkMode::ModbusRtu, "ModbusRtu", "serial", "rtu"},
                      PeerCase{WorkMode::ModbusAscii, "ModbusAscii", "serial", "ascii"},
                      PeerCase{WorkMode::ModbusUdp, "ModbusUdp", "udp", "socket"},
                      PeerCase{WorkMode::RtuOverTcp, "RtuOverTcp", "tcp", "rtu"},
                      PeerCase{WorkMode::RtuOverUdp, "RtuOverUdp", "udp", "rtu"},
                      PeerCase{WorkMode::AsciiOverTcp, "AsciiOverTcp", "tcp", "ascii"},
                      PeerCase{WorkMode::AsciiOverUdp, "AsciiOverUdp", "udp", "ascii"}),
    [](const ::testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.Name); });
