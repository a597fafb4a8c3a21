// Command composer core: composition per function and work mode, the hex input regrouping,
// and the checks and preparation of a typed command.
#include "core/composer.h"
#include "core/framing.h"
#include "core/hex.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvane {
namespace {

// Puts a blank between the byte pairs, so that expected frames can be written in readable form.
std::string Spaced(const std::string& hex) {
    return GroupHexPairs(hex, " ");
}

// Builds a composer input for the tests. The begin address is the zero-based one that goes into
// the frame: 19 appears there as 00 13.
ComposeInput Input(WorkMode mode, int function, int begin, int length, std::string data = "",
                   int transId = 0, int slave = 1) {
    ComposeInput in;
    in.Mode = mode;
    in.TransId = transId;
    in.SlaveAddr = slave;
    in.Function = function;
    in.BeginAddr = begin;
    in.Length = length;
    in.Data = std::move(data);
    return in;
}

// The first flag is set for functions that carry a quantity, the second for those that carry data.
// The last value is the highest quantity, and the single writes 05H and 06H have none.
TEST(ComposerLayout, FunctionChoiceTable) {
    struct Case {
        int function;
        ComFunLayout layout;
    };
    const Case cases[] = {
        {1, {true, false, 1920}},         {2, {true, false, 1920}},
        {3, {true, false, 120}},          {4, {true, false, 120}},
        {5, {false, true, std::nullopt}}, {6, {false, true, std::nullopt}},
        {15, {true, true, 1920}},         {16, {true, true, 120}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComFunLayoutOf(c.function), c.layout) << c.function;
    }
}

TEST(ComposeCommand, FramesOfTheFunctionsAndModes) {
    struct Case {
        const char* what;
        ComposeInput in;
        const char* frame; // spaced
    };
    // The length in the MBAP header counts the bytes behind it: a read has address, function, two
    // bytes of start and two of quantity, so 6. Writing 10 coils adds a byte count and two data
    // bytes, so 9. For ASCII the LRC is the two's complement of the byte sum: 01 + 03 + 0A is 0E,
    // which gives F2, sent as the characters 46 32.
    const Case cases[] = {
        {"TCP 03H, transaction 1", Input(WorkMode::ModbusTcp, 3, 0, 10, "", 1),
         "00 01 00 00 00 06 01 03 00 00 00 0A"},
        {"UDP 01H", Input(WorkMode::ModbusUdp, 1, 19, 37), "00 00 00 00 00 06 01 01 00 13 00 25"},
        {"RTU 03H", Input(WorkMode::ModbusRtu, 3, 0, 10), "01 03 00 00 00 0A C5 CD"},
        {"RTU over UDP 03H", Input(WorkMode::RtuOverUdp, 3, 0, 10), "01 03 00 00 00 0A C5 CD"},
        {"RTU 05H data 1 is on", Input(WorkMode::ModbusRtu, 5, 1, 10, "1"),
         "01 05 00 01 FF 00 DD FA"},
        {"RTU 05H any non-zero value is on", Input(WorkMode::ModbusRtu, 5, 1, 10, "0001"),
         "01 05 00 01 FF 00 DD FA"},
        {"ASCII 03H", Input(WorkMode::ModbusAscii, 3, 0, 10),
         "3A 30 31 30 33 30 30 30 30 30 30 30 41 46 32 0D 0A"},
        {"RTU 10H", Input(WorkMode::ModbusRtu, 16, 0, 2, "000A0102"),
         "01 10 00 00 00 02 04 00 0A 01 02 53 FC"},
        {"RTU 10H data with blanks and lower case",
         Input(WorkMode::ModbusRtu, 16, 0, 2, "00 0a 01 02"),
         "01 10 00 00 00 02 04 00 0A 01 02 53 FC"},
        {"RTU 06H", Input(WorkMode::ModbusRtu, 6, 0, 10, "04D2"), "01 06 00 00 04 D2 0B 57"},
        {"RTU 0FH", Input(WorkMode::ModbusRtu, 15, 19, 10, "CD01"),
         "01 0F 00 13 00 0A 02 CD 01 72 CB"},
        {"TCP 0FH length field counts 9 bytes", Input(WorkMode::ModbusTcp, 15, 19, 10, "CD01"),
         "00 00 00 00 00 09 01 0F 00 13 00 0A 02 CD 01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Spaced(ComposeCommand(c.in).Frame), c.frame) << c.what;
    }
}

// Data is fitted to the size that the quantity demands, filled with zeros on the right or cut at
// the end, so the byte count in front of it agrees with what follows.
TEST(ComposeCommand, DataIsCutOrPaddedToItsField) {
    struct Case {
        int function;
        int length;
        const char* data;
        const char* used; // Data as it goes into the frame
    };
    // Two registers need 8 digits: 000A is filled up to 000A0000, and a ninth digit onwards is
    // dropped. Coils round up to whole bytes, so 8 coils take one byte and 9 take two. For 05H the
    // cut comes before the test for non-zero: 00001 loses its fifth digit and means off, while 1
    // means on.
    const Case cases[] = {
        {5, 1, "00", "0000"},          {5, 1, "", "0000"},
        {5, 1, "00001", "0000"},       {5, 1, "1", "FF00"},
        {6, 1, "12", "1200"},          {6, 1, "123456", "1234"},
        {16, 2, "000A", "04000A0000"}, {16, 2, "000A0102FF", "04000A0102"},
        {15, 10, "C", "02C000"},       {15, 10, "CD01EE", "02CD01"},
        {15, 8, "", "0100"},           {15, 9, "", "020000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComposeCommand(Input(WorkMode::ModbusRtu, c.function, 0, c.length, c.data)).Data,
                  c.used)
            << c.function << " " << c.data;
    }
    // 05H with data 00: the value 0000 and its CRC.
    const ComposedCommand off = ComposeCommand(Input(WorkMode::ModbusRtu, 5, 1, 1, "00"));
    EXPECT_EQ(off.Frame, "010500010000" + HexCRC16("010500010000"));
}

// A label without a value stands for a part that the envelope does not have: Modbus TCP has no
// check field, and RTU and ASCII have no MBAP header. An empty string is different: the part
// exists but this command leaves it blank, as the data of a read.
TEST(ComposeCommand, PreviewLabelsPerEnvelope) {
    const ComposedCommand tcp = ComposeCommand(Input(WorkMode::ModbusTcp, 3, 0, 10, "", 1));
    const ComposerLabels t = PreviewLabels(WorkMode::ModbusTcp, tcp);
    EXPECT_EQ(t.Lb_MBAP, "00 01 00 00 00 06");
    EXPECT_EQ(t.Lb_MAddr, "01");
    EXPECT_EQ(t.Lb_CommFun, "03");
    EXPECT_EQ(t.Lb_BeginAddr, "00 00");
    EXPECT_EQ(t.Lb_CommLen, "00 0A");
    EXPECT_EQ(t.Lb_CommData, "");
    EXPECT_FALSE(t.Lb_CommCRC.has_value());
    EXPECT_FALSE(t.RE_CommCRC.has_value());

    const ComposerLabels r =
        PreviewLabels(WorkMode::ModbusRtu, ComposeCommand(Input(WorkMode::ModbusRtu, 3, 0, 10)));
    EXPECT_FALSE(r.Lb_MBAP.has_value());
    EXPECT_EQ(r.Lb_CommCRC, "C5 CD");
    EXPECT_EQ(r.RE_CommCRC, "C5CD");

    // In the ASCII envelope the labels show character codes, so address 01 reads 30 31. RE_CommCRC
    // instead holds the check characters themselves, F2.
    const ComposerLabels a = PreviewLabels(WorkMode::AsciiOverTcp,
                                           ComposeCommand(Input(WorkMode::AsciiOverTcp, 3, 0, 10)));
    EXPECT_FALSE(a.Lb_MBAP.has_value());
    EXPECT_EQ(a.Lb_MAddr, "30 31");
    EXPECT_EQ(a.Lb_CommLen, "30 30 30 41");
    EXPECT_EQ(a.Lb_CommCRC, "46 32");
    EXPECT_EQ(a.RE_CommCRC, "F2");

    // The data label includes the byte count in front of the values, here 04 for two registers.
    const ComposerLabels w = PreviewLabels(
        WorkMode::ModbusRtu, ComposeCommand(Input(WorkMode::ModbusRtu, 16, 0, 2, "000A0102")));
    EXPECT_EQ(w.Lb_CommData, "04 00 0A 01 02");
}

// Besides hex digits and the blank, the control characters 08H and 16H must pass the filter, while
// 03H and carriage return are turned away.
TEST(HexInput, KeysOfTheFilter) {
    for (char32_t ok : {U'0', U'9', U'A', U'F', U'a', U'f', U' ', U'\b', char32_t{0x16}}) {
        EXPECT_TRUE(IsHexInputChar(ok)) << static_cast<unsigned>(ok);
    }
    for (char32_t bad : {U'G', U'g', U'x', U'-', U':', U'\r', char32_t{0x03}, U'中'}) {
        EXPECT_FALSE(IsHexInputChar(bad)) << static_cast<unsigned>(bad);
    }
}

TEST(HexInput, Regrouping) {
    struct Case {
        const char* what;
        const char* text;
        int caret;
        bool backspace;
        const char* result;
        int resultCaret;
    };
    // The text and caret are those after the edit, before regrouping. Backspace over the blank in
    // "01 03 " leaves "0103 " with the caret at 2; the digit in front of the caret goes as well,
    // leaving 003, which is shown as "00 3" with the caret at 1. Typing A into "01 03 " gives "0A1
    // 03 "; its digits regroup to "0A 10 3", and the caret moves from 2 to 3, past the new blank.
    const Case cases[] = {
        {"first digit stands alone", "0", 1, false, "0", 1},
        {"a pair gets its blank", "01", 2, false, "01 ", 3},
        {"typing on", "01 0", 4, false, "01 0", 4},
        {"typed 0103", "01 03", 5, false, "01 03 ", 6},
        {"Backspace over the first blank takes the 1 too", "0103 ", 2, true, "00 3", 1},
        {"Backspace over a digit", "01 0 ", 4, true, "01 0", 4},
        {"Backspace over the last blank", "01 03", 5, true, "01 0", 4},
        {"insertion regroups from the first digit", "0A1 03 ", 2, false, "0A 10 3", 3},
        {"insertion behind a blank keeps the caret behind it", "01 C03 ", 4, false, "01 C0 3", 4},
        {"a text put in whole leaves the caret at its end", "01030000000AC5", 14, false,
         "01 03 00 00 00 0A C5 ", 21},
        {"blanks anywhere", " 0  1 03", 8, false, "01 03 ", 6},
        {"pasted text keeps hex digits and blanks", "01-03;zz0a", 10, false, "01 03 0a ", 9},
        {"a paste of nothing usable", "xyz", 3, false, "", 0},
        {"empty text", "", 0, false, "", 0},
    };
    for (const Case& c : cases) {
        const HexEditResult r = RegroupHexInput(c.text, c.caret, c.backspace);
        EXPECT_EQ(r.Text, c.result) << c.what;
        EXPECT_EQ(r.Caret, c.resultCaret) << c.what;
        // Changed must agree exactly with a comparison of the texts, so a caller can rely on it
        // without comparing them itself.
        EXPECT_EQ(r.Changed, r.Text != c.text) << c.what;
        // The formatting settles after one round.
        const HexEditResult again = RegroupHexInput(r.Text, r.Caret, false);
        // The second round runs without the backspace flag, because that flag may take away a
        // digit and would alter a text that is already grouped.
        EXPECT_EQ(again.Text, r.Text) << c.what;
        EXPECT_FALSE(again.Changed) << c.what;
    }
}

// The result is the unspaced upper-case form in which frames are composed and checked.
TEST(HexInput, CommandTextDropsBlanksAndRaisesCase) {
    EXPECT_EQ(CommandFromEditText("01 03 00 00 00 0a c5 cd "), "01030000000AC5CD");
    EXPECT_EQ(CommandFromEditText(""), "");
}

// ---- CRCModbusCommand ----

struct Checked {
    // Keeps the verdict together with the request state, because a check also changes the state,
    // and does so even for some commands it refuses.
    CommandCheck check;
    RequestState req;
};

// The state is taken by value, so CRCModbusCommand updates a local copy and the caller's own state
// stays as it was for comparison.
Checked Check(const std::string& cmd, WorkMode mode, RequestState req = {}) {
    Checked c;
    c.check = CRCModbusCommand(cmd, mode, req);
    c.req = req;
    return c;
}

// Wraps address, function and data in the envelope of the mode with matching check digits. A
// refusal of such a frame therefore comes from its content and not from a wrong CRC or LRC.
std::string Frame(WorkMode mode, const std::string& body, int transId = 0) {
    return FrameHex(mode, body, transId);
}

TEST(CheckCommand, ReadsInEveryEnvelopePrepareTheirArea) {
    for (int m = 0; m < kWorkModeCount; ++m) {
        const WorkMode mode = WorkModeFromInt(m);
        for (int fn = 1; fn <= 4; ++fn) {
            // Transaction 258 is 0102H, so swapped or dropped bytes would show. Start 9 in the
            // frame must come back as ReqBeginAddr 10, since the request state counts addresses
            // from 1.
            const std::string cmd = ComposeCommand(Input(mode, fn, 9, 7, "", 258, 17)).Frame;
            const Checked c = Check(cmd, mode);
            ASSERT_TRUE(c.check.Accepted) << m << " " << fn;
            EXPECT_TRUE(c.check.Messages.empty());
            // The areas follow the read functions from zero: 01H is area 0 and 04H is area 3.
            EXPECT_EQ(c.check.Prep.Area, fn - 1);
            EXPECT_TRUE(c.check.Prep.ClearTable);
            EXPECT_TRUE(c.check.Prep.Stores.empty());
            EXPECT_FALSE(c.check.Prep.RedrawCount.has_value());
            EXPECT_EQ(c.req.ReqSlaveAddr, 17);
            EXPECT_EQ(c.req.ReqBeginAddr, 10);
            EXPECT_EQ(c.req.ReqLength, 7);
            // Only the MBAP header carries a transaction identifier, so in the RTU and ASCII
            // envelopes the state keeps its initial 0.
            EXPECT_EQ(c.req.ReqTransId, EnvelopeOf(mode) == Envelope::Mbap ? 258 : 0);
        }
    }
}

TEST(CheckCommand, QuantityLimits) {
    struct Case {
        int function;
        int quantity;
        bool accepted;
        const char* digits;
    };
    // Register functions take up to 120 and coil functions up to 1920. The digits are the refused
    // quantity as it stands in the command: 121 is 0079H and 1921 is 0781H.
    const Case cases[] = {
        {3, 120, true, ""},       {3, 121, false, "0079"}, {4, 121, false, "0079"},
        {16, 121, false, "0079"}, {1, 1920, true, ""},     {1, 1921, false, "0781"},
        {2, 1921, false, "0781"}, {15, 1920, true, ""},    {15, 1921, false, "0781"},
    };
    for (WorkMode mode : {WorkMode::ModbusRtu, WorkMode::ModbusAscii, WorkMode::ModbusTcp}) {
        for (const Case& c : cases) {
            // The composer does not enforce the limits and fills the missing write data with
            // zeros, so the quantity is the one thing wrong with the refused frames.
            const std::string cmd = ComposeCommand(Input(mode, c.function, 0, c.quantity)).Frame;
            const Checked r = Check(cmd, mode);
            EXPECT_EQ(r.check.Accepted, c.accepted) << c.function << " " << c.quantity;
            EXPECT_EQ(r.req.ReqLength, c.quantity) << "kept also when refused";
            if (c.accepted) {
                EXPECT_TRUE(r.check.Messages.empty());
            } else {
                EXPECT_EQ(r.check.Messages,
                          std::vector<std::string>{DataLengthErrorText(c.digits)});
                // The whole wording is pinned here, because the comparison above uses the same
                // function that builds the message and would not notice a changed text.
                EXPECT_EQ(r.check.Messages[0],
                          std::string("Modbus命令中数据长度 (") + c.digits + ")超出数据范围！\r\n");
            }
        }
    }
}

TEST(CheckCommand, WrongCheckDigits) {
    // The last digit is altered: the right CRC of this read is C5CD. The message must name the
    // digits found in the command, not the ones expected.
    const Checked rtu = Check("01030000000AC5CE", WorkMode::ModbusRtu);
    EXPECT_FALSE(rtu.check.Accepted);
    EXPECT_EQ(rtu.check.Messages,
              std::vector<std::string>{"Modbus命令中校验位(C5CE)数据错误！\r\n"});
    // The request state read before the check keeps its new values.
    EXPECT_EQ(rtu.req.ReqSlaveAddr, 1);
    EXPECT_EQ(rtu.req.ReqBeginAddr, 1);
    EXPECT_EQ(rtu.req.ReqLength, 10);

    // ASCII: the field is the two LRC characters in front of CR LF, as character codes.
    const Checked ascii = Check("3A30313033303030303030304146330D0A", WorkMode::AsciiOverUdp);
    // The right LRC is F2, but the command ends in 46 33, the characters F3. The message quotes
    // the four hex digits of those codes.
    EXPECT_FALSE(ascii.check.Accepted);
    EXPECT_EQ(ascii.check.Messages, std::vector<std::string>{CheckDigitErrorText("4633")});

    // The wrong-command line of the send button.
    EXPECT_EQ(WrongCommandText("01 03 "), "Modbus命令(01 03 )是错误命令\r\n");
}

// Commands that are too short or cannot be read as hex are turned down with an empty message list,
// unlike a wrong check field or a quantity out of range. A caller must therefore look at Accepted
// and not at the messages.
TEST(CheckCommand, RefusedWithoutMessage) {
    struct Case {
        const char* what;
        std::string cmd;
        WorkMode mode;
    };
    // The short reads lack their last byte: the TCP one has 11 bytes where a read needs 12. The
    // short header stops behind the unit address, before any function code. In the ASCII case 5AH
    // is the letter Z, standing in the last digit of the quantity.
    const Case cases[] = {
        {"empty TCP", "", WorkMode::ModbusTcp},
        {"empty RTU", "", WorkMode::ModbusRtu},
        {"empty ASCII", "", WorkMode::AsciiOverTcp},
        {"read one byte short", "01030000000AC5", WorkMode::ModbusRtu},
        {"TCP read one byte short", "0000000000060103000000", WorkMode::ModbusTcp},
        {"TCP header too short for any request", "00000000000201", WorkMode::ModbusTcp},
        {"transaction identifier not hex", "00G0000000060103000000 0A", WorkMode::ModbusTcp},
        {"ASCII field not a hex character", "3A30313033303030303030305A46320D0A",
         WorkMode::ModbusAscii},
    };
    for (const Case& c : cases) {
        const Checked r = Check(c.cmd, c.mode);
        EXPECT_FALSE(r.check.Accepted) << c.what;
        EXPECT_TRUE(r.check.Messages.empty()) << c.what;
    }
}

TEST(CheckCommand, SingleWritesStoreTheirValue) {
    // Coil address 000A is stored under 11, one higher than in the frame, and FF00 becomes true. A
    // single write has no quantity field, so ReqLength is set to 1.
    const Checked on = Check(Frame(WorkMode::ModbusRtu, "0105000AFF00"), WorkMode::ModbusRtu);
    ASSERT_TRUE(on.check.Accepted);
    EXPECT_EQ(on.check.Prep.Area, 0);
    EXPECT_TRUE(on.check.Prep.ClearTable);
    EXPECT_EQ(on.req.ReqBeginAddr, 11);
    EXPECT_EQ(on.req.ReqLength, 1);
    ASSERT_EQ(on.check.Prep.Stores.size(), 1U);
    EXPECT_EQ(on.check.Prep.Stores[0].first, 11);
    EXPECT_EQ(on.check.Prep.Stores[0].second, TVariant::FromBool(true));

    const Checked off = Check(Frame(WorkMode::ModbusAscii, "0105000A0000"), WorkMode::ModbusAscii);
    ASSERT_TRUE(off.check.Accepted);
    EXPECT_EQ(off.check.Prep.Stores[0].second, TVariant::FromBool(false));

    const Checked reg = Check(Frame(WorkMode::ModbusTcp, "0106000004D2"), WorkMode::ModbusTcp);
    ASSERT_TRUE(reg.check.Accepted);
    // A register write selects area 2 but leaves its table standing, unlike the coil write above,
    // which clears area 0.
    EXPECT_EQ(reg.check.Prep.Area, 2);
    EXPECT_FALSE(reg.check.Prep.ClearTable);
    EXPECT_TRUE(reg.check.Prep.Stores.empty()); // the echo is stored when it comes
    EXPECT_EQ(reg.req.ReqLength, 1);
}

TEST(CheckCommand, MultipleWritesStoreTheirValuesAndClearMarks) {
    for (WorkMode mode : {WorkMode::ModbusTcp, WorkMode::ModbusRtu, WorkMode::AsciiOverTcp}) {
        const Checked regs =
            Check(ComposeCommand(Input(mode, 16, 4, 3, "000A0102FFFF")).Frame, mode);
        ASSERT_TRUE(regs.check.Accepted);
        const CommandPreparation& p = regs.check.Prep;
        EXPECT_EQ(p.Area, 2);
        EXPECT_FALSE(p.ClearTable);
        ASSERT_EQ(p.Stores.size(), 3U);
        // Start address 4 becomes 5 for the first store, and the registers follow in frame order.
        // FFFF is stored as the unsigned value 65535, not as -1.
        EXPECT_EQ(p.Stores[0], std::make_pair(std::int64_t{5}, TVariant::FromInt(10)));
        EXPECT_EQ(p.Stores[1], std::make_pair(std::int64_t{6}, TVariant::FromInt(0x0102)));
        EXPECT_EQ(p.Stores[2], std::make_pair(std::int64_t{7}, TVariant::FromInt(0xFFFF)));
        // The marks are counted from the start of the request and not by address: the stores go to
        // 5, 6 and 7 but marks 1, 2 and 3 are cleared. Register marks begin at 1, while the 16
        // coil marks further down end at 15.
        EXPECT_EQ(p.HoldingMarksCleared, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(p.RedrawCount, 3);

        const Checked coils = Check(ComposeCommand(Input(mode, 15, 19, 10, "CD01")).Frame, mode);
        ASSERT_TRUE(coils.check.Accepted);
        const CommandPreparation& c = coils.check.Prep;
        EXPECT_EQ(c.Area, 0);
        EXPECT_TRUE(c.ClearTable);
        // The quantity is 10, yet both data bytes are unpacked whole, so the stores run from 20 to
        // 35, past the last requested coil at 29.
        ASSERT_EQ(c.Stores.size(), 16U); // every bit of the data bytes
        const bool bits[16] = {1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}; // CD, 01 LSB first
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(c.Stores[static_cast<std::size_t>(i)].first, 20 + i);
            EXPECT_EQ(c.Stores[static_cast<std::size_t>(i)].second, TVariant::FromBool(bits[i]))
                << i;
        }
        EXPECT_EQ(c.CoilMarksCleared.size(), 16U);
        EXPECT_EQ(c.CoilMarksCleared.back(), 15);
        // For coils the redraw count is 2, equal to the number of data bytes, whereas three
        // registers gave 3.
        EXPECT_EQ(c.RedrawCount, 2);
    }
}

TEST(CheckCommand, DataShorterThanItsByteCountStoresNothing) {
    // 10H announcing 4 data bytes but carrying 2: refused as a whole.
    const std::string body = "011000000002040102";
    // The CRC matches the shortened body, so the refusal comes from the missing data bytes, and
    // not even the register that did arrive is stored.
    const Checked r = Check(Frame(WorkMode::ModbusRtu, body), WorkMode::ModbusRtu);
    EXPECT_FALSE(r.check.Accepted);
    EXPECT_TRUE(r.check.Prep.Stores.empty());
    // The same rule for coils: 16 coils announce two bytes and one follows.
    const Checked t = Check(Frame(WorkMode::ModbusTcp, "010F0000001002FF"), WorkMode::ModbusTcp);
    EXPECT_FALSE(t.check.Accepted);
}

TEST(CheckCommand, OtherFunctionsAreCheckedAndPrepareNoGrid) {
    struct Case {
        const char* what;
        std::string body;
    };
    const Case cases[] = {
        {"08H diagnostics, return query data", "01080000A537"},
        {"2BH/0EH device identification", "012B0E0100"},
        {"16H mask write", "011600040012FF00"},
        {"address and function only", "0111"},
    };
    for (WorkMode mode : {WorkMode::ModbusTcp, WorkMode::ModbusRtu, WorkMode::ModbusAscii}) {
        for (const Case& c : cases) {
            // Filled with values that no command in the table contains, so an overwritten range
            // would show up in the checks below.
            RequestState before;
            before.ReqBeginAddr = 41;
            before.ReqLength = 5;
            const Checked r = Check(Frame(mode, c.body, 7), mode, before);
            // Of the table this concerns only 0111: a colon, four characters, two LRC characters
            // and CR LF make 9.
            if (EnvelopeOf(mode) == Envelope::AsciiLrc && c.body.size() < 8) {
                // An ASCII frame of fewer than 11 characters never passes the LRC check.
                EXPECT_FALSE(r.check.Accepted) << c.what;
                continue;
            }
            ASSERT_TRUE(r.check.Accepted) << c.what << " mode " << ToInt(mode);
            // Area -1 means that no table belongs to the command, so there is nothing to clear or
            // store.
            EXPECT_EQ(r.check.Prep.Area, -1);
            EXPECT_FALSE(r.check.Prep.ClearTable);
            EXPECT_TRUE(r.check.Prep.Stores.empty());
            EXPECT_EQ(r.req.ReqSlaveAddr, 1);
            EXPECT_EQ(r.req.ReqTransId, EnvelopeOf(mode) == Envelope::Mbap ? 7 : 0);
            EXPECT_EQ(r.req.ReqBeginAddr, 41) << "the range of the last read stays";
            EXPECT_EQ(r.req.ReqLength, 5);
        }
    }
    // Their check digits are judged all the same.
    const Checked bad = Check("01080000A538", WorkMode::ModbusRtu);
    // The last two bytes are always taken as the CRC, whatever the function. Here A538 stands
    // where the query data would be, and it does not match 01080000.
    EXPECT_FALSE(bad.check.Accepted);
    EXPECT_EQ(bad.check.Messages, std::vector<std::string>{CheckDigitErrorText("A538")});
    // Below address, function and check there is no request.
    EXPECT_FALSE(Check("0108A5", WorkMode::ModbusRtu).check.Accepted);
}

TEST(CheckCommand, CommdBreakAlone) {
    RequestState req;
    std::vector<std::string> messages;
    // Calls the inner check directly on an RTU read. With the first flag set the quantity is held
    // against its limit, and 10 passes; ReqLength is filled in on the way.
    EXPECT_TRUE(CommdBreak("01030000000AC5CD", 0, 1, 4, 1, true, false, req, messages));
    EXPECT_EQ(req.ReqLength, 10);
    EXPECT_TRUE(CommdBreak("01030000000AC5CD", 0, 1, 4, 1, false, false, req, messages));
    EXPECT_TRUE(messages.empty());
    // MBAP: no check digits at all.
    EXPECT_TRUE(CommdBreak("0000000000060103000000FF", 12, 1, 0, 1, false, false, req, messages));
    // The 12 skips the six header bytes in front of the unit address. The quantity 00FF is 255,
    // above the 120 allowed for 03H: it passed in the call before with the first flag off and is
    // refused now that it is on. The earlier calls must have added no message, as the list is
    // shared by all four.
    EXPECT_FALSE(CommdBreak("0000000000060103000000FF", 12, 1, 0, 1, true, false, req, messages));
    EXPECT_EQ(messages, std::vector<std::string>{DataLengthErrorText("00FF")});
}

} // namespace
} // namespace orvane
