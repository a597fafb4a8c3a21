// Request framing: bodies, MBAP header and the envelope of every work mode.
//
// The frames below (read in all three envelopes, 05H, 06H, 10H and 0FH in RTU, 0FH also
// in MBAP and ASCII) were cross-checked once against pymodbus 3.0's own framers
// (ModbusSocketFramer, ModbusRtuFramer, ModbusAsciiFramer .buildPacket, Debian python3-pymodbus).
#include "core/framing.h"
#include "core/hex.h"
#include "core/work_mode.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvane {
namespace {

std::string Bytes(std::initializer_list<unsigned> values) {
    std::string s;
    for (unsigned v : values) {
        s += static_cast<char>(v);
    }
    return s;
}

// Frame hex text as the bytes would be written in a trace, e.g. "01 03 00 0A".
std::string Spaced(const std::string& hex) {
    return GroupHexPairs(hex, " ");
}

static_assert(TransportOf(WorkMode::ModbusTcp) == Transport::Tcp);
static_assert(TransportOf(WorkMode::RtuOverTcp) == Transport::Tcp);
static_assert(TransportOf(WorkMode::AsciiOverTcp) == Transport::Tcp);
static_assert(TransportOf(WorkMode::ModbusUdp) == Transport::Udp);
static_assert(TransportOf(WorkMode::RtuOverUdp) == Transport::Udp);
static_assert(TransportOf(WorkMode::AsciiOverUdp) == Transport::Udp);
static_assert(TransportOf(WorkMode::ModbusRtu) == Transport::Serial);
static_assert(TransportOf(WorkMode::ModbusAscii) == Transport::Serial);
static_assert(MbapHexDigits(WorkMode::ModbusUdp) == 12 && MbapHexDigits(WorkMode::RtuOverTcp) == 0);
static_assert(WorkModeFromInt(7) == WorkMode::AsciiOverUdp);
static_assert(WorkModeFromInt(8) == WorkMode::ModbusTcp &&
              WorkModeFromInt(-1) == WorkMode::ModbusTcp);

TEST(WorkModes, NamesInModeOrder) {
    const std::vector<std::string_view> names = {
        "Modbus TCP",
        "Modbus UDP",
        "Modbus RTU",
        "Modbus ASCII",
        "Modbus RTU Over TCP_IP",
        "Modbus RTU Over UDP_IP",
        "Modbus ASCII Over TCP_IP",
        "Modbus ASCII Over UDP_IP",
    };
    for (int m = 0; m < kWorkModeCount; ++m) {
        EXPECT_EQ(ModeNames[static_cast<std::size_t>(m)], names[static_cast<std::size_t>(m)]);
        EXPECT_EQ(ModeName(WorkModeFromInt(m)), names[static_cast<std::size_t>(m)]);
    }
}

// Slave 1, transaction identifier 0, begin address 0, length 10, holding registers.
TEST(Framing, ReadRequestInEveryWorkMode) {
    RequestState req;
    req.ReqSlaveAddr = 1;
    req.ReqBeginAddr = 1; // begin address 0 entered
    req.ReqLength = 10;
    req.ReqTransId = 0;
    const std::string body = ReadRequestBody(req, 2);
    ASSERT_EQ(body, "01030000000A");

    const std::string mbap = "00 00 00 00 00 06 01 03 00 00 00 0A";
    const std::string rtu = "01 03 00 00 00 0A C5 CD";
    const std::string ascii = "3A 30 31 30 33 30 30 30 30 30 30 30 41 46 32 0D 0A";
    struct Case {
        WorkMode mode;
        std::string frame;
        std::string length;
    };
    const std::vector<Case> cases = {
        {WorkMode::ModbusTcp, mbap, "(12Byte)"},     {WorkMode::ModbusUdp, mbap, "(12Byte)"},
        {WorkMode::ModbusRtu, rtu, "(8Byte)"},       {WorkMode::ModbusAscii, ascii, "(17Byte)"},
        {WorkMode::RtuOverTcp, rtu, "(8Byte)"},      {WorkMode::RtuOverUdp, rtu, "(8Byte)"},
        {WorkMode::AsciiOverTcp, ascii, "(17Byte)"}, {WorkMode::AsciiOverUdp, ascii, "(17Byte)"},
    };
    for (const auto& c : cases) {
        const std::string frame = FrameHex(c.mode, body, req);
        EXPECT_EQ(Spaced(frame), c.frame) << ModeName(c.mode);
        EXPECT_EQ(SendLengthText(frame), c.length) << ModeName(c.mode);
    }
    // The ASCII frame on the line: colon, the body's digits and LRC, CR LF.
    EXPECT_EQ(HexStrToBytes(FrameHex(WorkMode::ModbusAscii, body, 0)), ":01030000000AF2\r\n");
}

TEST(Framing, ReadBodyOfEachAreaAndAddress) {
    RequestState req{.ReqBeginAddr = 101, .ReqLength = 120, .ReqSlaveAddr = 247, .ReqTransId = 0};
    EXPECT_EQ(ReadRequestBody(req, 0), "F70100640078");
    EXPECT_EQ(ReadRequestBody(req, 1), "F70200640078");
    EXPECT_EQ(ReadRequestBody(req, 3), "F70400640078");
    EXPECT_EQ(ReadRequestBody(1, 3, 65535, 1), "0103FFFF0001");
}

TEST(Framing, MbapHeaderCarriesTransactionIdAndBodyLength) {
    const std::string read = ReadRequestBody(1, 3, 0, 10);
    EXPECT_EQ(Spaced(FrameHex(WorkMode::ModbusTcp, read, 258)),
              "01 02 00 00 00 06 01 03 00 00 00 0A");
    EXPECT_EQ(MbapHeader(65535, read), "FFFF00000006");
    // 05H and 06H bodies are 6 bytes too; the length counts the unit identifier.
    EXPECT_EQ(MbapHeader(0, Write2ByteCoilBody(1, 11, true)), "000000000006");
    EXPECT_EQ(MbapHeader(0, Write2ByteRegisterBody(1, 1, 1234)), "000000000006");
}

TEST(Framing, WriteFramesRtu) {
    struct Case {
        std::string name;
        std::string body;
        std::string rtu;
    };
    const std::vector<Case> cases = {
        {"05H on", Write2ByteCoilBody(1, 11, true), "01 05 00 0A FF 00 AC 38"},
        {"05H off", Write2ByteCoilBody(1, 11, false), "01 05 00 0A 00 00 ED C8"},
        {"06H", Write2ByteRegisterBody(1, 1, 1234), "01 06 00 00 04 D2 0B 57"},
        {"10H", WriteToRegisterBody(1, 1, 0, Bytes({0x00, 0x0A, 0x01, 0x02}), "10"),
         "01 10 00 00 00 02 04 00 0A 01 02 53 FC"},
        {"other sFunc is 10H", WriteToRegisterBody(1, 1, 0, Bytes({0x00, 0x0A, 0x01, 0x02}), ""),
         "01 10 00 00 00 02 04 00 0A 01 02 53 FC"},
        {"0FH", WriteToRegisterBody(1, 20, 10, Bytes({0xCD, 0x01}), "0F"),
         "01 0F 00 13 00 0A 02 CD 01 72 CB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Spaced(FrameHex(WorkMode::ModbusRtu, c.body, 0)), c.rtu) << c.name;
    }
}

TEST(Framing, MultipleRegistersCarryOddLastByteButCountWholeRegisters) {
    const std::string body =
        WriteToRegisterBody(1, 1, 0, Bytes({0x00, 0x0A, 0x01, 0x02, 0x7F}), "10");
    EXPECT_EQ(Spaced(body), "01 10 00 00 00 02 04 00 0A 01 02 7F");
}

// The byte count of 0FH is the number of data bytes sent, whatever the ratio of the last
// coil read was (before any coil read it is 0).
TEST(Framing, CoilWriteByteCountIgnoresCoilByteRatio) {
    for (int ratio : {0, 1, 2}) {
        const std::string body = WriteToRegisterBody(1, 20, 10, Bytes({0xCD, 0x01}), "0F", ratio);
        EXPECT_EQ(Spaced(FrameHex(WorkMode::ModbusRtu, body, 0)),
                  "01 0F 00 13 00 0A 02 CD 01 72 CB")
            << "ratio " << ratio;
        EXPECT_EQ(Spaced(FrameHex(WorkMode::ModbusTcp, body, 0)),
                  "00 00 00 00 00 09 01 0F 00 13 00 0A 02 CD 01")
            << "ratio " << ratio;
        EXPECT_EQ(HexStrToBytes(FrameHex(WorkMode::AsciiOverUdp, body, 0)),
                  ":010F0013000A02CD0103\r\n")
            << "ratio " << ratio;
    }
    // 240 bytes: the 1920 coils of the largest coil write.
    const std::string data(240, '\x55');
    const std::string big = WriteToRegisterBody(1, 1, 1920, data, "0F", 2);
    EXPECT_EQ(big.substr(0, 14), "010F00000780F0");
    EXPECT_EQ(big.size(), 14 + 480U);
}

TEST(Framing, OutOfRangeValuesKeepTheFieldWidth) {
    // Low 8/16 bits only: the frame keeps the shape of its function.
    EXPECT_EQ(Write2ByteRegisterBody(1, 1, 70000), "010600001170");
    EXPECT_EQ(Write2ByteRegisterBody(256, 0, -1), "0006FFFFFFFF");
    EXPECT_EQ(MbapHeader(65536 + 258, "01"), "010200000001");
}

} // namespace
} // namespace orvane
