// Traffic captures: the frames a front end sends and receives, and its link events, as a
// pcapng file that Wireshark and tshark decode as Modbus with no options.
//
// Every packet uses Wireshark's upper-PDU link type, whose tags name the dissector:
//   Modbus TCP (MBAP over TCP)          "mbtcp", with IP addresses and TCP ports
//   Modbus UDP (MBAP over UDP)          "mbudp", with IP addresses and UDP ports
//   RTU on a serial port                "mbrtu"
//   RTU over TCP / over UDP             "mbrtu", with IP addresses and TCP / UDP ports
//   ASCII (serial, over TCP / UDP)      the bytes on the wire as text lines (Wireshark has no
//                                       Modbus ASCII dissector), the mode's name as the
//                                       packet's comment and protocol column
// Bytes that are not one whole frame of their envelope (a late fragment, a garbled answer,
// a frame with bytes after it, by the core's judgement of answers) are written as plain data
// with a comment saying so, never as a malformed Modbus packet.
// Frames sent are outbound packets, frames received inbound; the RTU dissector tells a query
// from a response by that direction, the MBAP dissectors by the slave's port (Wireshark's
// Modbus/TCP port preference, 502 unless the user changed it). A link event (opened, closed,
// failed) is a packet of its own whose comment (and text) says what happened.
//
// Each distinct link (work mode, name, both endpoints) gets one interface, written before its
// first packet; the interface's name is the link's name and its description the mode's name.
#pragma once

#include "core/work_mode.h"
#include "log/pcapng_writer.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

struct CaptureEndpoint {
    std::string Address;    // numeric IPv4 or IPv6 text; empty or not numeric: unknown
    std::uint16_t Port = 0; // 0: unknown
    bool operator==(const CaptureEndpoint&) const = default;
};

// The link the traffic goes over.
struct CaptureLink {
    WorkMode Mode = WorkMode::ModbusTcp;
    // The interface's name: the serial device ("/dev/ttyUSB0") or the slave's host and port
    // as the user gave them; empty: made from the mode and the slave's endpoint.
    std::string Name;
    CaptureEndpoint Local;  // network modes: our socket's address and port
    CaptureEndpoint Remote; // network modes: the slave's address and port
    bool operator==(const CaptureLink&) const = default;
};

enum class CaptureKind { Sent, Received, LinkOpened, LinkClosed, LinkFailed };

// One thing to capture: a frame (Sent, Received) or a link event.
struct CaptureRecord {
    CaptureKind Kind = CaptureKind::Sent;
    std::chrono::system_clock::time_point Time;
    CaptureLink Link;
    std::string Bytes; // frames: the bytes on the wire, one frame
    std::string Text;  // events: the reason or notice (a failure's error text); may be empty
};

// A host given by name or number as the numeric address a capture names ("" when it cannot
// be resolved), with its port. A name is looked up once (the system's resolver).
CaptureEndpoint NumericEndpoint(const std::string& host, std::uint16_t port);

// The comment of a link event: "link opened", "link closed", "link failed", then ": " and the
// text when there is one.
std::string CaptureEventComment(CaptureKind kind, const std::string& text);

// The interface name of a link (its Name, else made from the mode and the slave's endpoint).
std::string CaptureInterfaceName(const CaptureLink& link);

// The packet data (upper-PDU tags and payload) and comment of a record.
struct CapturePacket {
    std::string Data;
    std::string Comment;
    PacketDirection Direction = PacketDirection::Unknown;
};
CapturePacket MakeCapturePacket(const CaptureRecord& record);

// Writes records to a pcapng file on the calling thread. Errors are errno values; after the
// first one the file is left as it was after its last whole block and nothing more is written.
class CaptureFile {
public:
    // Creates the file (an existing one is emptied, or with Keep left alone: EEXIST).
    int Open(const std::string& path,
             PcapngWriter::Existing existing = PcapngWriter::Existing::Replace);
    // Creates a new file that replaces none: base + ".pcapng", else base + "_2.pcapng",
    // "_3", ... up to "_999" (the folder of base is made when missing); the name taken goes
    // to *name. 0, or the errno (EEXIST when all of them exist).
    int OpenNew(const std::string& base, std::string* name);
    int Write(const CaptureRecord& record);
    int Close();

    bool IsOpen() const { return writer_.IsOpen(); }
    int Error() const { return writer_.Error(); }
    std::uint64_t Packets() const { return packets_; }

private:
    PcapngWriter writer_;
    std::vector<CaptureLink> links_; // index = interface index
    std::uint64_t packets_ = 0;
};

} // namespace orvane
