/*
 * Builds pcapng blocks as byte strings and appends them to a file. The free functions lay out a
 * block body with little-endian fields and options, and Block wraps it; UpperPduPacket puts
 * big-endian tags ahead of a payload, to be passed on as a packet's Data. PcapngWriter sends each
 * block through WriteBlock, which keeps the file size and the first write error that the other
 * methods rely on. Open comes first, then AddInterface, then WritePacket with an index already
 * handed out.
 */
#include "log/pcapng_writer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescription = 0x00000001;
constexpr std::uint32_t kEnhancedPacket = 0x00000006;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;

// Option codes. opt_comment is common to every block; the others belong to their block.
constexpr std::uint16_t kOptEnd = 0;
constexpr std::uint16_t kOptComment = 1;
constexpr std::uint16_t kShbUserAppl = 4;
constexpr std::uint16_t kIfName = 2;
constexpr std::uint16_t kIfDescription = 3;
constexpr std::uint16_t kEpbFlags = 2;

// Upper-PDU tag types (Wireshark's exported PDU).
constexpr std::uint16_t kTagEnd = 0;
constexpr std::uint16_t kTagDissectorName = 12;
constexpr std::uint16_t kTagIpv4Source = 20;
constexpr std::uint16_t kTagIpv4Destination = 21;
constexpr std::uint16_t kTagIpv6Source = 22;
constexpr std::uint16_t kTagIpv6Destination = 23;
constexpr std::uint16_t kTagPortType = 24;
constexpr std::uint16_t kTagSourcePort = 25;
constexpr std::uint16_t kTagDestinationPort = 26;
constexpr std::uint16_t kTagProtocolColumn = 33;

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
std::size_t Padded(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

void PutLe16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void PutLe32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}
void PutBe16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xFF));
}
void PutBe32(std::string& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}
// Pads by the length of the whole string, not of the last value, so whatever was put in before
// that value must already end on a 4-byte boundary.
void PadTo4(std::string& out) {
    out.append(Padded(out.size()) - out.size(), '\0');
}

// An option value longer than its 16-bit length field allows is cut to fit.
void PutOption(std::string& out, std::uint16_t code, std::string_view value) {
    // 0xFFFC is the largest multiple of 4 that 16 bits can hold, so a cut value needs no padding.
    if (value.size() > 0xFFFC) {
        value = value.substr(0, 0xFFFC);
    }
    PutLe16(out, code);
    // The length leaves out the padding, unlike that of a tag: "abc" is stored with length 3 and
    // one NUL, 8 bytes in all with the code.
    PutLe16(out, static_cast<std::uint16_t>(value.size()));
    out.append(value);
    PadTo4(out);
}

// Options end with opt_endofopt; a block without options has none at all.
void PutOptionsEnd(std::string& out, bool any) {
    if (any) {
        PutLe16(out, kOptEnd);
        PutLe16(out, 0);
    }
}

// Type, total length, body, total length.
std::string Block(std::uint32_t type, const std::string& body) {
    // The 12 bytes are the type and the two lengths. The body must already be padded to 4 bytes;
    // an interface without options has an 8-byte body and a total of 20.
    const auto total = static_cast<std::uint32_t>(12 + body.size());
    std::string out;
    out.reserve(total);
    PutLe32(out, type);
    PutLe32(out, total);
    out.append(body);
    PutLe32(out, total);
    return out;
}

void PutTag(std::string& out, std::uint16_t type, std::string_view value) {
    // A tag's length counts its padding, as Wireshark's own exports do; a name padded with
    // NUL bytes still reads as the name.
    const std::size_t length = Padded(value.size());
    PutBe16(out, type);
    PutBe16(out, static_cast<std::uint16_t>(length));
    out.append(value);
    out.append(length - value.size(), '\0');
}

void PutTag32(std::string& out, std::uint16_t type, std::uint32_t value) {
    PutBe16(out, type);
    PutBe16(out, 4);
    PutBe32(out, value);
}

} // namespace

std::string SectionHeaderBlock(std::string_view userApplication) {
    std::string body;
    // Written low byte first, as 4D 3C 2B 1A, which tells a reader the byte order of all later
    // fields.
    PutLe32(body, kByteOrderMagic);
    PutLe16(body, 1);          // major version
    PutLe16(body, 0);          // minor version
    PutLe32(body, 0xFFFFFFFF); // section length -1: not given
    PutLe32(body, 0xFFFFFFFF);
    if (!userApplication.empty()) {
        PutOption(body, kShbUserAppl, userApplication);
    }
    // The condition must match the options written above, or the list would lack its end or have
    // one without options.
    PutOptionsEnd(body, !userApplication.empty());
    return Block(kSectionHeader, body);
}

std::string InterfaceDescriptionBlock(std::uint16_t linkType, std::string_view name,
                                      std::string_view description) {
    std::string body;
    PutLe16(body, linkType);
    PutLe16(body, 0); // reserved
    PutLe32(body, 0); // snap length 0: packets are never cut
    if (!name.empty()) {
        PutOption(body, kIfName, name);
    }
    if (!description.empty()) {
        PutOption(body, kIfDescription, description);
    }
    PutOptionsEnd(body, !name.empty() || !description.empty());
    return Block(kInterfaceDescription, body);
}

std::string EnhancedPacketBlock(const PcapngPacket& packet) {
    std::string body;
    body.reserve(32 + Padded(packet.Data.size()) + Padded(packet.Comment.size()));
    // The 64-bit time is stored as two 32-bit halves, high half first although each is
    // little-endian. 5,000,000,000 microseconds give high 1 and low 705,032,704.
    const auto stamp = static_cast<std::uint64_t>(packet.TimeMicros);
    PutLe32(body, packet.Interface);
    PutLe32(body, static_cast<std::uint32_t>(stamp >> 32));
    PutLe32(body, static_cast<std::uint32_t>(stamp & 0xFFFFFFFF));
    PutLe32(body, static_cast<std::uint32_t>(packet.Data.size())); // captured
    PutLe32(body, static_cast<std::uint32_t>(packet.Data.size())); // original
    body.append(packet.Data);
    // The lengths above hold the unpadded size, so a reader can tell data from padding; the
    // options have to start on the boundary.
    PadTo4(body);
    bool any = false;
    if (!packet.Comment.empty()) {
        PutOption(body, kOptComment, packet.Comment);
        any = true;
    }
    // An unknown direction leaves the flags option out altogether.
    if (packet.Direction != PacketDirection::Unknown) {
        PutLe16(body, kEpbFlags);
        PutLe16(body, 4);
        PutLe32(body, static_cast<std::uint32_t>(packet.Direction));
        any = true;
    }
    PutOptionsEnd(body, any);
    return Block(kEnhancedPacket, body);
}

std::string UpperPduPacket(const UpperPduTags& tags, std::string_view payload) {
    std::string out;
    out.reserve(64 + payload.size());
    if (!tags.Dissector.empty()) {
        PutTag(out, kTagDissectorName, tags.Dissector);
    }
    // Both addresses must have the same family. A mixed pair, or one missing side, writes no
    // address tags at all.
    const bool v4 = tags.SourceAddress.size() == 4 && tags.DestinationAddress.size() == 4;
    const bool v6 = tags.SourceAddress.size() == 16 && tags.DestinationAddress.size() == 16;
    if (v4) {
        PutTag(out, kTagIpv4Source, tags.SourceAddress);
        PutTag(out, kTagIpv4Destination, tags.DestinationAddress);
    } else if (v6) {
        PutTag(out, kTagIpv6Source, tags.SourceAddress);
        PutTag(out, kTagIpv6Destination, tags.DestinationAddress);
    }
    if (tags.Ports != UpperPduTags::PortType::None) {
        PutTag32(out, kTagPortType, static_cast<std::uint32_t>(tags.Ports));
        PutTag32(out, kTagSourcePort, tags.SourcePort);
        PutTag32(out, kTagDestinationPort, tags.DestinationPort);
    }
    if (!tags.ProtocolColumn.empty()) {
        PutTag(out, kTagProtocolColumn, tags.ProtocolColumn);
    }
    // Written even when no other tag is, since it marks where the payload begins.
    PutBe16(out, kTagEnd);
    PutBe16(out, 0);
    out.append(payload);
    return out;
}

std::string AddressBytes(std::string_view numericAddress) {
    // inet_pton needs a terminating NUL, which a string_view does not promise.
    const std::string text(numericAddress);
    unsigned char buffer[16];
    if (::inet_pton(AF_INET, text.c_str(), buffer) == 1) {
        return std::string(reinterpret_cast<const char*>(buffer), 4);
    }
    // "[::1]" as URLs and our host fields write it is taken as well.
    std::string bare = text;
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
        bare = bare.substr(1, bare.size() - 2);
    }
    if (::inet_pton(AF_INET6, bare.c_str(), buffer) == 1) {
        return std::string(reinterpret_cast<const char*>(buffer), 16);
    }
    return {};
}

PcapngWriter::~PcapngWriter() {
    // The result is lost here; a caller that wants the error of the close has to call Close itself
    // beforehand.
    Close();
}

int PcapngWriter::Open(const std::string& path, std::string_view userApplication,
                       Existing existing) {
    // Closing first keeps a reused writer from leaking its descriptor. The resets must follow,
    // because Close may store an error of the old file.
    Close();
    error_ = 0;
    interfaces_ = 0;
    size_ = 0;
    const int keep = existing == Existing::Keep ? O_EXCL : O_TRUNC;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | keep | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error_ = errno;
        return error_;
    }
    return WriteBlock(SectionHeaderBlock(userApplication));
}

int PcapngWriter::AddInterface(std::uint16_t linkType, std::string_view name,
                               std::string_view description, std::uint32_t* index) {
    const int rc = WriteBlock(InterfaceDescriptionBlock(linkType, name, description));
    // The index is handed out and the count raised only once the block is in the file, so the
    // numbers match the order of the interface blocks.
    if (rc == 0) {
        if (index != nullptr) {
            *index = interfaces_;
        }
        ++interfaces_;
    }
    return rc;
}

int PcapngWriter::WritePacket(const PcapngPacket& packet) {
    // Checked only while the writer is working, so a closed or failed one reports its own errno
    // from WriteBlock. EINVAL is not stored, and later packets can still be written.
    if (fd_ >= 0 && error_ == 0 && packet.Interface >= interfaces_) {
        return EINVAL; // a packet of no interface would make the file unreadable
    }
    return WriteBlock(EnhancedPacketBlock(packet));
}

int PcapngWriter::WriteBlock(const std::string& block) {
    // The first failure sticks until the next Open. Writing on after a cut would leave a gap,
    // because ftruncate does not move the file offset back.
    if (error_ != 0) {
        return error_;
    }
    if (fd_ < 0) {
        return EBADF;
    }
    std::size_t done = 0;
    while (done < block.size()) {
        // write may take only part of the block; the loop goes on from done.
        const ssize_t n = ::write(fd_, block.data() + done, block.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so EIO stands in for it.
            error_ = n < 0 ? errno : EIO;
            // Cut a half-written block off, so the file ends after its last whole block.
            if (done > 0) {
                // size_ still excludes the failed block: with 1,000 bytes written and 40 of the
                // next 100 gone out, the file is cut back to 1,000.
                [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(size_));
            }
            return error_;
        }
        done += static_cast<std::size_t>(n);
    }
    size_ += block.size();
    return 0;
}

int PcapngWriter::Close() {
    if (fd_ < 0) {
        return error_;
    }
    const int rc = ::close(fd_);
    // Cleared even when close fails, so a second Close cannot hit a descriptor number that has
    // since been reused.
    fd_ = -1;
    // An earlier write error takes precedence over that of the close.
    if (rc != 0 && error_ == 0) {
        error_ = errno;
    }
    return error_;
}

} // namespace orvane
