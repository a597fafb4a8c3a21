#include "log/capture_file.h"

#include "core/completeness.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <filesystem>
#include <netdb.h>
#include <netinet/in.h>

namespace orvane {

namespace {

// The dissector of a frame in the mode; ASCII frames have none of their own.
const char* DissectorOf(WorkMode mode) {
    switch (EnvelopeOf(mode)) {
    case Envelope::Mbap:
        return TransportOf(mode) == Transport::Udp ? "mbudp" : "mbtcp";
    case Envelope::Crc:
        return "mbrtu";
    case Envelope::AsciiLrc:
        break;
    }
    return "data-text-lines";
}

// A time before 1970 (a clock never set) is written as 1970 itself.
// Whether the Modbus dissector can take the bytes as one frame. Received bytes are judged as
// the master judges answers (so a late fragment, a garbled answer or a frame with bytes after
// it is not); a sent frame is ours, built whole, unless it is too short for an RTU frame (a
// command typed by hand). Anything else goes out as plain data, so Wireshark shows the bytes
// instead of a malformed Modbus packet.
bool IsOneWholeFrame(WorkMode mode, CaptureKind kind, std::string_view bytes) {
    if (kind == CaptureKind::Sent && EnvelopeOf(mode) == Envelope::Crc) {
        return bytes.size() >= 4; // address, function, CRC
    }
    const FrameJudgement j = JudgeFrameBytes(mode, bytes);
    return j.State == FrameCompleteness::Complete && j.Skip == 0 && j.Length == bytes.size();
}

std::int64_t MicrosOf(std::chrono::system_clock::time_point t) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    return micros < 0 ? 0 : micros;
}

// Addresses and ports of a network frame, from the sender to the receiver.
void PutEndpoints(UpperPduTags& tags, const CaptureLink& link, bool sent) {
    const CaptureEndpoint& from = sent ? link.Local : link.Remote;
    const CaptureEndpoint& to = sent ? link.Remote : link.Local;
    std::string source = AddressBytes(from.Address);
    std::string destination = AddressBytes(to.Address);
    // One side unknown (a socket whose own address was not asked for): the unspecified
    // address of the other side's family stands in, so the known side is still shown.
    if (source.empty() && !destination.empty()) {
        source.assign(destination.size(), '\0');
    } else if (destination.empty() && !source.empty()) {
        destination.assign(source.size(), '\0');
    }
    if (source.size() == destination.size()) {
        tags.SourceAddress = std::move(source);
        tags.DestinationAddress = std::move(destination);
    }
    tags.Ports = TransportOf(link.Mode) == Transport::Udp ? UpperPduTags::PortType::Udp
                                                          : UpperPduTags::PortType::Tcp;
    tags.SourcePort = from.Port;
    tags.DestinationPort = to.Port;
}

} // namespace

CaptureEndpoint NumericEndpoint(const std::string& host, std::uint16_t port) {
    CaptureEndpoint e{{}, port};
    std::string h = host;
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') {
        h = h.substr(1, h.size() - 2);
    }
    if (!AddressBytes(h).empty()) {
        e.Address = h;
        return e;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (h.empty() || ::getaddrinfo(h.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) {
        return e;
    }
    char text[INET6_ADDRSTRLEN] = {};
    const void* where = nullptr;
    if (list->ai_family == AF_INET) {
        where = &reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
    } else if (list->ai_family == AF_INET6) {
        where = &reinterpret_cast<const sockaddr_in6*>(list->ai_addr)->sin6_addr;
    }
    if (where != nullptr && ::inet_ntop(list->ai_family, where, text, sizeof text) != nullptr) {
        e.Address = text;
    }
    ::freeaddrinfo(list);
    return e;
}

std::string CaptureEventComment(CaptureKind kind, const std::string& text) {
    std::string comment;
    switch (kind) {
    case CaptureKind::LinkOpened:
        comment = "link opened";
        break;
    case CaptureKind::LinkClosed:
        comment = "link closed";
        break;
    case CaptureKind::LinkFailed:
        comment = "link failed";
        break;
    case CaptureKind::Sent:
    case CaptureKind::Received:
        return text;
    }
    if (!text.empty()) {
        comment += ": " + text;
    }
    return comment;
}

std::string CaptureInterfaceName(const CaptureLink& link) {
    if (!link.Name.empty()) {
        return link.Name;
    }
    if (IsSerialMode(link.Mode)) {
        return "serial";
    }
    std::string host = link.Remote.Address.empty() ? "?" : link.Remote.Address;
    if (host.find(':') != std::string::npos && host.front() != '[') {
        host = "[" + host + "]";
    }
    return std::string(TransportOf(link.Mode) == Transport::Udp ? "udp " : "tcp ") + host + ":" +
           std::to_string(link.Remote.Port);
}

CapturePacket MakeCapturePacket(const CaptureRecord& record) {
    CapturePacket packet;
    UpperPduTags tags;
    const CaptureLink& link = record.Link;
    const bool frame = record.Kind == CaptureKind::Sent || record.Kind == CaptureKind::Received;
    if (!frame) {
        // An event is a line of text of its own; its comment carries the same words.
        packet.Comment = CaptureEventComment(record.Kind, record.Text);
        tags.Dissector = "data-text-lines";
        tags.ProtocolColumn = "Link";
        packet.Data = UpperPduPacket(tags, packet.Comment);
        return packet;
    }
    const bool sent = record.Kind == CaptureKind::Sent;
    packet.Direction = sent ? PacketDirection::Outbound : PacketDirection::Inbound;
    tags.Dissector = DissectorOf(link.Mode);
    if (IsNetworkMode(link.Mode)) {
        PutEndpoints(tags, link, sent);
    }
    if (EnvelopeOf(link.Mode) == Envelope::AsciiLrc) {
        packet.Comment = std::string(ModeName(link.Mode));
        tags.ProtocolColumn = "Modbus ASCII";
    } else if (!IsOneWholeFrame(link.Mode, record.Kind, record.Bytes)) {
        packet.Comment = std::string(ModeName(link.Mode)) + ": not one whole frame";
        tags.Dissector = "data";
        tags.ProtocolColumn = "Data";
    }
    packet.Data = UpperPduPacket(tags, record.Bytes);
    return packet;
}

int CaptureFile::Open(const std::string& path, PcapngWriter::Existing existing) {
    links_.clear();
    packets_ = 0;
    return writer_.Open(path, "Orvane", existing);
}

int CaptureFile::OpenNew(const std::string& base, std::string* name) {
    // The folder (the Data folder by default) is made when missing, as for the recordings.
    const std::filesystem::path folder = std::filesystem::path(base).parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
    }
    int rc = EEXIST;
    for (int n = 1; n < 1000 && rc == EEXIST; ++n) {
        const std::string path = base + (n > 1 ? "_" + std::to_string(n) : "") + ".pcapng";
        rc = Open(path, PcapngWriter::Existing::Keep);
        if (rc != EEXIST) {
            if (name != nullptr) {
                *name = path;
            }
        }
    }
    return rc;
}

int CaptureFile::Write(const CaptureRecord& record) {
    if (!writer_.IsOpen()) {
        return writer_.Error() != 0 ? writer_.Error() : EBADF;
    }
    auto it = std::find(links_.begin(), links_.end(), record.Link);
    std::uint32_t index = 0;
    if (it == links_.end()) {
        const int rc = writer_.AddInterface(kLinkTypeUpperPdu, CaptureInterfaceName(record.Link),
                                            ModeName(record.Link.Mode), &index);
        if (rc != 0) {
            return rc;
        }
        links_.push_back(record.Link);
    } else {
        index = static_cast<std::uint32_t>(it - links_.begin());
    }
    const CapturePacket packet = MakeCapturePacket(record);
    const int rc = writer_.WritePacket(
        {index, MicrosOf(record.Time), packet.Direction, packet.Data, packet.Comment});
    if (rc == 0) {
        ++packets_;
    }
    return rc;
}

int CaptureFile::Close() {
    return writer_.Close();
}

} // namespace orvane
