// A pcapng file writer (the capture format Wireshark and tshark read), plain C++ and POSIX.
//
// A file is one section: the section header block, then interface description blocks and
// enhanced packet blocks in the order they are added. Every block is little-endian (the byte
// order magic of the section header says so), a multiple of 4 bytes long, and carries its
// total length at both ends. Time stamps are microseconds since 1970-01-01 UTC, the default
// resolution of an interface (no if_tsresol option is written).
//
// Each block goes to the file in one write(), so the file is a complete, readable capture
// after every call: a process stopped at any moment (Ctrl-C, kill) leaves the blocks written
// so far. A write that fails part-way is cut back to the last whole block, the writer stops
// and the errno is returned and kept; nothing is dropped silently.
//
// Wireshark's upper-PDU link type (252) carries, ahead of each packet's bytes, a list of
// tags (big-endian type and length, value padded to 4 bytes, closed by an end tag) that name
// the dissector and the addresses, so the packets are decoded without "decode as".
//
// The writer reads nothing back and parses no input (its inputs are bytes written as they
// are), so it has no fuzz target.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::uint16_t kLinkTypeUpperPdu = 252; // LINKTYPE_WIRESHARK_UPPER_PDU

// The direction bits of epb_flags (bits 0-1).
enum class PacketDirection : std::uint32_t { Unknown = 0, Inbound = 1, Outbound = 2 };

// One enhanced packet.
struct PcapngPacket {
    std::uint32_t Interface = 0; // the index AddInterface returned
    std::int64_t TimeMicros = 0; // since 1970-01-01 UTC
    PacketDirection Direction = PacketDirection::Unknown;
    std::string_view Data;    // the packet as the interface's link type frames it
    std::string_view Comment; // opt_comment, UTF-8; none when empty
};

// The blocks as bytes (pure; the writer below sends them to the file).
std::string SectionHeaderBlock(std::string_view userApplication);
// snapLength 0: no limit. name/description: if_name / if_description, none when empty.
std::string InterfaceDescriptionBlock(std::uint16_t linkType, std::string_view name,
                                      std::string_view description);
std::string EnhancedPacketBlock(const PcapngPacket& packet);

// The tags of an upper-PDU packet, in the numeric order Wireshark writes them.
struct UpperPduTags {
    enum class PortType : std::uint32_t { None = 0, Tcp = 2, Udp = 3 };
    std::string Dissector; // EXP_PDU_TAG_DISSECTOR_NAME (12), e.g. "mbtcp"; none when empty
    // Addresses in network order: 4 bytes IPv4, 16 bytes IPv6, 0 none (both of one family).
    std::string SourceAddress, DestinationAddress;
    PortType Ports = PortType::None; // ports are written only with a port type
    std::uint16_t SourcePort = 0, DestinationPort = 0;
    // EXP_PDU_TAG_COL_PROT_TEXT (33): the protocol column's text, for payloads whose
    // dissector leaves it empty (plain text lines); none when empty.
    std::string ProtocolColumn;
};
// The tags followed by the payload: the Data of a packet on a link of type 252.
std::string UpperPduPacket(const UpperPduTags& tags, std::string_view payload);

// Numeric address text ("127.0.0.1", "::1") to network-order bytes; empty when not numeric.
std::string AddressBytes(std::string_view numericAddress);

class PcapngWriter {
public:
    PcapngWriter() = default;
    ~PcapngWriter();
    PcapngWriter(const PcapngWriter&) = delete;
    PcapngWriter& operator=(const PcapngWriter&) = delete;

    enum class Existing { Replace, Keep };
    // Creates the file and writes the section header. An existing file is emptied, or with
    // Keep left alone (EEXIST). 0, or the errno.
    int Open(const std::string& path, std::string_view userApplication,
             Existing existing = Existing::Replace);
    // Adds an interface; its index (0, 1, ...) goes to *index. 0, or the errno.
    int AddInterface(std::uint16_t linkType, std::string_view name, std::string_view description,
                     std::uint32_t* index);
    // 0, or the errno (EINVAL for an interface never added).
    int WritePacket(const PcapngPacket& packet);
    // Closes the file; 0, or the errno of the close (or of an earlier failure).
    int Close();

    bool IsOpen() const { return fd_ >= 0; }
    // The errno that stopped the writer, 0 while it writes.
    int Error() const { return error_; }
    std::uint32_t InterfaceCount() const { return interfaces_; }
    std::uint64_t BytesWritten() const { return size_; }

private:
    int WriteBlock(const std::string& block);

    int fd_ = -1;
    int error_ = 0;
    std::uint32_t interfaces_ = 0;
    std::uint64_t size_ = 0; // the end of the last whole block
};

} // namespace orvane
