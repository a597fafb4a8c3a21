// A value is shown as current only when it is the answer to the outstanding request, in all
// eight work modes (TCP, UDP, serial over socat pty pairs), against our scripted slave:
// - the chronic case: a slave that answers every request after 20 ms and one after the
//   timeout, polled back to back with alternating start addresses;
// - answers that do not fit (another function), bad checks and exceptions, each followed by
//   a normal read;
// - the observer's calls match what the slave saw on the wire.
// Against pymodbus: MBAP transaction identifiers count up from edtID and wrap after FFFFH.
#include "core/formats.h"
#include "fault_slave.h"
#include "master_fixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

struct Ended {
    int function;
    TRequestOutcome outcome;
    int exceptionCode;
    std::int64_t micros;
};
struct Sent {
    int function, slave, transId;
    std::chrono::steady_clock::time_point at;
};

struct RecordingObserver : TMasterObserver {
    std::vector<Sent> sent;
    std::vector<Ended> ended;
    std::vector<TDropReason> dropped;
    std::vector<bool> reconnects;
    void RequestSent(int f, int slave, int id, Clock::time_point at) override {
        sent.push_back({f, slave, id, at});
    }
    void RequestEnded(int f, TRequestOutcome o, int code, std::int64_t us) override {
        ended.push_back({f, o, code, us});
    }
    void FrameDropped(TDropReason r) override { dropped.push_back(r); }
    void Reconnected(bool ok) override { reconnects.push_back(ok); }
    std::vector<TTraffic> traffic;
    std::vector<TRequestEnd> finished;
    void Traffic(const TTraffic& t) override { traffic.push_back(t); }
    std::vector<TValueRange> values;
    void ValuesChanged(const TValueRange& r) override { values.push_back(r); }
    void RequestFinished(const TRequestEnd& e) override { finished.push_back(e); }
    int Count(TRequestOutcome o) const {
        int n = 0;
        for (const auto& e : ended) {
            n += e.outcome == o ? 1 : 0;
        }
        return n;
    }
};

class Matching : public ::testing::TestWithParam<ModeCase> {
protected:
    void Start(ModeSlave::Script script, int timeoutMs) {
        slave = std::make_unique<ModeSlave>(GetParam(), std::move(script));
        master = std::make_unique<TModbusMaster>(view);
        master->SetObserver(&observer);
        slave->Configure(master->Config);
        master->Config.RequestTimeout = timeoutMs;
        master->Open();
        ASSERT_TRUE(WaitUntil([&] { return view.linkOpenButtons && master->LinkOpen(); }))
            << view.linkFailures.size();
    }
    void TearDown() override {
        if (HasFailure()) {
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
            master->SetObserver(nullptr);
        }
        master.reset();
        slave.reset();
    }
    // One read of `length` holding registers from `begin`; waits for its end (and for the
    // guard time after a timeout).
    void Read(int begin, int length = 3, int area = 2) {
        ASSERT_TRUE(master->ReadRequest(area, 1, 0, begin, length).Accepted);
        ASSERT_TRUE(WaitUntil([&] { return !master->Waiting(); }, 8000));
    }
    // The area's table holds exactly the read's own values.
    bool HoldsOnly(int begin, int length = 3, int area = 2) {
        const int base = area == 2 ? 1000 : 2000;
        THashTable& t = *master->ReadValueList[area];
        for (int i = 0; i < length; ++i) {
            if (!(t.GetNum(begin + 1 + i) == TVariant::FromInt(base + begin + i))) {
                return false;
            }
        }
        return t.GetNum(begin).IsMissing() && t.GetNum(begin + length + 1).IsMissing();
    }
    // The note of the answer to Read(begin, length).
    static AnswerNote ReadNote(int begin, int length = 3) {
        return ReadNoteOf(2, begin + 1, length);
    }

    RecordingView view;
    RecordingObserver observer;
    std::unique_ptr<ModeSlave> slave;
    std::unique_ptr<TModbusMaster> master;
};

TEST_P(Matching, ChronicLateSlaveNeverShiftsTheAnswers) {
    constexpr int kTimeout = 300;
    constexpr int kLate = 4; // this request is answered 20 % after the timeout
    Start(
        [](int i, const SeenRequest&) {
            SlaveAction a;
            a.delayMs = i == kLate ? kTimeout * 12 / 10 : 20;
            return a;
        },
        kTimeout);
    constexpr int kReads = 16;
    for (int i = 0; i < kReads; ++i) {
        const int begin = i % 2 == 0 ? 0 : 50;
        const int cleared = view.clearGrid;
        Read(begin);
        ASSERT_EQ(observer.ended.size(), static_cast<std::size_t>(i + 1));
        if (i == kLate) {
            EXPECT_EQ(observer.ended.back().outcome, TRequestOutcome::Timeout);
            EXPECT_EQ(view.ToldOutcome(), TRequestOutcome::Timeout);
            EXPECT_EQ(view.told->TimeoutMs, kTimeout);
            EXPECT_EQ(view.clearGrid, cleared + 1); // its cells blanked
            continue;
        }
        EXPECT_EQ(observer.ended.back().outcome, TRequestOutcome::Accepted) << "read " << i;
        EXPECT_TRUE(HoldsOnly(begin)) << "read " << i << " from " << begin;
        EXPECT_EQ(view.ToldNote(), ReadNote(begin)) << "read " << i;
    }
    EXPECT_EQ(observer.Count(TRequestOutcome::Timeout), 1);
    EXPECT_EQ(observer.Count(TRequestOutcome::Accepted), kReads - 1);
    // The late answer reached the log and was dropped, never shown.
    EXPECT_EQ(observer.dropped, std::vector<TDropReason>{TDropReason::Late});
    // Every byte on the wire is in the receive log once: kReads answers of 3 registers,
    // the late one included.
    std::size_t rxBytes = 0;
    for (const auto& l : view.traffic) {
        rxBytes += l.pane == TPane::RecInOut ? l.text.size() / 2 : 0;
    }
    const std::string answer = FrameHex(WorkModeFromInt(GetParam().mode), "010306000100020003", 0);
    EXPECT_EQ(rxBytes, kReads * answer.size() / 2);
    EXPECT_EQ(view.CountTraffic(TPane::SendOut), kReads);
}

TEST_P(Matching, FaultyAnswersEndAsTheyShouldAndTheNextReadIsRight) {
    struct Step {
        SlaveAction::Kind kind;
        TRequestOutcome outcome;
        AnswerNote note; // what the faulty exchange's end says
        bool notFitting; // a timeout after an answer that did not fit
    };
    AnswerNote other;
    other.Kind = AnswerNoteKind::OtherFunction;
    other.Function = 0x04;
    other.RequestedFunction = 0x03;
    AnswerNote length;
    length.Kind = AnswerNoteKind::LengthFailure;
    AnswerNote check;
    check.Kind = AnswerNoteKind::CheckFailure;
    const bool mbap = EnvelopeOf(WorkModeFromInt(GetParam().mode)) == Envelope::Mbap;
    const std::vector<Step> steps = {
        // Another function: in MBAP, with the request's identifier, the slave's answer that
        // does not fit; otherwise perhaps another request's, passed over until the timeout.
        {SlaveAction::OtherFunction, mbap ? TRequestOutcome::Mismatch : TRequestOutcome::Timeout,
         mbap ? other : AnswerNote{}, !mbap},
        {SlaveAction::BadCheck,
         EnvelopeOf(WorkModeFromInt(GetParam().mode)) == Envelope::Mbap
             ? TRequestOutcome::LengthFailure
             : TRequestOutcome::CheckFailure,
         EnvelopeOf(WorkModeFromInt(GetParam().mode)) == Envelope::Mbap ? length : check, false},
        {SlaveAction::Exception, TRequestOutcome::Exception, ExceptionNoteOf(0x83, 2), false},
    };
    // Requests 0, 2, 4 are faulty; 1, 3, 5 are answered normally.
    Start(
        [steps](int i, const SeenRequest&) {
            SlaveAction a;
            a.delayMs = 5;
            if (i % 2 == 0 && i / 2 < static_cast<int>(steps.size())) {
                a.kind = steps[static_cast<std::size_t>(i / 2)].kind;
            }
            return a;
        },
        300);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const int cleared = view.clearGrid;
        Read(10);
        EXPECT_EQ(observer.ended.back().outcome, steps[k].outcome) << k;
        ASSERT_TRUE(view.told) << k;
        EXPECT_EQ(view.told->Outcome, steps[k].outcome) << k;
        EXPECT_EQ(view.told->Answer, steps[k].note) << k;
        EXPECT_EQ(view.told->NotFittingSeen, steps[k].notFitting) << k;
        EXPECT_TRUE(master->ReadValueList[2]->GetNum(11).IsMissing()) << k;
        ASSERT_FALSE(observer.values.empty()) << k;
        EXPECT_FALSE(observer.values.back().Stored) << k; // as a value too
        if (steps[k].outcome != TRequestOutcome::Exception) {
            EXPECT_EQ(view.clearGrid, cleared + 1) << k; // the read's cells are blanked
        } else {
            EXPECT_FALSE(view.clearedCells.empty());
        }
        Read(20);
        EXPECT_EQ(observer.ended.back().outcome, TRequestOutcome::Accepted) << k;
        EXPECT_TRUE(HoldsOnly(20)) << k;
    }
    EXPECT_EQ(observer.ended[2].exceptionCode, -1);
    EXPECT_EQ(observer.ended[4].exceptionCode, 2);
    EXPECT_EQ(observer.dropped, mbap ? std::vector<TDropReason>{}
                                     : std::vector<TDropReason>{TDropReason::NotFitting});
}

TEST_P(Matching, ObserverCallsMatchWhatTheSlaveSaw) {
    Start(
        [](int i, const SeenRequest&) {
            SlaveAction a;
            a.delayMs = 15;
            if (i == 1) {
                a.kind = SlaveAction::Silence;
            }
            return a;
        },
        250);
    Read(0);
    Read(5);
    Read(7, 2, 3); // input registers
    ASSERT_TRUE(master->Write2ByteRegister(3, 1234, 1, 0, -1));
    ASSERT_TRUE(WaitUntil([&] { return !master->Waiting(); }, 8000));
    const std::vector<SeenRequest> seen = slave->Seen();
    ASSERT_EQ(seen.size(), 4U);
    ASSERT_EQ(observer.sent.size(), 4U);
    ASSERT_EQ(observer.ended.size(), 4U);
    const bool mbap = EnvelopeOf(WorkModeFromInt(GetParam().mode)) == Envelope::Mbap;
    const TRequestOutcome want[] = {TRequestOutcome::Accepted, TRequestOutcome::Timeout,
                                    TRequestOutcome::Accepted, TRequestOutcome::Accepted};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(observer.sent[i].function, seen[i].function) << i;
        EXPECT_EQ(observer.sent[i].slave, 1) << i;
        EXPECT_EQ(observer.sent[i].transId, seen[i].transId) << i;
        EXPECT_EQ(observer.sent[i].transId, mbap ? static_cast<int>(i) : -1) << i;
        EXPECT_EQ(observer.ended[i].function, seen[i].function) << i;
        EXPECT_EQ(observer.ended[i].outcome, want[i]) << i;
        // The slave waited 15 ms before answering: no response time can be shorter.
        EXPECT_GE(observer.ended[i].micros, 15000) << i;
    }
    EXPECT_GE(observer.ended[1].micros, 250000); // never before the timeout
    // The typed traffic: each request as it went out, every received byte once.
    std::string sentHex, receivedBytes;
    int sent = 0;
    for (const TTraffic& t : observer.traffic) {
        if (t.Direction == TTrafficDirection::Sent) {
            ++sent;
            sentHex += BytesToHex(t.Bytes);
        } else {
            receivedBytes += t.Bytes;
        }
    }
    EXPECT_EQ(sent, 4);
    std::string loggedSent, loggedReceived;
    for (const auto& l : view.traffic) {
        (l.pane == TPane::SendOut ? loggedSent : loggedReceived) += l.text;
    }
    EXPECT_EQ(sentHex, loggedSent);
    EXPECT_EQ(BytesToHex(receivedBytes), loggedReceived);
    // The typed ends say the same as the observer's counts, with the read's range.
    ASSERT_EQ(observer.finished.size(), 4U);
    EXPECT_EQ(observer.finished[2].Area, 3);
    EXPECT_EQ(observer.finished[2].Start, 8);
    EXPECT_EQ(observer.finished[2].Count, 2);
    EXPECT_EQ(observer.finished[3].Area, -1); // a write
    EXPECT_EQ(observer.finished[1].Outcome, TRequestOutcome::Timeout);
    EXPECT_EQ(seen[3].function, 0x06);
    EXPECT_EQ(master->ReadValueList[2]->GetNum(3), TVariant::FromInt(1234));
}

TEST_P(Matching, AnswerAt97PercentOfTheTimeoutIsTaken) {
    constexpr int kTimeout = 2000;
    Start(
        [](int i, const SeenRequest&) {
            SlaveAction a;
            a.delayMs = i == 0 ? kTimeout * 97 / 100 : 5;
            return a;
        },
        kTimeout);
    Read(30);
    EXPECT_EQ(observer.ended.back().outcome, TRequestOutcome::Accepted);
    EXPECT_TRUE(HoldsOnly(30));
    EXPECT_GE(observer.ended.back().micros, kTimeout * 970LL);
    Read(40);
    EXPECT_TRUE(HoldsOnly(40));
}

TEST_P(Matching, CloseDuringAWaitEndsItWithoutATimeout) {
    Start([](int, const SeenRequest&) { return SlaveAction{SlaveAction::Silence}; }, 300);
    ASSERT_TRUE(master->ReadRequest(2, 1, 0, 0, 3).Accepted);
    Pump(50);
    EXPECT_FALSE(view.sendEnabled); // outstanding
    const int toldBefore = view.toldCount;
    master->Close();
    EXPECT_FALSE(master->Waiting());
    Pump(600);                             // twice the timeout
    EXPECT_EQ(view.toldCount, toldBefore); // nothing told: no timeout
    EXPECT_FALSE(view.sendEnabled);
    EXPECT_FALSE(view.linkOpenButtons);
    EXPECT_EQ(view.glyph, 0);
    ASSERT_FALSE(view.linkStates.empty());
    EXPECT_FALSE(view.linkStates.back().Open);
    ASSERT_EQ(observer.ended.size(), 1U);
    EXPECT_EQ(observer.ended.back().outcome, TRequestOutcome::LinkClosed);
    // Open again: the link works as before.
    master->Open();
    EXPECT_TRUE(WaitUntil([&] { return view.linkOpenButtons && view.sendEnabled; }));
}

TEST_P(Matching, ComposedDiagnosticsEchoIsTakenWhole) {
    Start([](int, const SeenRequest&) { return SlaveAction{}; }, 500);
    const WorkMode mode = WorkModeFromInt(GetParam().mode);
    master->SendComposedFrame(FrameHex(mode, "01080000A537", 77));
    ASSERT_TRUE(WaitUntil([&] { return !master->Waiting(); }, 4000));
    ASSERT_EQ(observer.ended.size(), 1U);
    EXPECT_EQ(observer.ended.back().outcome, TRequestOutcome::Accepted);
    EXPECT_EQ(observer.sent.back().transId, EnvelopeOf(mode) == Envelope::Mbap ? 77 : -1);
    EXPECT_EQ(view.ends.back().Answer.Kind, AnswerNoteKind::None); // a frame without a status
}

// Answers of the request's function that do not fit it are told as what they are, in every
// mode, and a normal read after each shows the right values.
TEST_P(Matching, AnswersThatDoNotFitAreToldAsWhatTheyAre) {
    struct Step {
        const char* what;
        int area;   // of the faulty read (-1: a 06H write)
        int length; // of the faulty read
        int values; // registers (or coil bytes) the slave answers with
        SlaveAction::Kind kind;
    };
    const std::vector<Step> steps = {
        {"half the registers", 2, 10, 5, SlaveAction::Answer},
        {"one register less", 3, 10, 9, SlaveAction::Answer},
        {"one register more", 2, 4, 5, SlaveAction::Answer},
        {"four bytes for ten coils", 0, 10, 4, SlaveAction::Answer},
        {"one byte for ten coils", 1, 10, 1, SlaveAction::Answer},
        {"echo of another value", -1, 0, -1, SlaveAction::OtherEcho},
    };
    Start(
        [steps](int i, const SeenRequest&) {
            SlaveAction a;
            a.delayMs = 2;
            if (i % 2 == 0 && i / 2 < static_cast<int>(steps.size())) {
                const Step& st = steps[static_cast<std::size_t>(i / 2)];
                a.values = st.values;
                a.kind = st.kind;
            }
            return a;
        },
        2000);
    for (const Step& st : steps) {
        const auto started = std::chrono::steady_clock::now();
        if (st.area >= 0) {
            view.clearedCells.clear();
            view.resGrid.clear();
            observer.values.clear();
            Read(30, st.length, st.area);
        } else {
            ASSERT_TRUE(master->Write2ByteRegister(8, 77, 1, 0, -1));
            ASSERT_TRUE(WaitUntil([&] { return !master->Waiting(); }, 8000));
        }
        // At once, not after the timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500))
            << st.what;
        const TRequestEnd& end = view.ends.back();
        EXPECT_EQ(end.Outcome, TRequestOutcome::Mismatch) << st.what;
        if (st.area >= 0) {
            EXPECT_EQ(end.Answer.Kind, AnswerNoteKind::LengthFailure) << st.what;
        }
        if (st.area >= 2) {
            EXPECT_EQ(end.Fit, AnswerFit::ByteCount);
            EXPECT_EQ(end.ExpectedByteCount, 2 * st.length) << st.what;
            EXPECT_EQ(end.AnsweredByteCount, 2 * st.values) << st.what;
            EXPECT_EQ(end.Area, st.area);
            EXPECT_EQ(end.Start, 31);
            EXPECT_EQ(end.Count, st.length);
            // What came is stored and shown; the rest of the read is blanked.
            const int base = st.area == 2 ? 1000 : 2000;
            for (int k = 0; k < st.values; ++k) {
                EXPECT_EQ(master->ReadValueList[st.area]->GetNum(31 + k),
                          TVariant::FromInt(base + 30 + k))
                    << st.what << " " << k;
            }
            EXPECT_EQ(view.resGrid, std::vector<int>{st.values}) << st.what;
            // The same as values: what was stored, and what was blanked.
            ASSERT_FALSE(observer.values.empty()) << st.what;
            const TValueRange stored = observer.values.front();
            EXPECT_TRUE(stored.Stored);
            EXPECT_EQ(stored.Area, st.area);
            EXPECT_EQ(stored.Start, 31);
            EXPECT_EQ(stored.Count, st.values) << st.what;
            if (st.values < st.length) {
                ASSERT_EQ(observer.values.size(), 2U) << st.what;
                EXPECT_FALSE(observer.values[1].Stored);
                EXPECT_EQ(observer.values[1].Start, 31 + st.values);
                EXPECT_EQ(observer.values[1].Count, st.length - st.values);
            }
            if (st.values < st.length) {
                ASSERT_EQ(view.clearedCells.size(), 1U) << st.what;
                EXPECT_EQ(view.clearedCells[0],
                          (std::array<int, 3>{st.area, st.length - st.values, 31 + st.values}))
                    << st.what;
            }
        } else if (st.area >= 0) {
            ASSERT_EQ(observer.values.size(), 1U) << st.what;
            EXPECT_EQ(observer.values[0].Count, 8 * std::min(st.values, 2)) << st.what;
            // The coils' own rule: the expected bytes are decoded, the ratio set.
            EXPECT_EQ(master->CoilByteRatio, st.values == 4 ? 2 : 0) << st.what;
            EXPECT_EQ(master->ReadValueList[st.area]->GetNum(31), TVariant::FromBool(30 % 3 == 0))
                << st.what;
            EXPECT_EQ(master->ReadValueList[st.area]->GetNum(32), TVariant::FromBool(31 % 3 == 0))
                << st.what;
        } else {
            EXPECT_EQ(end.Answer.Kind, AnswerNoteKind::EchoMismatch) << st.what;
            EXPECT_EQ(end.Answer.Function, 0x06) << st.what;
            EXPECT_EQ(end.Fit, AnswerFit::Echo);
            EXPECT_TRUE(master->ReadValueList[2]->GetNum(8).IsMissing() ||
                        !(master->ReadValueList[2]->GetNum(8) == TVariant::FromInt(78)))
                << "the echo's value is not stored";
        }
        Read(20);
        EXPECT_EQ(observer.ended.back().outcome, TRequestOutcome::Accepted) << st.what;
        EXPECT_TRUE(HoldsOnly(20)) << st.what;
        EXPECT_EQ(view.ToldNote(), ReadNote(20)) << st.what;
    }
    EXPECT_TRUE(observer.dropped.empty());
}

// A late answer and the next request's answer in one burst: the last one is current.
TEST_P(Matching, TwoAnswersInOneBurstTheLastIsCurrent) {
    const bool mbap = EnvelopeOf(WorkModeFromInt(GetParam().mode)) == Envelope::Mbap;
    for (bool filters : {false, true}) {
        Start(
            [](int i, const SeenRequest&) {
                SlaveAction a;
                a.kind = i % 2 == 0 ? SlaveAction::Hold : SlaveAction::Answer;
                return a;
            },
            200);
        master->cbID = filters;
        master->cbModbusAddress = filters;
        for (int round = 0; round < 2; ++round) {
            Read(10); // held: times out
            EXPECT_EQ(observer.ended.back().outcome, TRequestOutcome::Timeout);
            const int lateBefore = view.CountDrops(TDropReason::Late);
            Read(20); // its answer comes behind the held one, in one write
            EXPECT_EQ(observer.ended.back().outcome, TRequestOutcome::Accepted) << filters;
            EXPECT_TRUE(HoldsOnly(20)) << filters << " round " << round;
            EXPECT_EQ(view.ToldNote(), ReadNote(20));
            if (!mbap || !filters) {
                EXPECT_EQ(view.CountDrops(TDropReason::Late), lateBefore + 1) << filters;
            }
        }
        master->Close();
        Pump(20);
        master->SetObserver(nullptr);
        master.reset();
        slave.reset();
        observer = RecordingObserver{};
        view = RecordingView{};
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Matching, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Serial: an answer whose end is known is taken with its last byte, whatever RI is; RI is
// the silence that ends a frame without a known end, or an incomplete one.
class SerialAnswers : public Matching {};

TEST_P(SerialAnswers, KnownEndIsTakenAtOnceEvenWithAnRiLongerThanTheTimeout) {
    slave = std::make_unique<ModeSlave>(GetParam(),
                                        [](int, const SeenRequest&) { return SlaveAction{}; });
    master = std::make_unique<TModbusMaster>(view);
    master->SetObserver(&observer);
    slave->Configure(master->Config);
    master->Config.RtuSettings.RI = 5000;
    master->Config.AsciiSettings.RI = 5000;
    master->Config.RequestTimeout = 1000;
    master->Open();
    ASSERT_TRUE(WaitUntil([&] { return view.linkOpenButtons && master->LinkOpen(); }));
    for (int begin : {0, 50, 7}) {
        Read(begin);
        EXPECT_EQ(observer.ended.back().outcome, TRequestOutcome::Accepted);
        EXPECT_TRUE(HoldsOnly(begin));
    }
}

TEST_P(SerialAnswers, IncompleteFrameWaitsForTheTimeoutSilenceEndsAFrameWithoutAKnownEnd) {
    Start(
        [](int i, const SeenRequest&) {
            SlaveAction a;
            a.kind = i == 0 ? SlaveAction::Truncated : SlaveAction::Answer;
            return a;
        },
        400);
    const int cleared = view.clearGrid;
    // The truncated answer's end is known: the silence after it (RI 5 ms) does not end it,
    // it may still be completed; the timeout does.
    Read(10);
    EXPECT_EQ(observer.ended.back().outcome, TRequestOutcome::Timeout);
    EXPECT_GE(observer.ended.back().micros, 400000);
    EXPECT_EQ(view.ToldOutcome(), TRequestOutcome::Timeout);
    EXPECT_EQ(view.clearGrid, cleared + 1);
    Read(20);
    EXPECT_TRUE(HoldsOnly(20));
    // A function code without a known answer length (41H): the silence after it ends it.
    const WorkMode mode = WorkModeFromInt(GetParam().mode);
    master->SendComposedFrame(FrameHex(mode, "0141AABBCCDD", 0));
    ASSERT_TRUE(WaitUntil([&] { return !master->Waiting(); }, 5000));
    EXPECT_EQ(observer.ended.back().outcome, TRequestOutcome::Accepted);
    EXPECT_EQ(observer.ended.back().function, 0x41);
}

TEST_P(SerialAnswers, AnswerInPiecesIsOneLogLineAndTakenWithItsLastByte) {
    slave = std::make_unique<ModeSlave>(GetParam(), [](int, const SeenRequest&) {
        SlaveAction a;
        a.kind = SlaveAction::InPieces;
        return a;
    });
    master = std::make_unique<TModbusMaster>(view);
    master->SetObserver(&observer);
    slave->Configure(master->Config);
    master->Config.RtuSettings.RI = 200; // far more than the 2 ms between the pieces
    master->Config.AsciiSettings.RI = 200;
    master->Config.RequestTimeout = 2000;
    master->Open();
    ASSERT_TRUE(WaitUntil([&] { return view.linkOpenButtons && master->LinkOpen(); }));
    for (int begin : {3, 60}) {
        const int rxBefore = view.CountTraffic(TPane::RecInOut);
        Read(begin);
        EXPECT_EQ(observer.ended.back().outcome, TRequestOutcome::Accepted);
        EXPECT_TRUE(HoldsOnly(begin));
        // One line for the whole answer, written before the wait ended.
        EXPECT_EQ(view.CountTraffic(TPane::RecInOut), rxBefore + 1);
    }
}

TEST_P(SerialAnswers, AnswerInTwoPiecesWithAGapLongerThanRiIsTaken) {
    slave = std::make_unique<ModeSlave>(GetParam(), [](int i, const SeenRequest&) {
        SlaveAction a;
        a.kind = i % 2 == 0 ? SlaveAction::TwoPieces : SlaveAction::Answer;
        a.gapMs = 30;
        return a;
    });
    master = std::make_unique<TModbusMaster>(view);
    master->SetObserver(&observer);
    slave->Configure(master->Config);
    master->Config.RtuSettings.RI = 10; // below the 30 ms between the pieces
    master->Config.AsciiSettings.RI = 10;
    master->Config.RequestTimeout = 1000;
    master->Open();
    ASSERT_TRUE(WaitUntil([&] { return view.linkOpenButtons && master->LinkOpen(); }));
    for (int begin : {3, 60, 7, 0}) {
        Read(begin);
        EXPECT_EQ(observer.ended.back().outcome, TRequestOutcome::Accepted);
        EXPECT_TRUE(HoldsOnly(begin)) << begin;
        EXPECT_EQ(view.ToldNote(), ReadNote(begin));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SerialAnswers, ::testing::Values(kModeCases[2], kModeCases[3]),
                         [](const auto& info) { return std::string(info.param.name); });

// TCP: a slave that answers and closes at once; the answer is logged and shown, then the
// closed state, and no timeout follows.
class TcpClose : public Matching {};

TEST_P(TcpClose, AnswerThenCloseIsShownBeforeTheClose) {
    Start(
        [](int, const SeenRequest&) {
            SlaveAction a;
            a.kind = SlaveAction::AnswerThenClose;
            return a;
        },
        300);
    ASSERT_TRUE(master->ReadRequest(2, 1, 0, 60, 3).Accepted);
    ASSERT_TRUE(WaitUntil([&] { return !view.linkOpenButtons && !master->Waiting(); }));
    EXPECT_EQ(observer.ended.back().outcome, TRequestOutcome::Accepted);
    EXPECT_TRUE(HoldsOnly(60));
    EXPECT_EQ(view.ToldNote(), ReadNote(60));
    const int told = view.toldCount;
    Pump(400);
    EXPECT_EQ(view.toldCount, told); // no timeout after it
    EXPECT_EQ(view.glyph, 0);
    EXPECT_FALSE(view.sendEnabled);
    EXPECT_TRUE(master->LinkLost());
    // Automatic reading's reconnect brings it back for the next read.
    master->Reconnect();
    ASSERT_TRUE(WaitUntil([&] { return view.linkOpenButtons && master->SendAllowed(); }));
    EXPECT_EQ(observer.reconnects, std::vector<bool>{true});
    Read(70);
    EXPECT_TRUE(HoldsOnly(70));
}

TEST_P(TcpClose, SlaveClosingDuringAWaitEndsItWithoutATimeout) {
    Start(
        [](int i, const SeenRequest&) {
            SlaveAction a;
            a.kind = i == 0 ? SlaveAction::Close : SlaveAction::Answer;
            a.delayMs = 30;
            return a;
        },
        300);
    ASSERT_TRUE(master->ReadRequest(2, 1, 0, 60, 3).Accepted);
    ASSERT_TRUE(WaitUntil([&] { return !view.linkOpenButtons && !master->Waiting(); }));
    EXPECT_EQ(observer.ended.back().outcome, TRequestOutcome::LinkClosed);
    Pump(400);
    for (const TRequestEnd& end : view.ends) {
        EXPECT_NE(end.Outcome, TRequestOutcome::Timeout); // no timeout after the close
    }
    EXPECT_FALSE(view.sendEnabled);
    EXPECT_EQ(view.glyph, 0);
    ASSERT_FALSE(view.linkStates.empty());
    EXPECT_FALSE(view.linkStates.back().Open);
    // 建立连接 again, and a normal read.
    master->Open();
    ASSERT_TRUE(WaitUntil([&] { return view.linkOpenButtons && master->SendAllowed(); }));
    Read(70);
    EXPECT_TRUE(HoldsOnly(70));
}

INSTANTIATE_TEST_SUITE_P(Modes, TcpClose,
                         ::testing::Values(kModeCases[0], kModeCases[4], kModeCases[6]),
                         [](const auto& info) { return std::string(info.param.name); });

// pymodbus echoes the transaction identifier of each request: the count starts at edtID's
// value, wraps after FFFFH and every answer is taken.
TEST(TransactionIds, CountUpFromEdtIdAndWrapAgainstPymodbus) {
    for (const ModeCase& c : {kModeCases[0], kModeCases[1]}) {
        RecordingView view;
        ModePeer peer;
        TModbusMaster master(view);
        peer.Start(c, master.Config);
        master.cbID = true; // only the request's own identifier is accepted
        master.Open();
        ASSERT_TRUE(WaitUntil([&] { return view.linkOpenButtons && master.LinkOpen(); }));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(master.ReadRequest(2, 1, 65534, i, 1).Accepted);
            ASSERT_TRUE(WaitUntil([&] { return !master.Waiting(); }));
            EXPECT_EQ(master.ReadValueList[2]->GetNum(i + 1), TVariant::FromInt(1000 + i))
                << c.name << " " << i;
        }
        // A new value in edtID starts the count there.
        ASSERT_TRUE(master.ReadRequest(2, 1, 258, 0, 1).Accepted);
        ASSERT_TRUE(WaitUntil([&] { return !master.Waiting(); }));
        std::vector<std::string> ids;
        for (const auto& l : view.traffic) {
            if (l.pane == TPane::SendOut) {
                ids.push_back(l.text.substr(0, 4));
            }
        }
        EXPECT_EQ(ids, (std::vector<std::string>{"FFFE", "FFFF", "0000", "0102"})) << c.name;
        master.Close();
        Pump(20);
    }
}

// A gateway that does not echo the transaction identifier but answers every request with 0:
// its answers are still taken (only identifiers of requests that went unanswered are late).
TEST(TransactionIds, SlaveThatAnswersWithOneFixedIdentifierStillWorks) {
    for (const ModeCase& c : {kModeCases[0], kModeCases[1]}) {
        ModeSlave slave(c, [](int, const SeenRequest&) {
            SlaveAction a;
            a.transId = 0;
            return a;
        });
        RecordingView view;
        TModbusMaster master(view);
        slave.Configure(master.Config);
        master.Open();
        ASSERT_TRUE(WaitUntil([&] { return view.linkOpenButtons && master.SendAllowed(); }));
        for (int begin : {0, 50, 0, 50}) {
            ASSERT_TRUE(master.ReadRequest(2, 1, 0, begin, 2).Accepted);
            ASSERT_TRUE(WaitUntil([&] { return !master.Waiting(); }));
            EXPECT_EQ(master.ReadValueList[2]->GetNum(begin + 1), TVariant::FromInt(1000 + begin))
                << c.name << " " << begin;
        }
        master.Close();
        Pump(20);
    }
}

// A slave that answers every request with identifier 0: a timeout does not lose it.
TEST(TransactionIds, FixedIdentifierSlaveIsNotLostAfterATimeout) {
    struct Case {
        const char* what;
        int silent;    // the request left unanswered
        int lostAfter; // reads after the timeout that may still time out
    };
    // The timeout of the very first request (identifier 0 itself) can cost one more read
    // before the slave is recognised; later, none.
    for (const Case& k :
         {Case{"first request unanswered", 0, 1}, Case{"a later request unanswered", 3, 0}}) {
        for (const ModeCase& c : {kModeCases[0], kModeCases[1]}) {
            ModeSlave slave(c, [k](int i, const SeenRequest&) {
                SlaveAction a;
                a.transId = 0;
                a.kind = i == k.silent ? SlaveAction::Silence : SlaveAction::Answer;
                return a;
            });
            RecordingView view;
            TModbusMaster master(view);
            slave.Configure(master.Config);
            master.Config.RequestTimeout = 200;
            master.Open();
            ASSERT_TRUE(WaitUntil([&] { return view.linkOpenButtons && master.SendAllowed(); }));
            int timeouts = 0;
            for (int n = 0; n < 10; ++n) {
                const int begin = n % 2 == 0 ? 0 : 50;
                ASSERT_TRUE(master.ReadRequest(2, 1, 0, begin, 2).Accepted);
                ASSERT_TRUE(WaitUntil([&] { return !master.Waiting(); }));
                if (view.ends.back().Outcome == TRequestOutcome::Timeout) {
                    ++timeouts;
                    continue;
                }
                EXPECT_EQ(view.ends.back().Outcome, TRequestOutcome::Accepted) << c.name;
                EXPECT_EQ(master.ReadValueList[2]->GetNum(begin + 1),
                          TVariant::FromInt(1000 + begin))
                    << k.what << " " << c.name << " " << n;
            }
            EXPECT_LE(timeouts, 1 + k.lostAfter) << k.what << " " << c.name;
            master.Close();
            Pump(20);
        }
    }
}

// An identifier that ended without its answer is late only on its own link: after a close
// and an open its answer would be a new connection's.
TEST(TransactionIds, LateIdentifiersDoNotCrossAReconnect) {
    const ModeCase& c = kModeCases[0];
    ModeSlave slave(c, [](int i, const SeenRequest&) {
        SlaveAction a;
        a.transId = 0;
        a.kind = i == 0 ? SlaveAction::Silence : SlaveAction::Answer;
        return a;
    });
    RecordingView view;
    TModbusMaster master(view);
    slave.Configure(master.Config);
    master.Config.RequestTimeout = 200;
    master.Open();
    ASSERT_TRUE(WaitUntil([&] { return view.linkOpenButtons && master.SendAllowed(); }));
    ASSERT_TRUE(master.ReadRequest(2, 1, 0, 0, 2).Accepted);
    ASSERT_TRUE(WaitUntil([&] { return !master.Waiting(); }));
    EXPECT_EQ(view.ends.back().Outcome, TRequestOutcome::Timeout);
    master.Close();
    Pump(20);
    master.Open();
    ASSERT_TRUE(WaitUntil([&] { return view.linkOpenButtons && master.SendAllowed(); }));
    ASSERT_TRUE(master.ReadRequest(2, 1, 0, 50, 2).Accepted); // identifier 1, answered with 0
    ASSERT_TRUE(WaitUntil([&] { return !master.Waiting(); }));
    EXPECT_EQ(view.ends.back().Outcome, TRequestOutcome::Accepted);
    EXPECT_EQ(master.ReadValueList[2]->GetNum(51), TVariant::FromInt(1050));
    master.Close();
    Pump(20);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
