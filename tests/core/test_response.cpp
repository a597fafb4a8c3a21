// Response interpretation and frame completeness.
//
// The literal RTU frames (01H, 03H, the 83H exception, 05H, 06H, 0FH, 10H echoes) and the
// ASCII LRC F9 were cross-checked once against pymodbus 3.0 (pymodbus.utilities.computeCRC /
// computeLRC, Debian python3-pymodbus). Other frames are wrapped by the request framer's
// envelope, which its own tests pin down, so one body table runs over all eight work modes.
#include "core/completeness.h"
#include "core/framing.h"
#include "core/hash_table.h"
#include "core/hex.h"
#include "core/response.h"
#include "core/work_mode.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

// The eight modes share three envelopes: MBAP for the two Modbus TCP and UDP modes, CRC for the
// three RTU ones and LRC for the three ASCII ones. A body run over this array therefore meets each
// envelope both at its plainest and, for RTU and ASCII, carried over a network link.
constexpr std::array<WorkMode, 8> kAllModes = {
    WorkMode::ModbusTcp,  WorkMode::ModbusUdp,  WorkMode::ModbusRtu,    WorkMode::ModbusAscii,
    WorkMode::RtuOverTcp, WorkMode::RtuOverUdp, WorkMode::AsciiOverTcp, WorkMode::AsciiOverUdp};

// The copy into a std::string lets the failure messages be joined with +.
std::string ModeText(WorkMode m) {
    return std::string(ModeName(m));
}

// The window's state around one request: slave 1, transaction 0, begin address 0.
struct Window {
    // One table per area, in area order: coils, discrete inputs, holding registers, input
    // registers. The constructor argument is no cap on what can be stored: the byte boundary test
    // puts 2000 bits into a table made with 1920 and reads each of them back.
    std::array<std::unique_ptr<THashTable>, kAreaCount> tables = {
        std::make_unique<THashTable>(1920), std::make_unique<THashTable>(1920),
        std::make_unique<THashTable>(120), std::make_unique<THashTable>(120)};
    // Both mark arrays start out all false. A test that watches marks being cleared has to fill
    // them with true first, or its EXPECT_FALSE would hold without anything having happened.
    HoldingEditMarkArray holdingMarks{};
    CoilEditMarkArray coilMarks{};
    // Data bytes received divided by data bytes expected for a bit read, rounded with halves to
    // even. It keeps its value between calls of Receive, so 0 after a failed frame shows that the
    // frame did not reach this step.
    int coilByteRatio = 0;
    // The unit depends on the area: data bytes for coils and discrete inputs, registers for the
    // other two. Ten coils give 2, two registers also give 2.
    int recLen = 0;
    ResponseContext ctx;

    // Grid numbers count from 1 while protocol addresses count from 0, so begin number 1 stands
    // for address 0000. RequestPdu is left unset here: a test that wants the answer matched
    // against its request has to fill it, and without it an answer of any function is taken.
    explicit Window(WorkMode mode = WorkMode::ModbusTcp, int reqLength = 10) {
        ctx.Mode = mode;
        ctx.Req = RequestState{1, reqLength, 1, 0};
        ctx.LblBeginAddress = {1, 1, 1, 1};
        ctx.LblAddressLen = {reqLength, reqLength, reqLength, reqLength};
    }

    // The outcome is returned, while tables, marks, ratio and length are changed in place, so
    // effects of successive calls add up in one window. No input is remembered between calls: a
    // caller whose frame was incomplete must pass the earlier bytes again together with the new
    // ones.
    ResponseOutcome Receive(std::string_view hex) {
        ResponseTargets t{{tables[0].get(), tables[1].get(), tables[2].get(), tables[3].get()},
                          holdingMarks,
                          coilMarks,
                          coilByteRatio,
                          recLen};
        return TranReceiveData(hex, ctx, t);
    }

    THashTable& Table(int area) { return *tables[static_cast<std::size_t>(area)]; }
    // A number that was not stored comes back as missing, not as 0 or false. The tests rely on
    // this to tell an untouched cell from one that received a zero.
    TVariant Get(int area, int number) { return Table(area).GetNum(static_cast<unsigned>(number)); }
    // The frame of a response body in this window's work mode.
    std::string Frame(const std::string& body, int transId = 0) const {
        return FrameHex(ctx.Mode, body, transId);
    }
};

// Checks that a waiting outcome asks the window for nothing. ConsumedBytes and DroppedFrames are
// left to the caller, because a wait may go on after whole frames have been passed over, and both
// are then above 0.
void ExpectWaiting(const ResponseOutcome& out, const std::string& what) {
    EXPECT_EQ(out.Kind, ResponseKind::Waiting) << what;
    EXPECT_EQ(out.Note.Kind, AnswerNoteKind::None) << what;
    EXPECT_FALSE(out.StopReading) << what;
    EXPECT_FALSE(out.StopTimer) << what;
    EXPECT_FALSE(out.ClearReadString) << what;
    EXPECT_FALSE(out.ResGridCount.has_value()) << what;
    EXPECT_FALSE(out.ClearGridCell.has_value()) << what;
}

// The note of a read's answer: its area, the first number and the quantity asked.
AnswerNote ReadNote(int area, std::int64_t first, int quantity) {
    AnswerNote n;
    n.Kind = area <= 1 ? AnswerNoteKind::ReadBits : AnswerNoteKind::ReadRegisters;
    // Areas are numbered in the order of the read functions, so area 0 is read by 01H and area 3
    // by 04H. Areas 0 and 1 hold bits, 2 and 3 registers, which is what the choice of Kind above
    // rests on.
    n.Function = area + 1;
    n.Area = area;
    n.Address = first;
    n.Quantity = quantity;
    return n;
}

// Builds the full note, since the tests compare notes as a whole. Single writes pass quantity 0
// and their value, multiple writes their quantity and value 0. The address is the grid number: a
// frame with address 000A is expected as 11. A single coil's value is 1 or 0, not the FF00 of the
// wire.
AnswerNote WriteNote(AnswerNoteKind kind, int function, std::int64_t address, int quantity,
                     int value) {
    AnswerNote n;
    n.Kind = kind;
    n.Function = function;
    n.Address = address;
    n.Quantity = quantity;
    n.Value = value;
    return n;
}

// The function is kept as it came, with the high bit that marks an exception: a refused 03H is
// expected as 83H, not 03H.
AnswerNote ExceptionNote(int function, int code) {
    AnswerNote n;
    n.Kind = AnswerNoteKind::Exception;
    n.Function = function;
    n.ExceptionCode = code;
    return n;
}

// ---- Edge cases of the interpretation ------------------------------------------------------

TEST(Response, TcpHoldingRegistersStoredWithStatus) {
    Window w(WorkMode::ModbusTcp, 2);
    // The header is transaction 0000, protocol 0000 and length 0007, which counts the slave
    // address, function, byte count and four data bytes. With the six header bytes before the
    // slave address the frame has 6 + 7 = 13 bytes, the number expected in ConsumedBytes below.
    const ResponseOutcome out = w.Receive("000000000007010304000AFFFF");
    EXPECT_EQ(out.Kind, ResponseKind::Answered);
    EXPECT_EQ(w.Get(2, 1), TVariant::FromInt(10));
    EXPECT_EQ(w.Get(2, 2), TVariant::FromInt(65535));
    EXPECT_TRUE(w.Get(2, 3).IsMissing());
    EXPECT_EQ(w.recLen, 2);
    EXPECT_EQ(out.Note, ReadNote(2, 1, 2));
    EXPECT_EQ(out.ResGridCount, 2);
    EXPECT_EQ(out.ResGridArea, 2);
    EXPECT_TRUE(out.StopReading);
    EXPECT_TRUE(out.StopTimer);
    EXPECT_FALSE(out.ClearReadString);
    EXPECT_EQ(out.ConsumedBytes, 13U);
}

TEST(Response, ReadNotesOfTheFourAreas) {
    struct Case {
        std::string body;
        int area;
    };
    // The bit bodies carry two bytes, just right for the 10 bits asked. The register bodies carry
    // 2 registers where 10 were asked.
    const std::vector<Case> cases = {
        {"010102CD01", 0},
        {"010202CD01", 1},
        {"01030400010002", 2},
        {"01040400010002", 3},
    };
    for (WorkMode mode : kAllModes) {
        for (const auto& c : cases) {
            Window w(mode, 10);
            const ResponseOutcome out = w.Receive(w.Frame(c.body));
            const std::string what = ModeText(mode) + " " + c.body;
            EXPECT_EQ(out.Kind, ResponseKind::Answered) << what;
            // The quantity in the note is the one asked, 10, for the short register bodies too. No
            // RequestPdu is set, so the register byte count is not held against the request and no
            // length message replaces the note.
            EXPECT_EQ(out.Note, ReadNote(c.area, 1, 10)) << what;
            EXPECT_EQ(out.ResGridArea, c.area) << what;
            EXPECT_FALSE(w.Get(c.area, 1).IsMissing()) << what;
            EXPECT_EQ(out.StopTimer, true) << what;
            // The MBAP modes leave the read string alone on an answer. The RTU and ASCII modes ask
            // for it to be cleared, also when they run over TCP or UDP, so the envelope decides
            // here and not the kind of link.
            EXPECT_EQ(out.ClearReadString, EnvelopeOf(mode) != Envelope::Mbap) << what;
        }
    }
}

TEST(Response, CoilsStoreEveryBitOfTheLastByte) {
    Window w(WorkMode::ModbusRtu, 10);
    w.coilMarks.fill(true);
    const ResponseOutcome out = w.Receive("010102CD012CAC");
    EXPECT_EQ(out.Kind, ResponseKind::Answered);
    // The lowest bit of each byte is the first coil: CDH is 1100 1101, read from the right as 1 0
    // 1 1 0 0 1 1. Only 10 coils were asked for, but all 16 bits of the two bytes are stored, so
    // coils 11 to 16 get a value as well and 17 is the first missing one.
    const int bits[16] = {1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(w.Get(0, i + 1), TVariant::FromBool(bits[i] != 0)) << "coil " << i + 1;
    }
    EXPECT_TRUE(w.Get(0, 17).IsMissing());
    EXPECT_EQ(w.recLen, 2);
    EXPECT_EQ(w.coilByteRatio, 1);
    EXPECT_EQ(out.ResGridCount, 2);
    EXPECT_TRUE(out.StopTimer);
    EXPECT_TRUE(out.ClearReadString);
    // The marks of the sixteen reported coils are cleared, no others.
    EXPECT_FALSE(w.coilMarks[0]);
    EXPECT_FALSE(w.coilMarks[15]);
    EXPECT_TRUE(w.coilMarks[16]);
}

TEST(Response, DiscreteInputsAndInputRegistersTouchNoEditMarks) {
    for (const std::string body : {"010202CD01", "01040400010002"}) {
        Window w(WorkMode::ModbusRtu, 10);
        // Marks are set in both arrays before the read, so that a clear in either would show. Edit
        // marks belong to the two areas that can be written, and a read of the other two must
        // leave them standing even though the numbers are the same.
        w.coilMarks.fill(true);
        w.holdingMarks.fill(true);
        w.Receive(w.Frame(body));
        EXPECT_TRUE(std::all_of(w.coilMarks.begin(), w.coilMarks.end(), [](bool b) { return b; }))
            << body;
        EXPECT_TRUE(std::all_of(w.holdingMarks.begin(), w.holdingMarks.end(), [](bool b) {
            return b;
        })) << body;
    }
}

TEST(Response, HoldingRegistersClearTheMarksOfTheirRows) {
    Window w(WorkMode::ModbusTcp, 3);
    w.holdingMarks.fill(true);
    w.Receive(w.Frame("010306000100020003"));
    // Holding marks are shifted by one against coil marks: row = number - begin + 1. Registers 1
    // to 3 thus clear rows 1 to 3, while row 0 and row 4 just outside keep their marks.
    EXPECT_TRUE(w.holdingMarks[0]);
    EXPECT_FALSE(w.holdingMarks[1]);
    EXPECT_FALSE(w.holdingMarks[3]);
    EXPECT_TRUE(w.holdingMarks[4]);
}

TEST(Response, CoilByteCountMismatchShowsLengthMessageAndDecodesExpectedCount) {
    struct Case {
        int reqLength;    // expected bytes = reqLength / 8 rounded up
        std::string data; // data bytes after the byte count
        int ratio;        // received / expected, halves to even
        int storedBytes;  // bytes decoded: the expected count, as far as the data goes
    };
    const std::vector<Case> cases = {
        {10, "CD010000", 2, 2},       // 4 / 2
        {16, "CD", 0, 1},             // 1 / 2 = 0.5 -> 0
        {16, "CD0102", 2, 2},         // 3 / 2 = 1.5 -> 2
        {16, "CD01020304", 2, 2},     // 5 / 2 = 2.5 -> 2
        {16, "CD010203040506", 4, 2}, // 7 / 2 = 3.5 -> 4
        {24, "CD01", 1, 2},           // 2 / 3 = 0.67 -> 1
    };
    for (const auto& c : cases) {
        Window w(WorkMode::ModbusRtu, c.reqLength);
        // Two hex digits make one data byte. The count byte in the frame is built from this, so
        // the frame agrees with itself and differs only from what the request leads one to expect.
        const int received = static_cast<int>(c.data.size() / 2);
        const std::string count = BytesToHex(std::string(1, static_cast<char>(received)));
        const ResponseOutcome out = w.Receive(w.Frame("0101" + count + c.data));
        const std::string what = std::to_string(c.reqLength) + " " + c.data;
        // A wrong byte count still counts as Answered: the frame passed its check and its data is
        // decoded. Failed is the outcome for frames from which nothing is stored.
        EXPECT_EQ(out.Kind, ResponseKind::Answered) << what;
        EXPECT_EQ(out.Note.Kind, AnswerNoteKind::LengthFailure) << what;
        EXPECT_EQ(w.coilByteRatio, c.ratio) << what;
        const int expected = (c.reqLength + 7) / 8;
        // The length follows the request, not the data. For 16 coils answered with the single byte
        // CD it is 2, although just one byte could be decoded; the grid then has a row whose coils
        // are missing.
        EXPECT_EQ(w.recLen, expected) << what;
        EXPECT_EQ(out.ResGridCount, expected) << what;
        // The last bit of the last decoded byte must be there and the next number must not. For
        // two stored bytes these are coils 16 and 17.
        EXPECT_FALSE(w.Get(0, 8 * c.storedBytes).IsMissing()) << what;
        EXPECT_TRUE(w.Get(0, 8 * c.storedBytes + 1).IsMissing()) << what;
        EXPECT_TRUE(out.StopReading) << what;
    }
    // Coils 1-16 from CD 01, nothing from the two bytes beyond the expected count.
    Window w(WorkMode::ModbusRtu, 10);
    w.Receive("010104CD0100FFD4FD");
    EXPECT_EQ(w.Get(0, 1), TVariant::FromBool(true));
    EXPECT_EQ(w.Get(0, 9), TVariant::FromBool(true));
    EXPECT_TRUE(w.Get(0, 17).IsMissing());
}

// Data bytes for `bits` coils in a pattern without a period of a byte; `padding` sets the
// high bits of the last byte that belong to no coil.
std::string CoilData(int bits, bool padding) {
    std::string data;
    for (int i = 0; i < (bits + 7) / 8; ++i) {
        // Successive bytes start 29, 72, BB and differ by 73 modulo 256. As 73 is odd, no value
        // returns within 256 bytes, so a decoder that takes the wrong byte of a 250-byte answer
        // meets another value there.
        data += static_cast<char>((i * 73 + 41) & 0xFF);
    }
    // A last byte that is fully used must be skipped: with used = 0 the mask would be FFH and
    // clearing the padding would wipe all eight coils. With 9 bits used is 1, and the second byte,
    // 72H, becomes FEH with padding set and 00H without.
    if (const int used = bits % 8; used != 0) {
        const unsigned high = 0xFFU << used;
        unsigned char& last = reinterpret_cast<unsigned char&>(data.back());
        last = static_cast<unsigned char>(padding ? (last | high) : (last & ~high));
    }
    return data;
}

// Coil n of the read (from 0) as the protocol lays it out, spelled out bit by bit.
bool ReferenceCoil(const std::string& data, int n) {
    // Written out here without the helpers of the code under test, so that a slip in their bit
    // order cannot cancel itself out. Coil 9 is bit 1 of byte 1. There is no range check: n must
    // stay below 8 times the data size.
    const auto byte = static_cast<unsigned char>(data[static_cast<std::size_t>(n / 8)]);
    return ((byte >> (n % 8)) & 1U) == 1U;
}

TEST(Response, CoilsAndInputsAtEveryByteBoundary) {
    // 2000 coils are the most one request may carry (250 data bytes); the read button asks
    // for 1920 at most.
    for (const int bits : {1, 7, 8, 9, 15, 16, 17, 1919, 1920, 2000}) {
        for (const bool padding : {false, true}) {
            for (const int area : {0, 1}) {
                // The high begin also tests the numbers themselves: 2000 coils from 64000 end at
                // 65999, beyond 65535, so a number squeezed into 16 bits would wrap and the
                // lookups below would miss it.
                for (const int begin : {1, 64000}) {
                    Window w(WorkMode::ModbusTcp, bits);
                    w.ctx.Req.ReqBeginAddr = begin;
                    w.coilMarks.fill(true);
                    const std::string data = CoilData(bits, padding);
                    const std::string what =
                        std::to_string(bits) + " bits of area " + std::to_string(area) + " from " +
                        std::to_string(begin) + (padding ? ", padding set" : "");
                    // The body is slave 01, the function as 01 or 02, one count byte and the data.
                    // The count fits its byte because 2000 bits need 250 bytes.
                    const ResponseOutcome out = w.Receive(
                        w.Frame("010" + std::to_string(area + 1) +
                                BytesToHex(std::string(1, static_cast<char>(data.size())) + data)));
                    ASSERT_EQ(out.Kind, ResponseKind::Answered) << what;
                    EXPECT_EQ(out.Note.Kind, AnswerNoteKind::ReadBits) << what;
                    EXPECT_EQ(w.recLen, static_cast<int>(data.size())) << what;
                    EXPECT_EQ(w.coilByteRatio, 1) << what;
                    // Every coil asked for, then the bits of the last byte beyond them: they
                    // are stored as they came, as the grid's last row shows them.
                    const int stored = 8 * static_cast<int>(data.size());
                    for (int n = 0; n < stored; ++n) {
                        const TVariant want = TVariant::FromBool(ReferenceCoil(data, n));
                        ASSERT_EQ(w.Get(area, begin + n), want) << what << ", coil " << n;
                        // The same entry is looked up once by number and once by its decimal text;
                        // both ways of addressing the table have to find what the answer stored.
                        ASSERT_EQ(w.Table(area).Get(std::to_string(begin + n)), want)
                            << what << ", coil " << n;
                    }
                    // The numbers directly before and after the stored range catch a shift by one
                    // at either end. The line after them makes sure that the other bit area was
                    // not written instead.
                    EXPECT_TRUE(w.Get(area, begin - 1).IsMissing()) << what;
                    EXPECT_TRUE(w.Get(area, begin + stored).IsMissing()) << what;
                    EXPECT_TRUE(w.Table(1 - area).Get(std::to_string(begin)).IsMissing()) << what;
                    // Only coils clear their edit marks: those of the coils stored.
                    const auto cleared = std::count(w.coilMarks.begin(), w.coilMarks.end(), false);
                    // Marks are counted from the begin number, so a read from 64000 clears as many
                    // as one from 1. The mark array is shorter than the largest read: 2000 stored
                    // coils clear every mark there is and must not write past its end.
                    EXPECT_EQ(cleared,
                              area == 0 ? std::min<std::ptrdiff_t>(stored, kCoilEditMarkCount) : 0)
                        << what;
                }
            }
        }
    }
}

TEST(Response, CoilsWithPaddingSetOrClearedReadTheSame) {
    for (const int bits : {1, 7, 9, 15, 17, 1919}) {
        Window clear(WorkMode::ModbusRtu, bits);
        Window set(WorkMode::ModbusRtu, bits);
        const std::string a = CoilData(bits, false);
        const std::string b = CoilData(bits, true);
        const auto body = [](const std::string& data) {
            return "0101" + BytesToHex(std::string(1, static_cast<char>(data.size())) + data);
        };
        clear.Receive(clear.Frame(body(a)));
        set.Receive(set.Frame(body(b)));
        // The comparison stops at the last coil asked for. Beyond it the two windows do differ,
        // because the spare bits of the last byte are stored as they came.
        for (int n = 1; n <= bits; ++n) {
            ASSERT_EQ(clear.Get(0, n), set.Get(0, n)) << bits << " bits, coil " << n;
        }
        EXPECT_EQ(clear.recLen, set.recLen) << bits;
    }
}

TEST(Response, LargeCoilReadsWithAnotherByteCount) {
    struct Case {
        int reqLength;
        int received; // data bytes in the answer
        int ratio;
    };
    // 1920 coils are 240 bytes, 2000 coils 250; a PDU carries 251 data bytes at most.
    for (const Case c : {Case{1920, 239, 1}, Case{1920, 241, 1}, Case{1920, 120, 0},
                         Case{2000, 251, 1}, Case{1919, 1, 0}, Case{17, 251, 84}}) {
        for (const int area : {0, 1}) {
            Window w(WorkMode::ModbusTcp, c.reqLength);
            // CoilData counts bits, hence the factor 8. The result is a whole number of bytes, so
            // there is no padding and its second argument makes no difference.
            const std::string data = CoilData(8 * c.received, false);
            const ResponseOutcome out = w.Receive(
                w.Frame("010" + std::to_string(area + 1) +
                        BytesToHex(std::string(1, static_cast<char>(c.received)) + data)));
            const std::string what = std::to_string(c.reqLength) + "/" + std::to_string(c.received);
            const int expected = (c.reqLength + 7) / 8;
            EXPECT_EQ(out.Note.Kind, AnswerNoteKind::LengthFailure) << what;
            // With 1920 coils 240 bytes are expected: 239 and 241 both round to 1, and 120 gives
            // 0.5, which goes to the even 0. For 17 coils 3 bytes are expected, and 251 / 3 =
            // 83.67 gives 84. A ratio of 1 therefore does not prove that the byte count was right;
            // the note does that.
            EXPECT_EQ(w.coilByteRatio, c.ratio) << what;
            EXPECT_EQ(w.recLen, expected) << what;
            EXPECT_EQ(out.ResGridCount, expected) << what;
            // The smaller count wins: surplus bytes are not stored, and a short answer leaves the
            // rest of the expected range missing.
            const int stored = 8 * std::min(expected, c.received);
            for (int n = 0; n < stored; ++n) {
                ASSERT_EQ(w.Get(area, 1 + n), TVariant::FromBool(ReferenceCoil(data, n)))
                    << what << ", coil " << n;
            }
            EXPECT_TRUE(w.Get(area, 1 + stored).IsMissing()) << what;
        }
    }
}

TEST(Response, AsciiReplyStoresItsRegister) {
    for (WorkMode mode : {WorkMode::ModbusAscii, WorkMode::AsciiOverTcp, WorkMode::AsciiOverUdp}) {
        Window w(mode, 1);
        // Receive takes the wire bytes as hex text, so an ASCII frame is encoded twice: the colon
        // arrives as 3A and the data byte 01 as 3031. The check byte is the two's complement of
        // the sum: 01 + 03 + 02 + 00 + 01 = 07, which gives F9.
        const ResponseOutcome out = w.Receive(BytesToHex(":0103020001F9\r\n"));
        EXPECT_EQ(out.Kind, ResponseKind::Answered) << ModeText(mode);
        EXPECT_EQ(w.Get(2, 1), TVariant::FromInt(1)) << ModeText(mode);
        EXPECT_EQ(w.recLen, 1);
        EXPECT_TRUE(out.ClearReadString);
        EXPECT_TRUE(out.StopTimer);
    }
}

TEST(Response, CheckFailuresStoreNothing) {
    struct Case {
        WorkMode mode;
        std::string hex;
    };
    const std::vector<Case> cases = {
        {WorkMode::ModbusRtu, "010102CD01AC2C"}, // CRC bytes swapped
        {WorkMode::RtuOverTcp, "010102CD01AC2C"},
        {WorkMode::RtuOverUdp, "010102CD012CAD"},
        {WorkMode::ModbusAscii, BytesToHex(":0101020001F9\r\n")},  // LRC of another body
        {WorkMode::AsciiOverTcp, BytesToHex(":0103020001f9\r\n")}, // lower-case LRC
        {WorkMode::AsciiOverUdp, BytesToHex(":01030200G1F1\r\n")}, // not a hex character
    };
    for (const auto& c : cases) {
        Window w(c.mode, 10);
        // The cells hold values that the frames would change: coil 1 is off while CDH would switch
        // it on, and register 1 holds 7 while the ASCII frames carry something else. A frame
        // decoded before its check would show in the lookups below.
        w.Table(0).PutNum(1, TVariant::FromBool(false));
        w.Table(2).PutNum(1, TVariant::FromInt(7));
        const ResponseOutcome out = w.Receive(c.hex);
        const std::string what = ModeText(c.mode) + " " + c.hex;
        EXPECT_EQ(out.Kind, ResponseKind::Failed) << what;
        EXPECT_EQ(out.Note.Kind, AnswerNoteKind::CheckFailure) << what;
        EXPECT_TRUE(out.StopReading) << what;
        // Serial: the timer stays armed and its timeout message follows; network links have
        // nothing else to end the wait's timer.
        EXPECT_EQ(out.StopTimer, IsNetworkMode(c.mode)) << what;
        // Unlike an answer, a failed check does not ask for the read string to be cleared,
        // whichever envelope was used.
        EXPECT_FALSE(out.ClearReadString) << what;
        EXPECT_FALSE(out.ResGridCount) << what;
        EXPECT_EQ(w.Get(0, 1), TVariant::FromBool(false)) << what;
        EXPECT_EQ(w.Get(2, 1), TVariant::FromInt(7)) << what;
        EXPECT_EQ(w.coilByteRatio, 0) << what;
    }
}

TEST(Response, ShortPduEndsTheWaitWithLengthMessageAndStoresNothing) {
    struct Case {
        WorkMode mode;
        std::string hex;
    };
    const std::vector<Case> cases = {
        // byte count 4, two data bytes, in a frame whose envelope is complete
        {WorkMode::ModbusTcp, "00000000000501030400 0A"},
        {WorkMode::ModbusAscii, BytesToHex(":010304000AEE\r\n")},
        {WorkMode::ModbusTcp, "0000000000020103"},      // no byte count
        {WorkMode::ModbusUdp, "000000000004010600 00"}, // 06H without its value
        {WorkMode::ModbusTcp, "0000000000020183"},      // exception without its code
    };
    for (auto c : cases) {
        // The blanks merely set off the odd part of a frame for the reader. They have to go before
        // the call, since a character that is no hex digit ends the readable input.
        std::erase(c.hex, ' ');
        Window w(c.mode, 10);
        w.Table(2).PutNum(1, TVariant::FromInt(7));
        // A starting length that no case would produce, so that the check for 5 below shows the
        // field was left alone. The first frame has a valid MBAP length of 5 but promises four
        // data bytes and brings two.
        w.recLen = 5;
        const ResponseOutcome out = w.Receive(c.hex);
        const std::string what = ModeText(c.mode) + " " + c.hex;
        EXPECT_EQ(out.Kind, ResponseKind::Failed) << what;
        EXPECT_EQ(out.Note.Kind, AnswerNoteKind::LengthFailure) << what;
        EXPECT_TRUE(out.StopReading) << what;
        // The timer stops for serial ASCII here as well, although a failed check leaves it armed
        // there. In these frames the envelope was in order and it is the content that falls short.
        EXPECT_TRUE(out.StopTimer) << what;
        EXPECT_FALSE(out.ResGridCount) << what;
        EXPECT_EQ(w.Get(2, 1), TVariant::FromInt(7)) << what;
        EXPECT_EQ(w.recLen, 5) << what;
    }
    // RTU has no envelope length: the same short reply is just not complete yet.
    Window w(WorkMode::ModbusRtu, 10);
    // With byte count 4 an RTU answer has 3 + 4 + 2 = 9 bytes. Five have come, and nothing in them
    // says that no more will follow.
    ExpectWaiting(w.Receive("010304000A"), "RTU short");
}

// ---- Echoes -------------------------------------------------------------------------------

TEST(Response, WriteEchoesInEveryMode) {
    for (WorkMode mode : kAllModes) {
        const std::string m = ModeText(mode);
        {
            Window w(mode, 10);
            w.ctx.LblAddressLen[0] = 20; // 3 coil bytes on the grid
            w.coilMarks.fill(true);
            const ResponseOutcome out = w.Receive(w.Frame("0105000AFF00"));
            EXPECT_EQ(w.Get(0, 11), TVariant::FromBool(true)) << m;
            EXPECT_EQ(out.Note, WriteNote(AnswerNoteKind::WriteCoil, 0x05, 11, 0, 1)) << m;
            // The length comes from the grid, not from the request or the echo: 20 coils on the
            // grid need (20 + 7) / 8 = 3 bytes, while the request length of 10 would have given 2.
            EXPECT_EQ(w.recLen, 3) << m;
            EXPECT_EQ(out.ResGridCount, 3) << m;
            // Coil marks count from 0, so coil 11 in a grid that begins at 1 is mark 10.
            EXPECT_FALSE(w.coilMarks[10]) << m;
            EXPECT_TRUE(w.coilMarks[9]) << m;
            EXPECT_TRUE(out.StopReading && out.StopTimer) << m;
        }
        {
            Window w(mode, 10);
            const ResponseOutcome out = w.Receive(w.Frame("0105000A0000"));
            EXPECT_EQ(w.Get(0, 11), TVariant::FromBool(false)) << m;
            EXPECT_EQ(out.Note, WriteNote(AnswerNoteKind::WriteCoil, 0x05, 11, 0, 0)) << m;
        }
        {
            Window w(mode, 10);
            w.holdingMarks.fill(true);
            const ResponseOutcome out = w.Receive(w.Frame("0106000004D2"));
            EXPECT_EQ(w.Get(2, 1), TVariant::FromInt(1234)) << m;
            // An echo of 06H sets the length to 1, the one register it carries, although the grid
            // shows 10.
            EXPECT_EQ(w.recLen, 1) << m;
            EXPECT_EQ(out.ResGridCount, 1) << m;
            EXPECT_EQ(out.Note, WriteNote(AnswerNoteKind::WriteRegister, 0x06, 1, 0, 1234)) << m;
            EXPECT_FALSE(w.holdingMarks[1]) << m;
            EXPECT_TRUE(w.holdingMarks[0] && w.holdingMarks[2]) << m;
        }
        {
            Window w(mode, 10);
            w.recLen = 7;
            const ResponseOutcome out = w.Receive(w.Frame("010F0013000A"));
            EXPECT_EQ(out.Note, WriteNote(AnswerNoteKind::WriteCoils, 0x0F, 20, 10, 0)) << m;
            // The echo of 0FH names only address and quantity. The grid count is taken from that
            // quantity, the stored length stays at 7, and no coil is filled in because the echo
            // does not say what was written.
            EXPECT_EQ(out.ResGridCount, 10) << m;
            EXPECT_EQ(w.recLen, 7) << m;
            EXPECT_TRUE(w.Get(0, 20).IsMissing()) << m;
        }
        {
            Window w(mode, 10);
            w.recLen = 7;
            const ResponseOutcome out = w.Receive(w.Frame("01100000000A"));
            EXPECT_EQ(out.Note, WriteNote(AnswerNoteKind::WriteRegisters, 0x10, 1, 10, 0)) << m;
            // Unlike 0FH, the echo of 10H yields the present length, 7, as grid count and not the
            // quantity of 10 it names. The two starting values differ so that the cases can be
            // told apart.
            EXPECT_EQ(out.ResGridCount, 7) << m;
            EXPECT_EQ(w.recLen, 7) << m;
        }
    }
}

TEST(Response, CoilEchoLooksOnlyAtTheFirstValueByte) {
    Window w(WorkMode::ModbusRtu, 10);
    // The high byte alone decides: FF12 switches the coil on and 00FF switches it off. No
    // RequestPdu is set, so the echo is not compared with what was sent; with one, a differing
    // echo is reported as a mismatch instead.
    w.Receive(w.Frame("0105000AFF12"));
    EXPECT_EQ(w.Get(0, 11), TVariant::FromBool(true));
    w.Receive(w.Frame("0105000A00FF"));
    EXPECT_EQ(w.Get(0, 11), TVariant::FromBool(false));
}

TEST(Response, EchoMarksOnlyWithinTheGrid) {
    // Coil mark index = number - ReqBeginAddr (0..1920); holding row = that + 1 (0..120).
    Window w(WorkMode::ModbusTcp, 10);
    w.ctx.Req.ReqBeginAddr = 5;
    w.coilMarks.fill(true);
    w.holdingMarks.fill(true);
    w.Receive(w.Frame("01050003FF00")); // number 4: before the first coil of the read
    w.Receive(w.Frame("01050784FF00")); // number 1925: offset 1920, the last mark
    w.Receive(w.Frame("01050785FF00")); // number 1926: beyond the marks
    w.Receive(w.Frame("010600030001")); // number 4: row 0
    w.Receive(w.Frame("0106007C0001")); // number 125: row 121, beyond the marks
    EXPECT_FALSE(w.coilMarks[1920]);
    // A count of exactly one shows that the two coils outside the range cleared nothing: offset 4
    // - 5 = -1 lies before the array and 1926 - 5 = 1921 behind it. For the registers, 4 - 5 + 1 =
    // 0 is still a row, and 125 - 5 + 1 = 121 is not.
    EXPECT_EQ(std::count(w.coilMarks.begin(), w.coilMarks.end(), false), 1);
    EXPECT_FALSE(w.holdingMarks[0]);
    EXPECT_EQ(std::count(w.holdingMarks.begin(), w.holdingMarks.end(), false), 1);
}

// ---- Exception replies --------------------------------------------------------------------

TEST(Response, ExceptionRepliesWithEveryCode) {
    struct Title {
        int function;
        int area; // grid blanked, -1 for none
    };
    // Exceptions to the four read functions blank the grid of their own area. Those to write
    // functions blank none, as the values on the grid are still the last ones read.
    const std::vector<Title> titles = {
        {0x81, 0},  {0x82, 1},  {0x83, 2},  {0x84, 3},  {0x85, -1},
        {0x86, -1}, {0x8F, -1}, {0x90, -1}, {0x96, -1}, {0x97, -1},
    };
    for (WorkMode mode : {WorkMode::ModbusTcp, WorkMode::ModbusRtu, WorkMode::AsciiOverUdp}) {
        for (const auto& t : titles) {
            for (int code = 1; code <= 12; ++code) {
                Window w(mode, 10);
                // Begin and length differ for each area, so a range taken from the wrong area's
                // labels or from the request, which has length 10, cannot match by chance.
                w.ctx.LblBeginAddress = {11, 21, 31, 41};
                w.ctx.LblAddressLen = {16, 24, 5, 6};
                // Braces build a string of exactly these two bytes. With parentheses the function
                // code would be taken as a repeat count and the exception code as the fill
                // character.
                const std::string body =
                    "01" +
                    BytesToHex(std::string{static_cast<char>(t.function), static_cast<char>(code)});
                const ResponseOutcome out = w.Receive(w.Frame(body));
                const std::string what = ModeText(mode) + " " + body;
                EXPECT_EQ(out.Kind, ResponseKind::Answered) << what;
                EXPECT_EQ(out.Note, ExceptionNote(t.function, code)) << what;
                if (t.area < 0) {
                    EXPECT_FALSE(out.ClearGridCell) << what;
                } else {
                    const auto a = static_cast<std::size_t>(t.area);
                    // The members run area, length, begin, with the length before the begin. For
                    // 83H this is {2, 5, 31}: five registers from number 31.
                    EXPECT_EQ(out.ClearGridCell,
                              (GridRange{t.area, w.ctx.LblAddressLen[a], w.ctx.LblBeginAddress[a]}))
                        << what;
                }
                EXPECT_FALSE(out.ResGridCount) << what;
                EXPECT_TRUE(out.StopReading && out.StopTimer) << what;
            }
        }
    }
}

TEST(Response, RtuExceptionReplyBlanksTheHoldingGrid) {
    Window w(WorkMode::ModbusRtu, 10);
    w.ctx.LblBeginAddress[2] = 101;
    w.ctx.LblAddressLen[2] = 12;
    // The frame is written out with its check bytes C0 F1 instead of going through Frame, so this
    // case does not lean on the request framer.
    const ResponseOutcome out = w.Receive("018302C0F1");
    EXPECT_EQ(out.Note, ExceptionNote(0x83, 2));
    EXPECT_EQ(out.ClearGridCell, (GridRange{2, 12, 101}));
}

TEST(Response, ExceptionRepliesToOtherFunctionsAreExplained) {
    // Any function code with the high bit set is read as an exception, also when its base
    // function, such as 08H or 2BH, is not one whose answers are decoded. The code is passed on in
    // the note and no grid is blanked.
    const std::pair<std::string, AnswerNote> cases[] = {
        {"018804", ExceptionNote(0x88, 4)},
        {"01AB02", ExceptionNote(0xAB, 2)},
        {"018707", ExceptionNote(0x87, 7)},
    };
    for (const auto& [body, note] : cases) {
        for (WorkMode mode : {WorkMode::ModbusTcp, WorkMode::ModbusRtu, WorkMode::ModbusAscii}) {
            Window w(mode, 10);
            const ResponseOutcome out = w.Receive(w.Frame(body));
            EXPECT_EQ(out.Note, note) << body;
            EXPECT_TRUE(out.StopReading);
            EXPECT_FALSE(out.ClearGridCell);
        }
    }
}

TEST(Response, UnknownFunctionsEndTheWaitSilently) {
    // Functions this tool does not read are passed over without a status, and the response
    // function is never compared with the request's.
    for (const std::string body : {"011104010203", "01160000FFFF0000"}) {
        // Both modes have an envelope that marks the end of the frame. RTU has none, and the
        // length of an unknown function cannot be read from its bytes, as the completeness table
        // shows with function 41H.
        for (WorkMode mode : {WorkMode::ModbusTcp, WorkMode::ModbusAscii}) {
            Window w(mode, 10);
            const ResponseOutcome out = w.Receive(w.Frame(body));
            EXPECT_EQ(out.Kind, ResponseKind::Answered) << body;
            EXPECT_EQ(out.Note.Kind, AnswerNoteKind::None) << body;
            EXPECT_TRUE(out.StopReading) << body;
            EXPECT_FALSE(out.ResGridCount) << body;
        }
    }
}

// ---- Filters and dropped frames -----------------------------------------------------------

TEST(Response, TransactionFilter) {
    Window w(WorkMode::ModbusTcp, 2);
    w.ctx.cbID = true;
    // 258 is 0102H, the first two bytes of the second frame. The first frame has identifier 2, so
    // a comparison of the low bytes alone would match it just as a full one must not.
    w.ctx.Req.ReqTransId = 258;
    const std::string other = "000200000007010304000A0014";
    const std::string ours = "010200000007010304000B0015";
    const ResponseOutcome dropped = w.Receive(other);
    ExpectWaiting(dropped, "other id");
    EXPECT_EQ(dropped.DroppedFrames, 1);
    // The dropped frame is reported as consumed even though the wait goes on, so that a caller who
    // keeps a buffer can cut it off.
    EXPECT_EQ(dropped.ConsumedBytes, 13U);
    EXPECT_TRUE(w.Get(2, 1).IsMissing());

    const ResponseOutcome both = w.Receive(other + ours);
    EXPECT_EQ(both.Kind, ResponseKind::Answered);
    EXPECT_EQ(both.DroppedFrames, 1);
    EXPECT_EQ(both.ConsumedBytes, 26U);
    EXPECT_EQ(w.Get(2, 1), TVariant::FromInt(11));

    // Without the filter both could be the answer: the slave answers in order, so the last
    // is, and the first is late. In RTU the filter does not apply.
    Window plain(WorkMode::ModbusTcp, 2);
    const ResponseOutcome two = plain.Receive(other + ours);
    EXPECT_EQ(plain.Get(2, 1), TVariant::FromInt(11));
    EXPECT_EQ(two.Drops, std::vector<DropReason>{DropReason::Late});
    EXPECT_EQ(two.DropTransIds, std::vector<int>{2});
    EXPECT_EQ(two.AnswerTransId, 258);
    Window rtu(WorkMode::ModbusRtu, 2);
    rtu.ctx.cbID = true;
    rtu.ctx.Req.ReqTransId = 258;
    EXPECT_EQ(rtu.Receive("010304000AFFFFDB81").Kind, ResponseKind::Answered);
}

TEST(Response, SlaveFilterInEveryMode) {
    for (WorkMode mode : kAllModes) {
        const std::string m = ModeText(mode);
        Window w(mode, 1);
        w.ctx.cbModbusAddress = true;
        const std::string other = w.Frame("0203020005");
        const std::string ours = w.Frame("0103020006");
        const ResponseOutcome dropped = w.Receive(other);
        ExpectWaiting(dropped, m);
        EXPECT_EQ(dropped.DroppedFrames, 1) << m;
        // The text has two digits for each byte on the wire, while consumed bytes are counted on
        // the wire.
        EXPECT_EQ(dropped.ConsumedBytes, other.size() / 2) << m;

        const ResponseOutcome both = w.Receive(other + ours);
        EXPECT_EQ(both.Kind, ResponseKind::Answered) << m;
        EXPECT_EQ(w.Get(2, 1), TVariant::FromInt(6)) << m;
        EXPECT_EQ(both.ConsumedBytes, (other.size() + ours.size()) / 2) << m;

        // A dropped frame followed by the start of ours: the wait goes on, ours is kept.
        const ResponseOutcome part = w.Receive(other + ours.substr(0, 6));
        ExpectWaiting(part, m);
        EXPECT_EQ(part.ConsumedBytes, other.size() / 2) << m;
    }
}

TEST(Response, MbapProtocolIdOtherThanZeroIsDropped) {
    for (WorkMode mode : {WorkMode::ModbusTcp, WorkMode::ModbusUdp}) {
        Window w(mode, 1);
        // Only the protocol field is wrong. Its length field, 5, still tells where the frame ends,
        // at byte 11, and that is what allows the good frame behind it to be found.
        const std::string junk = "000000010005010302FFFF";
        const std::string ours = w.Frame("0103020009");
        ExpectWaiting(w.Receive(junk), "protocol 1");
        EXPECT_TRUE(w.Get(2, 1).IsMissing());
        const ResponseOutcome out = w.Receive(junk + ours);
        EXPECT_EQ(out.Kind, ResponseKind::Answered);
        EXPECT_EQ(w.Get(2, 1), TVariant::FromInt(9));
    }
}

TEST(Response, MbapLengthFieldThatCanNeverFit) {
    // The length counts the slave address and the PDU. 0 and 1 leave no room for a function code,
    // and 00FF is one more than the 254 that a slave address and the largest PDU of 253 bytes come
    // to.
    for (const std::string length : {"0000", "0001", "00FF", "FFFF"}) {
        Window w(WorkMode::ModbusTcp, 1);
        const ResponseOutcome out = w.Receive("00000000" + length + "0103020009");
        EXPECT_EQ(out.Kind, ResponseKind::Failed) << length;
        EXPECT_EQ(out.Note.Kind, AnswerNoteKind::LengthFailure) << length;
        EXPECT_TRUE(out.StopReading && out.StopTimer) << length;
        EXPECT_TRUE(w.Get(2, 1).IsMissing()) << length;
    }
    // The largest length field, 254, fits.
    Window w(WorkMode::ModbusTcp, 1);
    const std::string body = "0103FA" + std::string(500, '0'); // byte count 250
    // The body has 3 + 250 = 253 bytes, one less than the length field announces, so the frame
    // waits although all 125 registers are already there. The byte 00 added next completes the
    // envelope and adds no register.
    ExpectWaiting(w.Receive("0000000000FE" + body), "length 254, one byte short");
    EXPECT_EQ(w.Receive("0000000000FE" + body + "00").Kind, ResponseKind::Answered);
    EXPECT_EQ(w.recLen, 125);
}

// ---- Split, coalesced and framed-by-junk input --------------------------------------------

// Bodies whose frame length the frame itself tells, in every envelope.
const std::vector<std::string> kSplitBodies = {
    "010102CD01",   "0103040 00AFFFF", "0105000AFF00", "0106000004D2", "010F0013000A",
    "01100000000A", "018302",          "019004",       "010300",       "010100",
};

TEST(Response, FramesSplitAtEveryOffsetAreAcceptedOnceComplete) {
    for (WorkMode mode : kAllModes) {
        for (std::string body : kSplitBodies) {
            std::erase(body, ' ');
            Window whole(mode, 10);
            const std::string frame = whole.Frame(body);
            const ResponseOutcome expected = whole.Receive(frame);
            // The whole frame has to end the wait, whether as answer or failure. Otherwise the
            // outcomes compared in the loop would agree merely because both were waiting.
            ASSERT_NE(expected.Kind, ResponseKind::Waiting) << ModeText(mode) << " " << body;

            // Each step adds one byte, from the first byte up to all but the last. No prefix may
            // store or report anything, and the full text must then give the same result as in a
            // window that did not see the prefix.
            for (std::size_t cut = 2; cut < frame.size(); cut += 2) {
                const std::string what =
                    ModeText(mode) + " " + body + " cut " + std::to_string(cut / 2);
                Window w(mode, 10);
                // Serial: the loop hands in all of ReadString each time.
                ExpectWaiting(w.Receive(frame.substr(0, cut)), what);
                EXPECT_EQ(w.Table(0).Get("1"), TVariant::MissingValue()) << what;
                EXPECT_EQ(w.Table(2).Get("1"), TVariant::MissingValue()) << what;
                const ResponseOutcome out = w.Receive(frame);
                EXPECT_EQ(out.Kind, expected.Kind) << what;
                EXPECT_EQ(out.Note, expected.Note) << what;
                EXPECT_EQ(out.ResGridCount, expected.ResGridCount) << what;
            }
        }
    }
}

TEST(Response, ByteByByteWithAConsumingCaller) {
    // A network caller keeps what is not consumed and appends each arrival.
    for (WorkMode mode : kAllModes) {
        Window w(mode, 2);
        w.ctx.cbModbusAddress = true;
        // Three frames in a row: one from slave 2, which the address filter drops, the answer, and
        // a later frame with other values. The loop ends at the first answer, so FFFF must not
        // reach the registers.
        const std::string stream =
            w.Frame("02030400010002") + w.Frame("010304000A0014") + w.Frame("010304FFFFFFFF");
        std::string pending;
        std::string clean;
        for (char c : stream) {
            if (c != ' ') {
                clean += c;
            }
        }
        int answers = 0;
        for (std::size_t i = 0; i < clean.size() && answers == 0; i += 2) {
            pending += clean.substr(i, 2);
            const ResponseOutcome out = w.Receive(pending);
            if (out.Kind == ResponseKind::Waiting) {
                // ConsumedBytes counts wire bytes and pending holds two digits for each. What
                // remains is the start of a frame that the next arrival continues; without the cut
                // the dropped frame would be met again at each call.
                pending.erase(0, 2 * out.ConsumedBytes);
                continue;
            }
            ++answers;
            EXPECT_EQ(out.Kind, ResponseKind::Answered) << ModeText(mode);
        }
        EXPECT_EQ(answers, 1) << ModeText(mode);
        EXPECT_EQ(w.Get(2, 1), TVariant::FromInt(10)) << ModeText(mode);
        EXPECT_EQ(w.Get(2, 2), TVariant::FromInt(20)) << ModeText(mode);
    }
}

TEST(Response, TcpSixPlusSevenAndRtuFourPlusFive) {
    {
        Window w(WorkMode::ModbusTcp, 2);
        const std::string frame = "000000000007010304000AFFFF";
        // Twelve digits are the first six bytes, up to and including the length field, so the
        // header is known but not yet a byte of what it announces.
        std::string buffer = frame.substr(0, 12);
        ExpectWaiting(w.Receive(buffer), "TCP 6");
        buffer += frame.substr(12);
        EXPECT_EQ(w.Receive(buffer).Kind, ResponseKind::Answered);
        EXPECT_EQ(w.Get(2, 2), TVariant::FromInt(65535));
    }
    {
        Window w(WorkMode::ModbusRtu, 2);
        const std::string frame = "010304000AFFFFDB81";
        // Eight digits are four bytes: slave, function, byte count and the first data byte. The
        // length is known from the count byte by then, and five bytes are still to come.
        ExpectWaiting(w.Receive(frame.substr(0, 8)), "RTU 4");
        const ResponseOutcome out = w.Receive(frame);
        EXPECT_EQ(out.Kind, ResponseKind::Answered);
        EXPECT_TRUE(out.StopTimer && out.ClearReadString);
        EXPECT_EQ(w.Get(2, 1), TVariant::FromInt(10));
    }
}

TEST(Response, BytesAfterTheFrameAreIgnored) {
    for (WorkMode mode : kAllModes) {
        Window w(mode, 2);
        const std::string first = w.Frame("010304000A0014");
        for (const std::string& tail : {std::string("FF"), std::string("0000000000")}) {
            const ResponseOutcome out = w.Receive(first + tail);
            EXPECT_EQ(out.Kind, ResponseKind::Answered) << ModeText(mode) << " " << tail;
            // The tail is not counted as consumed: it may be the start of the next frame. The five
            // zero bytes, for example, could open an MBAP header.
            EXPECT_EQ(out.ConsumedBytes, first.size() / 2) << ModeText(mode);
            EXPECT_EQ(w.Get(2, 1), TVariant::FromInt(10)) << ModeText(mode);
            EXPECT_EQ(w.Get(2, 2), TVariant::FromInt(20)) << ModeText(mode);
        }
    }
}

TEST(Response, AsciiJunkBeforeTheColonAndAfterCrLf) {
    Window w(WorkMode::ModbusAscii, 1);
    const std::string frame = BytesToHex(":0103020001F9\r\n");
    // The explicit length of 6 is needed because the text contains a zero byte, at which the
    // string would otherwise end after CR LF. The expected sum below is these 6 bytes plus the 15
    // of the frame; the text behind it, with its new colon, stays unconsumed.
    const ResponseOutcome out =
        w.Receive(BytesToHex(std::string("\r\n\0xyz", 6)) + frame + BytesToHex("junk:01"));
    EXPECT_EQ(out.Kind, ResponseKind::Answered);
    EXPECT_EQ(w.Get(2, 1), TVariant::FromInt(1));
    EXPECT_EQ(out.ConsumedBytes, 6U + 15U);

    // Junk alone is consumed while waiting; a colon starts the frame anew.
    Window v(WorkMode::AsciiOverTcp, 1);
    const ResponseOutcome junk = v.Receive(BytesToHex("noise"));
    ExpectWaiting(junk, "junk");
    EXPECT_EQ(junk.ConsumedBytes, 5U);
    // The second colon discards the three characters begun before it. They are consumed together
    // with the frame of 15, without causing a failure of their own.
    const ResponseOutcome restart = v.Receive(BytesToHex(":01") + frame);
    EXPECT_EQ(restart.Kind, ResponseKind::Answered);
    EXPECT_EQ(restart.ConsumedBytes, 3U + 15U);

    // A whole frame shorter than the shortest reply can never be valid.
    Window s(WorkMode::ModbusAscii, 1);
    const ResponseOutcome shortFrame = s.Receive(BytesToHex(":0183F\r\n"));
    EXPECT_EQ(shortFrame.Note.Kind, AnswerNoteKind::LengthFailure);
    EXPECT_TRUE(shortFrame.StopReading);
    // On the serial line the timer stays armed, as after a failed check. This frame already fails
    // as an envelope, unlike the ASCII case of the short PDU test, where the envelope is complete
    // and the timer is stopped.
    EXPECT_FALSE(shortFrame.StopTimer);
}

TEST(Response, TextThatIsNotHex) {
    for (WorkMode mode : kAllModes) {
        Window w(mode, 1);
        // Never produced by the receive loop; a frame cut off by it cannot complete.
        const ResponseOutcome bad = w.Receive("0103ZZ");
        // The length message comes at once in each mode, ahead of any wait for the rest: the bytes
        // 01 03 are readable, and nothing that arrives later can repair the text behind them.
        EXPECT_EQ(bad.Note.Kind, AnswerNoteKind::LengthFailure) << ModeText(mode);
        EXPECT_TRUE(bad.StopReading) << ModeText(mode);
        // An odd last digit is a byte that has not fully arrived.
        ExpectWaiting(w.Receive("0"), ModeText(mode));
        ExpectWaiting(w.Receive(""), ModeText(mode));
        // Lower-case digits are read as well.
        std::string frame = w.Frame("0103020009");
        // This lowers the digits of the transport text, not the characters sent. In ASCII mode the
        // colon 3A turns into 3a and still decodes to a colon, and the check digits stay
        // upper-case on the wire. That is why these frames pass while the one with LRC f9 in the
        // check failure test does not.
        for (char& c : frame) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (EnvelopeOf(mode) != Envelope::Crc) { // MdCRC compares upper-case check digits
            EXPECT_EQ(w.Receive(frame).Kind, ResponseKind::Answered) << ModeText(mode);
        }
    }
}

// ---- Completeness judge -------------------------------------------------------------------

TEST(Completeness, WhatTheFrameSays) {
    using FC = FrameCompleteness;
    struct Case {
        WorkMode mode;
        std::string hex;
        // The braces give state, skipped bytes and frame length. The length does not include what
        // was skipped: CR LF before a 15-byte ASCII frame gives 2 and 15. Incomplete frames have
        // length 0, but may already report junk to skip. The fourth value appears as false for RTU
        // functions whose length is not known.
        FrameJudgement want;
    };
    // In RTU the function decides the length: 5 + byte count for reads, 8 for write echoes, 5 for
    // exceptions, and for an unknown function all that has come. An MBAP frame with an impossible
    // length field is never valid from the sixth byte on. Text that is not hex matters only if it
    // falls inside the frame, as the two rows with ZZ show.
    const std::vector<Case> cases = {
        {WorkMode::ModbusTcp, "", {FC::Incomplete, 0, 0}},
        {WorkMode::ModbusTcp, "0000000000", {FC::Incomplete, 0, 0}},
        {WorkMode::ModbusTcp, "000000000007", {FC::Incomplete, 0, 0}},
        {WorkMode::ModbusTcp, "000000000007010304000AFFFF", {FC::Complete, 0, 13}},
        {WorkMode::ModbusUdp, "000000000007010304000AFFFF0102", {FC::Complete, 0, 13}},
        {WorkMode::ModbusTcp, "000000000001", {FC::NeverValid, 0, 6}},
        {WorkMode::ModbusTcp, "000000000000AA", {FC::NeverValid, 0, 7}},
        {WorkMode::ModbusTcp, "00000000FFFF", {FC::NeverValid, 0, 6}},
        {WorkMode::ModbusTcp, "0000000000FF", {FC::NeverValid, 0, 6}},
        {WorkMode::ModbusTcp, "00000000000201", {FC::Incomplete, 0, 0}},
        {WorkMode::ModbusTcp, "0000000000020103", {FC::Complete, 0, 8}},
        {WorkMode::ModbusRtu, "01", {FC::Incomplete, 0, 0}},
        {WorkMode::ModbusRtu, "0103", {FC::Incomplete, 0, 0}},
        {WorkMode::ModbusRtu, "010304000AFFFF", {FC::Incomplete, 0, 0}},
        {WorkMode::ModbusRtu, "010304000AFFFFDB81", {FC::Complete, 0, 9}},
        {WorkMode::RtuOverTcp, "010304000AFFFFDB81AA", {FC::Complete, 0, 9}},
        {WorkMode::RtuOverUdp, "0101000000", {FC::Complete, 0, 5}},
        {WorkMode::ModbusRtu, "0105000AFF00AC", {FC::Incomplete, 0, 0}},
        {WorkMode::ModbusRtu, "0105000AFF00AC38", {FC::Complete, 0, 8}},
        {WorkMode::ModbusRtu, "0106000004D20B5700", {FC::Complete, 0, 8}},
        {WorkMode::ModbusRtu, "010F0013000A2409", {FC::Complete, 0, 8}},
        {WorkMode::ModbusRtu, "01100000000A400E", {FC::Complete, 0, 8}},
        {WorkMode::ModbusRtu, "018302C0", {FC::Incomplete, 0, 0}},
        {WorkMode::ModbusRtu, "018302C0F1", {FC::Complete, 0, 5}},
        {WorkMode::ModbusRtu, "01FF02C0F1FF", {FC::Complete, 0, 5}},
        {WorkMode::ModbusRtu, "0141", {FC::Incomplete, 0, 0}},
        {WorkMode::ModbusRtu, "014102", {FC::Complete, 0, 3, false}},
        {WorkMode::ModbusRtu, "0141020304", {FC::Complete, 0, 5, false}},
        {WorkMode::ModbusAscii, BytesToHex("xx"), {FC::Incomplete, 2, 0}},
        {WorkMode::ModbusAscii, BytesToHex("xx:0103"), {FC::Incomplete, 2, 0}},
        {WorkMode::ModbusAscii, BytesToHex(":01:0103\r"), {FC::Incomplete, 3, 0}},
        {WorkMode::ModbusAscii, BytesToHex("\r\n:0103020001F9\r\n:"), {FC::Complete, 2, 15}},
        {WorkMode::AsciiOverTcp, BytesToHex(":01:0103020001F9\r\nxy"), {FC::Complete, 3, 15}},
        {WorkMode::AsciiOverUdp, BytesToHex("a:018302\r\n"), {FC::NeverValid, 1, 9}},
        {WorkMode::AsciiOverUdp, BytesToHex(":01830278\r\n"), {FC::Complete, 0, 11}},
        {WorkMode::ModbusTcp, "0000000000070103ZZ", {FC::NeverValid, 0, 8}},
        {WorkMode::ModbusRtu, "018302C0F1ZZ", {FC::Complete, 0, 5}},
        {WorkMode::ModbusRtu, "018", {FC::Incomplete, 0, 0}},
    };
    for (const auto& c : cases) {
        const FrameJudgement got = JudgeFrame(c.mode, c.hex);
        EXPECT_EQ(got, c.want) << ModeText(c.mode) << " " << c.hex << ": state "
                               << static_cast<int>(got.State) << " skip " << got.Skip << " length "
                               << got.Length;
    }
}

TEST(Completeness, LongerPrefixKeepsTheJudgement) {
    // Once complete or never valid, more bytes do not change the frame.
    for (WorkMode mode : kAllModes) {
        for (std::string body : kSplitBodies) {
            std::erase(body, ' ');
            const std::string frame = FrameHex(mode, body, 0);
            const FrameJudgement whole = JudgeFrame(mode, frame);
            ASSERT_EQ(whole.State, FrameCompleteness::Complete) << ModeText(mode) << " " << body;
            EXPECT_EQ(whole.Length * 2, frame.size()) << ModeText(mode) << " " << body;
            // Doubling the input puts a second complete frame behind the first. The judgement must
            // still describe the first alone, since the length is what the caller uses to find the
            // next one.
            EXPECT_EQ(JudgeFrame(mode, frame + frame), whole) << ModeText(mode) << " " << body;
        }
    }
}

// ---- The answer must fit the outstanding request ------------------------------------------

TEST(Response, AnswerMustFitTheOutstandingRequest) {
    struct Case {
        const char* request; // address and PDU of the request
        const char* answer;  // address and PDU of the answer
        AnswerFit fit;
    };
    using F = AnswerFit;
    const std::vector<Case> cases = {
        {"010300000002", "010304000A000B", F::Fits},
        {"010300000002", "010404000A000B", F::OtherFunction},
        {"010300000002", "010306000A000B000C", F::ByteCount}, // one register more than asked
        {"010300000002", "010302000A", F::ByteCount},         // fewer than asked
        {"010300000002", "018302", F::Fits},                  // the exception form
        {"010300000002", "018402", F::OtherFunction},         // another function's exception
        {"0101000A000A", "010102CD01", F::Fits},              // 10 coils in 2 bytes
        {"0101000A000A", "010104CD010000", F::ByteCount},     // 4 bytes for 10 coils
        {"0102000000011", "01020101", F::Fits},               // odd digit: ignored, as sent
        {"0105000AFF00", "0105000AFF00", F::Fits},
        {"0105000AFF00", "0105000A0000", F::Echo}, // another value
        {"010600000004D2", "010600000004D2", F::Fits},
        {"0106000004D2", "0106000104D2", F::Echo}, // another address
        {"0110000000020400010002", "011000000002", F::Fits},
        {"0110000000020400010002", "011000000003", F::Echo}, // another quantity
        {"010F0013000A02CD01", "010F0013000A", F::Fits},
        {"0108000012AB", "0108000012AB", F::Fits}, // other codes: the function alone
        {"0108000012AB", "0111020102", F::OtherFunction},
    };
    for (const auto& c : cases) {
        std::string request = c.request;
        // Cuts a half byte off the end. The request 0102000000011 has 13 digits and becomes
        // 010200000001, a read of one input, for which one data byte is right.
        request.resize(request.size() / 2 * 2);
        EXPECT_EQ(FitOfAnswer(HexStrToBytes(c.answer), HexStrToBytes(request)), c.fit)
            << c.request << " -> " << c.answer;
        for (WorkMode mode : kAllModes) {
            Window w(mode, 2);
            w.ctx.RequestPdu = HexStrToBytes(request);
            const ResponseOutcome out = w.Receive(w.Frame(c.answer));
            const std::string what = ModeText(mode) + " " + c.request + " -> " + c.answer;
            // Frame writes identifier 0, which is also that of the window's request. In MBAP the
            // answer is therefore tied to the request by its identifier, and a differing function
            // cannot be put down to some other request, as it is in the RTU and ASCII modes.
            const bool mbap = EnvelopeOf(mode) == Envelope::Mbap;
            if (c.fit == F::OtherFunction && !mbap) {
                // Perhaps another request's late answer: passed over, the wait goes on.
                ExpectWaiting(out, what);
                EXPECT_EQ(out.Drops, std::vector<DropReason>{DropReason::NotFitting}) << what;
                EXPECT_TRUE(w.Get(2, 1).IsMissing() && w.Get(3, 1).IsMissing()) << what;
                continue;
            }
            if (c.fit == F::Fits) {
                // The note is not looked at for fitting answers. The window keeps a request length
                // of 2 whatever the row's request asks for, so its own length need not agree with
                // RequestPdu.
                EXPECT_NE(out.Kind, ResponseKind::Waiting) << what;
                EXPECT_TRUE(out.Drops.empty()) << what;
                continue;
            }
            // The addressed slave's answer of the request's function (or, in MBAP, with the
            // request's identifier): the answer, told as what it is.
            EXPECT_EQ(out.Kind, ResponseKind::Answered) << what;
            EXPECT_TRUE(out.Drops.empty()) << what;
            // The outcome repeats the result of FitOfAnswer, so the reason stays available to the
            // caller next to the note.
            EXPECT_EQ(out.Fit, c.fit) << what;
            if (c.fit == F::OtherFunction || c.fit == F::Echo) {
                EXPECT_EQ(out.Note.Kind, c.fit == F::Echo ? AnswerNoteKind::EchoMismatch
                                                          : AnswerNoteKind::OtherFunction)
                    << what;
                EXPECT_FALSE(out.ResGridCount) << what; // nothing stored
                EXPECT_TRUE(w.Get(2, 1).IsMissing() && w.Get(3, 1).IsMissing()) << what;
            }
            if (c.fit == F::ByteCount) {
                EXPECT_EQ(out.Note.Kind, AnswerNoteKind::LengthFailure) << what;
            }
        }
    }
}

TEST(Response, ShortRegisterAnswerStoresWhatCameAndBlanksTheRest) {
    // A read of 10 holding registers from 4x0005 answered with 2; and one with 11.
    for (WorkMode mode : kAllModes) {
        Window w(mode, 2);
        w.ctx.Req.ReqBeginAddr = 5;
        w.ctx.Req.ReqLength = 10;
        // Address 0004 in the request is register number 5, the begin set above, and 000A is the
        // quantity of 10. Both descriptions of the request have to agree for the numbers below to
        // hold.
        w.ctx.RequestPdu = HexStrToBytes("01030004000A");
        const ResponseOutcome out = w.Receive(w.Frame("010304000A000B"));
        EXPECT_EQ(out.Kind, ResponseKind::Answered) << ModeText(mode);
        EXPECT_EQ(out.Fit, AnswerFit::ByteCount);
        // Ten registers of two bytes each, against the 4 bytes that the count in the answer
        // states.
        EXPECT_EQ(out.ExpectedByteCount, 20);
        EXPECT_EQ(out.AnsweredByteCount, 4);
        EXPECT_EQ(out.Note.Kind, AnswerNoteKind::LengthFailure);
        EXPECT_EQ(w.Get(2, 5), TVariant::FromInt(10));
        EXPECT_EQ(w.Get(2, 6), TVariant::FromInt(11));
        EXPECT_TRUE(w.Get(2, 7).IsMissing());
        EXPECT_EQ(out.ResGridCount, 2);
        // The rest of the range asked for is blanked: 10 - 2 = 8 registers starting at 5 + 2 = 7.
        // Old values in those rows would otherwise look as if this answer had confirmed them.
        EXPECT_EQ(out.ClearGridCell, (GridRange{2, 8, 7}));
    }
}

TEST(Response, SeveralAnswersInOneArrivalTheLastIsTheAnswer) {
    // A late answer to an earlier read and the outstanding read's answer in one burst: the
    // slave answers in order, so the last one is current and the first is late.
    for (WorkMode mode : kAllModes) {
        Window w(mode, 2);
        w.ctx.RequestPdu = HexStrToBytes("010300000002");
        // Both frames fit the request equally well in slave, function and byte count, so their
        // order is all that separates them. The values differ to show which one was stored.
        const std::string late = w.Frame("010304000A0014");
        const std::string ours = w.Frame("0103040001002A");
        const ResponseOutcome out = w.Receive(late + ours + "00");
        EXPECT_EQ(out.Kind, ResponseKind::Answered) << ModeText(mode);
        EXPECT_EQ(out.Drops, std::vector<DropReason>{DropReason::Late}) << ModeText(mode);
        // The late frame counts as consumed along with the answer, while the single byte 00 behind
        // them is left over.
        EXPECT_EQ(out.ConsumedBytes, (late.size() + ours.size()) / 2) << ModeText(mode);
        EXPECT_EQ(w.Get(2, 1), TVariant::FromInt(1)) << ModeText(mode);
        EXPECT_EQ(w.Get(2, 2), TVariant::FromInt(42)) << ModeText(mode);
    }
}

TEST(Response, NotFittingFrameIsPassedOverAndTheNextOneTaken) {
    // An answer to an earlier read of 04H, then the answer to the outstanding 03H read.
    for (WorkMode mode : kAllModes) {
        Window w(mode, 2);
        w.ctx.RequestPdu = HexStrToBytes("010300000002");
        const std::string stale = w.Frame("010404000A000B");
        const std::string ours = w.Frame("0103040001002A");
        const ResponseOutcome out = w.Receive(stale + ours);
        EXPECT_EQ(out.Kind, ResponseKind::Answered) << ModeText(mode);
        // In MBAP the stale frame carries the request's identifier: it could have been the
        // answer, and is late behind the one after it.
        EXPECT_EQ(out.Drops, std::vector<DropReason>{EnvelopeOf(mode) == Envelope::Mbap
                                                         ? DropReason::Late
                                                         : DropReason::NotFitting})
            << ModeText(mode);
        EXPECT_EQ(w.Get(2, 2), TVariant::FromInt(42)) << ModeText(mode);
        // The passed-over frame must not leave traces: its two input registers are not stored,
        // although the frame itself is intact.
        EXPECT_TRUE(w.Get(3, 1).IsMissing()) << ModeText(mode);
        EXPECT_EQ(out.FunctionCode, 3);
    }
}

TEST(Response, AnswerWithTheIdentifierOfAnEarlierRequestIsLate) {
    // One bit for each possible 16-bit identifier, set for those of earlier requests. FFFFH is set
    // as well to cover the last index.
    std::bitset<65536> earlier;
    earlier.set(7);
    earlier.set(0xFFFF);
    struct Case {
        int answerId;
        bool cbID;
        std::optional<DropReason> drop;
    };
    const std::vector<Case> cases = {
        {8, false, std::nullopt},     // the outstanding request's own
        {7, false, DropReason::Late}, // an earlier one's
        {0xFFFF, false, DropReason::Late},
        {300, false, std::nullopt}, // unknown to us: a slave that ignores the field
        {300, true, DropReason::Filtered},
        {7, true, DropReason::Filtered},
    };
    for (const auto& c : cases) {
        for (WorkMode mode : {WorkMode::ModbusTcp, WorkMode::ModbusUdp}) {
            Window w(mode, 2);
            w.ctx.Req.ReqTransId = 8;
            w.ctx.cbID = c.cbID;
            // The context takes a pointer, so the set has to outlive the call of Receive. It is
            // declared outside both loops and shared by all windows.
            w.ctx.EarlierTransIds = &earlier;
            w.ctx.RequestPdu = HexStrToBytes("010300000002");
            const ResponseOutcome out = w.Receive(w.Frame("010304000A000B", c.answerId));
            const std::string what = std::to_string(c.answerId) + (c.cbID ? " cbID" : "");
            if (c.drop) {
                ExpectWaiting(out, what);
                // With the filter on, an earlier identifier is reported as Filtered and not as
                // Late, so the filter is applied first. With it off, only identifiers known from
                // earlier requests are dropped, and the unknown 300 is accepted.
                EXPECT_EQ(out.Drops, std::vector<DropReason>{*c.drop}) << what;
            } else {
                EXPECT_EQ(out.Kind, ResponseKind::Answered) << what;
                EXPECT_EQ(w.Get(2, 1), TVariant::FromInt(10)) << what;
            }
        }
    }
}

TEST(Response, OutcomeNamesTheFailureAndTheExceptionCode) {
    Window check(WorkMode::ModbusRtu, 2);
    // The check bytes DB 81 of the valid frame are swapped, so the length is right and the check
    // fails. The next case fails the other way round: its length field of 1 is impossible before
    // any content is judged.
    EXPECT_EQ(check.Receive("010304000AFFFF81DB").Failure, FailureKind::Check);
    Window length(WorkMode::ModbusTcp, 2);
    EXPECT_EQ(length.Receive("000000000001AA").Failure, FailureKind::Length);
    Window exception(WorkMode::ModbusRtu, 2);
    const ResponseOutcome out = exception.Receive(exception.Frame("018302"));
    // An exception is a valid answer and no failure of the exchange. It is recognised by its
    // exception code and by the function code, which keeps the high bit.
    EXPECT_EQ(out.Failure, FailureKind::None);
    EXPECT_EQ(out.ExceptionCode, 2);
    EXPECT_EQ(out.FunctionCode, 0x83);
}

} // namespace
} // namespace orvane
