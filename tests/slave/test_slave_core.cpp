// The slave's side of the core: requests taken out of received bytes in each envelope (split
// at every offset, several in one chunk, bad checks), answers to request PDUs, and the map.
#include "core/framing.h"
#include "core/hex.h"
#include "core/slave_data.h"
#include "core/slave_frames.h"
#include "core/slave_map.h"
#include "slave/slave_engine.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Turns hex text into the raw bytes the core works on. A space between digits is allowed, as in
// the first ServeTable request.
std::string Bytes(const std::string& hex) {
    return HexStrToBytes(hex);
}

struct RequestCase {
    const char* name;
    WorkMode mode;
    const char* body; // unit + PDU, hex
};

// Request bodies whose RTU lengths come from different rules: fixed, byte-counted, 17H, 2BH.
const char* const kBodies[] = {"0103006B0003",
                               "110F0013000A02CD01",
                               "01100001000204000A0102",
                               "0117000300060000000306000A000B000C",
                               "012B0E0100",
                               "0108000012AB",
                               "01160004F2000025"};

// The parameter is a work mode that stands for its envelope; the bodies and the expectations are
// shared, and a test branches where the envelopes differ.
class TakeEveryEnvelope : public ::testing::TestWithParam<WorkMode> {};

// Each proper prefix of a frame has to ask for more bytes, and a complete frame must be taken
// without touching what follows it.
TEST_P(TakeEveryEnvelope, SplitAtEveryOffsetThenTwoInOneChunk) {
    const WorkMode mode = GetParam();
    for (const char* body : kBodies) {
        // FrameHex answers the wire bytes as hex, also for the ASCII envelope, so the text goes
        // through Bytes before it is cut.
        const std::string frame = Bytes(FrameHex(mode, body, 0x1234));
        // The cut starts at 0, so an empty buffer counts as incomplete too, and it stops one byte
        // before the whole frame.
        for (std::size_t cut = 0; cut < frame.size(); ++cut) {
            const RequestTake part = TakeRequest(mode, frame.substr(0, cut));
            EXPECT_EQ(part.State, TakeState::Incomplete) << body << " cut " << cut;
        }
        std::string two = frame + frame;
        const RequestTake t = TakeRequest(mode, two);
        ASSERT_EQ(t.State, TakeState::Complete) << body;
        // Consumed tells the caller how much to remove. If it reached into the second frame, the
        // take below would start in the middle of that request.
        EXPECT_EQ(t.Consumed, frame.size());
        // The unit is kept apart from the PDU, so both are joined again to compare with the body.
        // Bodies must be written in upper case, as BytesToHex writes them.
        EXPECT_EQ(BytesToHex(std::string(1, static_cast<char>(t.Request.Unit)) + t.Request.Pdu),
                  body);
        // Only the MBAP header carries a transaction identifier; in the other envelopes the 0x1234
        // given to FrameHex is not sent and reads back as 0.
        EXPECT_EQ(t.Request.TransId, EnvelopeOf(mode) == Envelope::Mbap ? 0x1234 : 0);
        EXPECT_EQ(TakeRequest(mode, two.substr(t.Consumed)).Consumed, frame.size());
    }
}

TEST_P(TakeEveryEnvelope, BadCheckIsDiscarded) {
    const WorkMode mode = GetParam();
    if (EnvelopeOf(mode) == Envelope::Mbap) {
        // No check digits: a protocol identifier other than 0 is no Modbus frame.
        const RequestTake t = TakeRequest(mode, Bytes("000100010006010300000001"));
        EXPECT_EQ(t.State, TakeState::Discard);
        // The length field is still followed: 6 header bytes plus the 6 it announces make 12, so
        // the whole frame is skipped.
        EXPECT_EQ(t.Consumed, 12U);
        return;
    }
    const std::string good = Bytes(FrameHex(mode, "010300000001", 0));
    const std::string bad = CorruptCheck(mode, good);
    // Guards the test itself: if CorruptCheck changed nothing, the discard below would prove
    // nothing.
    ASSERT_NE(bad, good);
    // A good frame follows the bad one directly, which shows how far a discard reaches in each
    // envelope.
    const RequestTake t = TakeRequest(mode, bad + good);
    EXPECT_EQ(t.State, TakeState::Discard);
    if (EnvelopeOf(mode) == Envelope::AsciiLrc) {
        // A colon starts the next frame, which is then taken.
        EXPECT_EQ(t.Consumed, good.size());
        EXPECT_EQ(TakeRequest(mode, good).State, TakeState::Complete);
    } else {
        EXPECT_EQ(t.Consumed, 2 * good.size()); // RTU finds the next frame after a pause only
    }
}

// One mode for each of the three envelopes: MBAP, RTU with its CRC and ASCII with its LRC.
INSTANTIATE_TEST_SUITE_P(Envelopes, TakeEveryEnvelope,
                         ::testing::Values(WorkMode::ModbusTcp, WorkMode::ModbusRtu,
                                           WorkMode::ModbusAscii));

// Function 41H has no length rule, so the bytes alone cannot tell where the frame ends, even when
// its CRC is already there.
TEST(TakeRequest, RtuOfUnknownLengthEndsWithThePause) {
    const std::string frame = Bytes(FrameHex(WorkMode::ModbusRtu, "01410102", 0));
    EXPECT_EQ(TakeRequest(WorkMode::ModbusRtu, frame).State, TakeState::Incomplete);
    // The third argument says that the line has paused. The 6 bytes are then one frame: unit 01,
    // PDU 410102 and two CRC bytes.
    const RequestTake t = TakeRequest(WorkMode::ModbusRtu, frame, true);
    ASSERT_EQ(t.State, TakeState::Complete);
    EXPECT_EQ(BytesToHex(t.Request.Pdu), "410102");
    // An unfinished frame is dropped at the pause.
    EXPECT_EQ(TakeRequest(WorkMode::ModbusRtu, frame.substr(0, 5), true).State, TakeState::Discard);
}

TEST(ResponseFrame, EnvelopesOfAnAnswer) {
    // Transaction 258 is 0102H, sent high byte first. The length field is 7: one unit byte and the
    // six bytes of the PDU.
    EXPECT_EQ(BytesToHex(ResponseFrame(WorkMode::ModbusTcp, 258, 1,
                                       Bytes("030400"
                                             "0AFFFF"))),
              "01020000000701030400"
              "0AFFFF");
    // The CRC of 018302 is F1C0H and goes out low byte first, hence C0F1.
    EXPECT_EQ(BytesToHex(ResponseFrame(WorkMode::RtuOverUdp, 0, 1, Bytes("8302"))), "018302C0F1");
    // The LRC is the two's complement of the byte sum: 01+03+02+00+01 = 07, which gives F9. The
    // frame is compared as text, since it is already readable characters.
    EXPECT_EQ(ResponseFrame(WorkMode::AsciiOverTcp, 0, 1, Bytes("03020001")), ":0103020001F9\r\n");
    EXPECT_FALSE(MdCRC(BytesToHex(CorruptCheck(WorkMode::ModbusRtu, Bytes("018302C0F1")))));
    EXPECT_FALSE(MdLRC(BytesToHex(CorruptCheck(WorkMode::ModbusAscii, ":0103020001F9\r\n"))));
}

// A request PDU and the answer expected for it, both in hex without unit or check.
struct PduCase {
    const char* request;
    const char* answer;
};

void PrintTo(const PduCase& c, std::ostream* os) {
    *os << c.request;
}

class ServeTable : public ::testing::TestWithParam<PduCase> {};

// Each case builds its own data, so a write in one case cannot change what another reads. Areas 0
// to 3 are coils, discrete inputs, holding registers and input registers.
TEST_P(ServeTable, AnswersFromTheMap) {
    SlaveData data;
    data.Define(0, 0, 20);
    data.Define(1, 0, 8);
    data.Define(2, 0, 10);
    // This area starts at 100, so request 0400640002 (64H = 100) reads its two registers, and only
    // the second, 101, holds 7.
    data.Define(3, 100, 2);
    data.Set(0, 0, 1);
    data.Set(0, 2, 1);
    data.Set(0, 9, 1);
    data.Set(2, 1, 0x1234);
    data.Set(3, 101, 7);
    ServeOptions options;
    // The revision comes back as object 2 of the 2BH answers: "1.2" is 312E32.
    options.Identity.Revision = "1.2";
    EXPECT_EQ(BytesToHex(ServePdu(data, Bytes(GetParam().request), options)), GetParam().answer)
        << GetParam().request;
}

// Bits are packed lowest first: coils 0 and 2 give 05, coil 9 gives 02 in the second byte. A
// refusal is the function code plus 80H and a reason: 01 unknown function, 02 outside the map, 03
// bad quantity or form. Quantity is judged before addresses: 2001 coils also run past the map, yet
// answer 03. Function 17H writes before it reads, so it returns the 00FF it has just stored.
INSTANTIATE_TEST_SUITE_P(
    Functions, ServeTable,
    ::testing::Values(PduCase{"01000000 0A", "01020502"}, PduCase{"0200000008", "020100"},
                      PduCase{"0300000002", "030400001234"},
                      PduCase{"0400640002", "0404"
                                            "00000007"},
                      PduCase{"0300090002", "8302"}, // runs past the map
                      PduCase{"0300000000", "8303"}, // quantity 0
                      PduCase{"01000007D1", "8103"}, // 2001 coils
                      PduCase{"050003FF00", "050003FF00"}, PduCase{"0500031234", "8503"},
                      PduCase{"0600090102", "0600090102"}, PduCase{"06000A0102", "8602"},
                      PduCase{"0F0000000A02FF03", "0F0000000A"},
                      PduCase{"0F0000000A01FF", "8F03"},     // byte count too small
                      PduCase{"100000000204000100", "9003"}, // data short of its count
                      PduCase{"100000000204000100020003", "1000000002"},
                      PduCase{"080000ABCD", "080000ABCD"}, PduCase{"0800010000", "8801"},
                      PduCase{"16000100F00025", "16000100F00025"},
                      PduCase{"1700000001000000010200FF", "17020"
                                                          "0FF"},
                      PduCase{"2B0E0100", "2B0E018100000300064F7276616E65010C6F7276616E652D736C"
                                          "61766502033"
                                          "12E32"},
                      PduCase{"2B0E0402", "2B0E04810000010203312E32"}, PduCase{"2B0E0403", "AB02"},
                      PduCase{"2B0E0500", "AB03"}, PduCase{"2B0D00", "AB01"}, PduCase{"07", "8701"},
                      PduCase{"41", "C101"}, PduCase{"03", "8303"}));

TEST(SlaveMap, ParsesEveryKindOfLine) {
    SlaveMap map;
    std::string error;
    ASSERT_TRUE(ParseSlaveMap(
        "# demo\n[Holding]\nrange = 0-9 ; ten\n0 = 1, -1 0x10\n"
        "3 = f32:-2.5 u32:70000\n7 = str:abc\n[coils]\n0 = 1 0 1\n"
        "[input]\n0 = i32:-2 step 1\n4 = clock\n  [discrete]  \n  0 = 1 # a comment\n",
        map, error))
        << error;
    SlaveData data;
    ApplySlaveMap(map, data);
    // The range line defines all ten registers, including address 9, which no value line sets and
    // which therefore reads 0.
    EXPECT_TRUE(data.Has(2, 0, 10));
    EXPECT_FALSE(data.Has(2, 0, 11));
    // Wide values take two registers, high word first: -2.5 is C0200000H and 70000 is 00011170H.
    // Text packs two characters per register and fills the last with a zero byte, so "abc" becomes
    // 6162 6300.
    const std::vector<int> holding = {1, 0xFFFF, 0x10, 0xC020, 0, 1, 0x1170, 0x6162, 0x6300, 0};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(data.Get(2, i), holding[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(data.Get(0, 2), 1);
    EXPECT_EQ(data.Get(1, 0), 1);
    // Changing values: -2 + 3 s = 1; the clock in four registers.
    ApplyChanges(map, data, 3, 9, 5, 7);
    // The i32 started as FFFF FFFE, so the step has to carry through both registers: 1 is 0000
    // 0001.
    EXPECT_EQ(data.Get(3, 0), 0);
    EXPECT_EQ(data.Get(3, 1), 1);
    // The time 09:05:07 is eight characters, two per register with the first in the high byte:
    // "09", ":0", "5:", "07".
    EXPECT_EQ(data.Get(3, 4), '0' * 256 + '9');
    EXPECT_EQ(data.Get(3, 5), ':' * 256 + '0');
    EXPECT_EQ(data.Get(3, 7), '0' * 256 + '7');
}

TEST(SlaveMap, CountersWrapAndBitsBlink) {
    SlaveMap map;
    std::string error;
    // ParseAreaOption takes a single KEY = VALUE line with the area given as a number, and
    // successive calls add to the same map.
    ASSERT_TRUE(ParseAreaOption(2, "5=65534 step 1", map, error)) << error;
    ASSERT_TRUE(ParseAreaOption(0, "1=1 step 1", map, error)) << error;
    SlaveData data;
    ApplySlaveMap(map, data);
    ApplyChanges(map, data, 3, 0, 0, 0);
    // 65534 + 3 = 65537, which wraps at 65536 to 1.
    EXPECT_EQ(data.Get(2, 5), 1);
    // A bit keeps only the parity: it starts at 1 and three steps flip it to 0. An even count
    // would leave it at 1 and show nothing.
    EXPECT_EQ(data.Get(0, 1), 0);
}

struct BadMap {
    const char* text;
    const char* error;
};

void PrintTo(const BadMap& c, std::ostream* os) {
    *os << c.error;
}

class BadMaps : public ::testing::TestWithParam<BadMap> {};

// The whole message is compared, so a change of wording in the parser needs the same change here.
TEST_P(BadMaps, NameTheLine) {
    SlaveMap map;
    std::string error;
    EXPECT_FALSE(ParseSlaveMap(GetParam().text, map, error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadMaps,
    ::testing::Values(
        BadMap{"0 = 1", "line 1: a value before the first section"},
        BadMap{"[holding]\n\n0 = 70000", "line 3: a register holds -32768..65535: 70000"},
        BadMap{"[coils]\n0 = 2", "line 2: a coil or input is 0 or 1: 2"},
        BadMap{"[coils]\n0 = f32:1", "line 2: typed values belong to registers: f32:1"},
        BadMap{"[registers]",
               "line 1: unknown section [registers] (coils, discrete, holding, input)"},
        BadMap{"[input]\nrange = 9-2", "line 2: a range is FIRST-LAST within 0-65535: 9-2"},
        BadMap{"[input]\n65535 = 1 2", "line 2: addresses run past 65535"},
        BadMap{"[input]\nx = 1", "line 2: not an address 0-65535: x"},
        BadMap{"[input]\n1 = 1 2 step 1", "line 2: a step goes with exactly one value"},
        BadMap{"[input]\n1 = u16:3 step 0.5", "line 2: an integer steps by whole numbers"},
        BadMap{"[input]\n1", "line 2: expected KEY = VALUE"}));

TEST(SlaveEngine, FaultCountersAndBroadcast) {
    SlaveData data;
    data.Define(2, 0, 4);
    slave::EngineConfig config;
    config.Mode = WorkMode::ModbusRtu;
    // The two reads below are identical, so the answers show that one of them was dropped but not
    // which one.
    config.Fault.DropEvery = 2;
    slave::SlaveEngine engine(config, data);
    std::string in = Bytes(FrameHex(WorkMode::ModbusRtu, "010600010007", 0)) +
                     Bytes(FrameHex(WorkMode::ModbusRtu, "000600020008", 0)) + // broadcast
                     Bytes(FrameHex(WorkMode::ModbusRtu, "010300000003", 0)) +
                     Bytes(FrameHex(WorkMode::ModbusRtu, "010300000003", 0));
    const std::vector<slave::AnswerPiece> out = engine.Receive(in, false);
    ASSERT_EQ(out.size(), 2U); // the echo and the third answer; the broadcast is not answered
    EXPECT_EQ(BytesToHex(out[0].Bytes), FrameHex(WorkMode::ModbusRtu, "010600010007", 0));
    // The read returns 0, 7 and 8: the broadcast to unit 0 did write register 2, although it got
    // no answer.
    EXPECT_EQ(BytesToHex(out[1].Bytes), FrameHex(WorkMode::ModbusRtu, "010306000000070008", 0));
    EXPECT_TRUE(in.empty());
}

TEST(SlaveEngine, AFrameThatNeverEndsIsDropped) {
    SlaveData data;
    data.Define(2, 0, 1);
    slave::EngineConfig config;
    config.Mode = WorkMode::AsciiOverTcp;
    slave::SlaveEngine engine(config, data);
    // A colon and 600 digits without CR LF: the caller's string keeps the unfinished frame between
    // calls.
    std::string in = ":" + std::string(600, '0');
    EXPECT_TRUE(engine.Receive(in, false).empty());
    EXPECT_EQ(in.size(), 601U); // still a frame that may end
    in += std::string(600, '0');
    EXPECT_TRUE(engine.Receive(in, false).empty());
    // At 1201 characters the frame is given up and the buffer emptied, so the string cannot grow
    // without end and the next request starts at its own colon.
    EXPECT_TRUE(in.empty());
    in = HexStrToBytes(FrameHex(WorkMode::AsciiOverTcp, "010300000001", 0));
    EXPECT_EQ(engine.Receive(in, false).size(), 1U); // the next request is answered
}

} // namespace
