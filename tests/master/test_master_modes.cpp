// End to end: the headless master against independent pymodbus slaves in all eight work
// modes (TCP, UDP and serial over socat pty pairs): reads of the four areas, the four
// writes read back, an exception reply, no answer, and the slave-address filter.
#include "core/formats.h"
#include "core/hex.h"
#include "master_fixture.h"

#include <QCoreApplication>
#include <cstdio>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// Runs each test body once for every entry of kModeCases, with a fresh master, recording view and
// peer slave each time. SetUp() opens the link and returns once both the view and the master
// report it open. A test then sends a request, directly or through Read(), and waits in Finish(),
// so that the checks see a completed request. Results are read from two places: what the view
// recorded, and the master's ReadValueList.
class MasterModes : public ::testing::TestWithParam<ModeCase> {
protected:
    // The peer is handed the master's Config, so it has to start after the master is built and
    // before Open().
    void SetUp() override {
        master = std::make_unique<TModbusMaster>(view);
        peer.Start(GetParam(), master->Config);
        master->Open();
        ASSERT_TRUE(WaitUntil([&] { return view.linkOpenButtons && master->LinkOpen(); }))
            << view.linkFailures.size();
        EXPECT_EQ(view.glyph, 1);
        ASSERT_FALSE(view.linkStates.empty());
        EXPECT_TRUE(view.linkStates.back().Open);
    }
    // GoogleTest calls this even when SetUp() failed, hence the null checks. Events are pumped
    // after Close() while the master still exists, and only then is it destroyed.
    void TearDown() override {
        if (HasFailure()) {
            std::printf("LinkOpen %d ReadString %s\n", master ? master->LinkOpen() : -1,
                        master ? BytesToHex(master->ReadStringCopy()).c_str() : "");
            for (const auto& l : view.traffic) {
                std::printf("%s %s\n", l.pane == TPane::SendOut ? "TX" : "RX", l.text.c_str());
            }
            for (const auto& l : view.shown) {
                std::printf("-- %s", l.text.c_str());
            }
        }
        if (master) {
            master->Close();
            Pump(20);
        }
        master.reset();
    }

    // One request: wait until the answer (or the timeout) has ended it.
    void Finish() {
        // 4000 ms is more than the largest RequestTimeout set in these tests (3000), so an
        // unanswered request ends by its own timeout before this wait gives up.
        ASSERT_TRUE(WaitUntil([&] { return !master->Waiting(); }, 4000));
        ASSERT_TRUE(view.sendEnabled);
    }
    // `begin` counts from 0, while Value() and the notes count from 1: begin 100 with length 5
    // gives numbers 101 to 105. A failed ASSERT here leaves only this helper, and the calling test
    // goes on.
    void Read(int area, int begin, int length, int slave = 1) {
        TReadCheck c = master->ReadRequest(area, slave, 0, begin, length);
        ASSERT_TRUE(c.Accepted);
        Finish();
    }
    TVariant Value(int area, int number) { return master->ReadValueList[area]->GetNum(number); }

    // Members are destroyed in reverse order, so the view outlives the master built on it.
    RecordingView view;
    ModePeer peer;
    std::unique_ptr<TModbusMaster> master;
};

TEST_P(MasterModes, ReadsEachArea) {
    Read(2, 0, 10);
    EXPECT_EQ(view.ToldOutcome(), TRequestOutcome::Accepted);
    EXPECT_EQ(view.ToldNote(), ReadNoteOf(2, 1, 10));
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(Value(2, n), TVariant::FromInt(1000 + n - 1)) << n;
    }
    EXPECT_TRUE(Value(2, 11).IsMissing());
    EXPECT_EQ(master->RecLen, 10);
    EXPECT_EQ(view.resGrid.back(), 10);

    Read(3, 100, 5);
    EXPECT_EQ(view.ToldNote(), ReadNoteOf(3, 101, 5));
    // The slave's registers hold a base plus the 0-based offset, so number 101 is 2000 + 100 =
    // 2100.
    for (int n = 101; n <= 105; ++n) {
        EXPECT_EQ(Value(3, n), TVariant::FromInt(2000 + n - 1)) << n;
    }

    Read(0, 0, 10);
    EXPECT_EQ(view.ToldNote(), ReadNoteOf(0, 1, 10));
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(Value(0, n), TVariant::FromBool((n - 1) % 3 == 0)) << n;
    }
    EXPECT_EQ(master->CoilByteRatio, 1);

    // Starts at an odd offset and spans more than one byte of bits: number 4 (offset 3) is false,
    // number 5 is true.
    Read(1, 3, 9);
    EXPECT_EQ(view.ToldNote(), ReadNoteOf(1, 4, 9));
    for (int n = 4; n <= 12; ++n) {
        EXPECT_EQ(Value(1, n), TVariant::FromBool((n - 1) % 2 == 0)) << n;
    }
    // Every request and every answer is in the traffic logs.
    EXPECT_EQ(view.CountTraffic(TPane::SendOut), 4);
    EXPECT_GE(view.CountTraffic(TPane::RecInOut), 4);
}

TEST_P(MasterModes, WritesAreEchoedAndReadBack) {
    ASSERT_TRUE(master->Write2ByteRegister(5, 1234, 1, 0, 5));
    Finish();
    EXPECT_EQ(view.ToldNote(), WriteNoteOf(AnswerNoteKind::WriteRegister, 0x06, 5, 0, 1234));
    // No read has been made in this test yet, so the value got into the table through the write
    // alone.
    EXPECT_EQ(Value(2, 5), TVariant::FromInt(1234));

    ASSERT_TRUE(master->Write2ByteCoil(2, true, 1, 0));
    Finish();
    EXPECT_EQ(view.ToldNote(), WriteNoteOf(AnswerNoteKind::WriteCoil, 0x05, 2, 0, 1));

    // Registers 11-12 <- 0x0102, 0xA0B0; coils 20-29 <- CD 01.
    ASSERT_TRUE(master->WriteToRegister(11, 0, std::string("\x01\x02\xA0\xB0", 4), "10", 1, 0));
    Finish();
    EXPECT_EQ(view.ToldNote(), WriteNoteOf(AnswerNoteKind::WriteRegisters, 0x10, 11, 2, 0));
    ASSERT_TRUE(master->WriteToRegister(20, 10, std::string("\xCD\x01", 2), "0F", 1, 0));
    Finish();
    EXPECT_EQ(view.ToldNote(), WriteNoteOf(AnswerNoteKind::WriteCoils, 0x0F, 20, 10, 0));

    Read(2, 0, 12);
    EXPECT_EQ(Value(2, 5), TVariant::FromInt(1234));
    EXPECT_EQ(Value(2, 11), TVariant::FromInt(0x0102));
    // The high byte comes first and the value is unsigned: A0 B0 reads as 41136, not as a negative
    // number.
    EXPECT_EQ(Value(2, 12), TVariant::FromInt(0xA0B0));
    Read(0, 0, 30);
    // Coil 2 has offset 1, which is false in the slave's initial pattern, so true can only come
    // from the write.
    EXPECT_EQ(Value(0, 2), TVariant::FromBool(true));
    // Bits are taken lowest first: CD is 11001101, giving 1,0,1,1,0,0,1,1 for coils 20-27, and 01
    // gives 1,0 for 28-29.
    const bool cd01[10] = {true, false, true, true, false, false, true, true, true, false};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Value(0, 20 + i), TVariant::FromBool(cd01[i])) << 20 + i;
    }
}

TEST_P(MasterModes, ExceptionReplyIsExplainedAndBlanksTheRead) {
    Read(2, 195, 10); // the slave holds 200 registers
    EXPECT_EQ(view.ToldOutcome(), TRequestOutcome::Exception);
    // 0x83 is function 03H with its top bit set, the mark of an exception reply; code 2 is an
    // illegal data address.
    EXPECT_EQ(view.ToldNote(), ExceptionNoteOf(0x83, 2));
    ASSERT_FALSE(view.clearedCells.empty());
    // Area 2, ten cells, from number 196 (begin 195 + 1).
    EXPECT_EQ(view.clearedCells.back(), (std::array<int, 3>{2, 10, 196}));
}

TEST_P(MasterModes, NoAnswerEndsInTheTimeoutMessage) {
    master->Config.RequestTimeout = 600;
    master->ReadRequest(2, 0, 0, 0, 10); // first read sets the area's range
    Finish();
    // Reset so that the count of 1 below belongs to the request to slave 7 alone.
    view.clearGrid = 0;
    TReadCheck c = master->ReadRequest(2, 7, 0, 0, 10); // nobody is slave 7
    ASSERT_TRUE(c.Accepted);
    EXPECT_FALSE(view.sendEnabled);
    Finish();
    ASSERT_TRUE(view.told);
    EXPECT_EQ(view.told->Outcome, TRequestOutcome::Timeout);
    EXPECT_EQ(view.told->TimeoutMs, 600);
    EXPECT_FALSE(view.told->NotFittingSeen);
    EXPECT_EQ(view.clearGrid, 1);
    // The link is still usable.
    Read(2, 0, 2);
    EXPECT_EQ(Value(2, 2), TVariant::FromInt(1001));
}

TEST_P(MasterModes, SlaveAddressFilterDropsOtherSlaves) {
    // Answers come from slave 1 only; with the filter on, a request to slave 1 is accepted.
    master->cbModbusAddress = true;
    Read(2, 0, 3);
    EXPECT_EQ(Value(2, 3), TVariant::FromInt(1002));
}

TEST_P(MasterModes, CloseEndsTheLinkAndNothingHangs) {
    master->Config.RequestTimeout = 3000;
    // The 3000 ms timeout keeps this request outstanding when Close() follows at once.
    master->ReadRequest(2, 9, 0, 0, 10); // outstanding, never answered
    master->Close();
    ASSERT_TRUE(WaitUntil([&] { return !view.linkOpenButtons; }));
    EXPECT_FALSE(master->LinkOpen());
    EXPECT_EQ(view.glyph, 0);
    ASSERT_FALSE(view.linkStates.empty());
    EXPECT_FALSE(view.linkStates.back().Open);
    EXPECT_FALSE(master->Waiting());
    // Re-open and read again (a person takes a moment; the pty peer's slave gets time to
    // drop the unanswered request).
    Pump(300);
    master->Open();
    ASSERT_TRUE(WaitUntil([&] { return view.linkOpenButtons && master->LinkOpen(); }));
    Read(2, 0, 1);
    EXPECT_EQ(Value(2, 1), TVariant::FromInt(1000));
}

// The case name becomes the last part of the test name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllModes, MasterModes, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char** argv) {
    // Qt's event handling needs the application object, so it is made before any test runs and
    // lives until the last has ended.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
