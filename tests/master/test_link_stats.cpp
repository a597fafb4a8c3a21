// Link statistics, counted from the master's observer calls:
// - the response-time figures over a known series (whole-run minimum, mean, maximum; the
//   95th percentile over the last 1,000), exception codes and the reset;
// - in all eight work modes against our scripted slave: a run with known numbers of answers,
//   silences, bad checks, exceptions and answers that do not fit gives exactly those figures,
//   and the requests counted are the requests the slave saw;
// - every response time covers at least the slave's own delay before its answer.
#include "fault_slave.h"
#include "master/link_stats.h"
#include "master/observer_fanout.h"
#include "master_fixture.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

TEST(LinkStats, ResponseTimesOverTheRunAndTheLastThousand) {
    TLinkStats s;
    // 2,000 answers of 1..2,000 µs, in an order that is not sorted.
    for (int i = 0; i < 2000; ++i) {
        const int us = i % 2 == 0 ? 2000 - i / 2 : 1 + i / 2;
        s.RequestSent(3, 1, -1, {});
        s.RequestEnded(3, TRequestOutcome::Accepted, -1, us);
    }
    TResponseTimes t = s.Times();
    EXPECT_EQ(t.Count, 2000u);
    EXPECT_EQ(t.Min, 1);
    EXPECT_EQ(t.Max, 2000);
    EXPECT_DOUBLE_EQ(t.Mean, 1000.5);
    EXPECT_EQ(t.Last, 1000); // i = 1999
    // The last 1,000 answers are 501..1000 and 1001..1500: their 950th smallest is 1450.
    EXPECT_EQ(t.P95, 1450);

    s.RequestEnded(3, TRequestOutcome::Exception, 2, 7);
    s.RequestEnded(3, TRequestOutcome::Exception, 2, 7);
    s.RequestEnded(4, TRequestOutcome::Exception, 11, 7);
    EXPECT_EQ(s.ExceptionCodes(), (std::vector<int>{2, 11}));
    EXPECT_EQ(s.ExceptionsOf(2), 2u);
    EXPECT_EQ(s.Times().Last, 7); // exception replies are answers too, and timed
    EXPECT_EQ(s.Answers(), 2003u);

    s.Reset();
    t = s.Times();
    EXPECT_EQ(s.Requests(), 0u);
    EXPECT_EQ(s.Answers(), 0u);
    EXPECT_TRUE(s.ExceptionCodes().empty());
    EXPECT_EQ(t.Count, 0u);
    EXPECT_EQ(t.Max, 0);
    s.RequestEnded(3, TRequestOutcome::Accepted, -1, 42);
    EXPECT_EQ(s.Times().P95, 42);
    EXPECT_EQ(s.Times().Min, 42);
}

TEST(ObserverFanOut, ListenerRemovedDuringACallGetsNoMore) {
    struct Counting : TMasterObserver {
        TObserverFanOut* fan = nullptr;
        int ended = 0;
        bool removeSelf = false;
        void RequestEnded(int, TRequestOutcome, int, std::int64_t) override {
            ++ended;
            if (removeSelf) {
                fan->Remove(this);
            }
        }
    };
    TObserverFanOut fan;
    Counting a, b;
    a.fan = b.fan = &fan;
    a.removeSelf = true;
    fan.Add(&a);
    fan.Add(&b);
    fan.Add(&a); // once only
    fan.RequestEnded(3, TRequestOutcome::Accepted, -1, 1);
    fan.RequestEnded(3, TRequestOutcome::Accepted, -1, 1);
    EXPECT_EQ(a.ended, 1);
    EXPECT_EQ(b.ended, 2);
}

namespace {

class StatsModes : public ::testing::TestWithParam<ModeCase> {
protected:
    void TearDown() override {
        if (master) {
            master->Close();
            Pump(20);
            master->SetObserver(nullptr);
        }
        master.reset();
        slave.reset();
    }
    void Start(ModeSlave::Script script, int timeoutMs) {
        slave = std::make_unique<ModeSlave>(GetParam(), std::move(script));
        master = std::make_unique<TModbusMaster>(view);
        fan.Add(&stats);
        master->SetObserver(&fan);
        slave->Configure(master->Config);
        master->Config.RequestTimeout = timeoutMs;
        master->Open();
        ASSERT_TRUE(WaitUntil([&] { return view.linkOpenButtons && master->LinkOpen(); }))
            << view.linkFailures.size();
        stats.Reset(); // as 建立连接 does
    }
    void Read(int begin) {
        ASSERT_TRUE(master->ReadRequest(2, 1, 0, begin, 2).Accepted);
        ASSERT_TRUE(WaitUntil([&] { return !master->Waiting(); }, 8000));
    }

    RecordingView view;
    TLinkStats stats;
    TObserverFanOut fan;
    std::unique_ptr<ModeSlave> slave;
    std::unique_ptr<TModbusMaster> master;
};

} // namespace

TEST_P(StatsModes, KnownFaultsGiveExactlyTheirFigures) {
    using K = SlaveAction::Kind;
    // One round: answer, silence, bad check, exception 02H, exception 03H, another function
    // (MBAP, with the request's identifier: an answer that does not fit; otherwise dropped
    // as not fitting, then a timeout), answer.
    const std::vector<std::pair<K, int>> round = {
        {K::Answer, 0},    {K::Silence, 0},       {K::BadCheck, 0}, {K::Exception, 2},
        {K::Exception, 3}, {K::OtherFunction, 0}, {K::Answer, 0},
    };
    constexpr int kRounds = 2;
    constexpr int kDelayMs = 15;
    Start(
        [round](int i, const SeenRequest&) {
            SlaveAction a;
            a.kind = round[static_cast<std::size_t>(i) % round.size()].first;
            a.code = round[static_cast<std::size_t>(i) % round.size()].second;
            a.delayMs = kDelayMs;
            return a;
        },
        200);
    const int reads = kRounds * static_cast<int>(round.size());
    for (int i = 0; i < reads; ++i) {
        Read(i % 2 == 0 ? 0 : 40);
    }
    const bool mbap = EnvelopeOf(WorkModeFromInt(GetParam().mode)) == Envelope::Mbap;
    EXPECT_EQ(stats.Requests(), static_cast<std::uint64_t>(reads));
    EXPECT_EQ(stats.Requests(), slave->Seen().size()); // what the slave counted
    EXPECT_EQ(stats.Accepted(), 2u * kRounds);
    EXPECT_EQ(stats.Timeouts(), (mbap ? 1u : 2u) * kRounds);
    EXPECT_EQ(stats.Mismatches(), mbap ? 1u * kRounds : 0u);
    // An MBAP frame carries no check: the spoiled frame's length field fails instead.
    EXPECT_EQ(stats.CheckFailures(), mbap ? 0u : 1u * kRounds);
    EXPECT_EQ(stats.LengthFailures(), mbap ? 1u * kRounds : 0u);
    EXPECT_EQ(stats.Exceptions(), 2u * kRounds);
    EXPECT_EQ(stats.ExceptionsOf(2), 1u * kRounds);
    EXPECT_EQ(stats.ExceptionsOf(3), 1u * kRounds);
    EXPECT_EQ(stats.Dropped(TDropReason::NotFitting), mbap ? 0u : 1u * kRounds);
    EXPECT_EQ(stats.Dropped(TDropReason::Late), 0u);
    EXPECT_EQ(stats.Errors(), (mbap ? 2u : 1u) * kRounds); // the check or length, mismatches
    const TResponseTimes t = stats.Times();
    EXPECT_EQ(t.Count, 4u * kRounds); // answers and exception replies
    // The slave waited kDelayMs after it had the whole request: no answer can come sooner.
    EXPECT_GE(t.Min, kDelayMs * 1000);
    std::printf("[ %s ] slave delay %d ms; our response times: min %.3f mean %.3f max %.3f ms\n",
                GetParam().name, kDelayMs, t.Min / 1000.0, t.Mean / 1000.0, t.Max / 1000.0);

    // The window's reset button, then the counting goes on from zero.
    stats.Reset();
    Read(0);
    EXPECT_EQ(stats.Requests(), 1u);
    EXPECT_EQ(stats.Accepted(), 1u);
    EXPECT_EQ(stats.Times().Count, 1u);
}

INSTANTIATE_TEST_SUITE_P(EightModes, StatsModes, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
