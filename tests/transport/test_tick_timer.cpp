// The repeating timer of the read cycle: ticks on the kernel's clock, never early, ticks that
// pass while the event loop is busy folded into one timeout, and nothing stale after a stop.
#include "transport/tick_timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using orvane::TickTimer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until `done` or `ms` have passed.
template <class Pred> void RunUntil(Pred done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

} // namespace

// Every timeout comes no earlier than the ticks it stands for: after n timeouts with f ticks
// folded, n + f intervals have passed since the start. A handler that works for most of the
// interval does not make the timer slip: the ticks keep counting from the start.
TEST(TickTimer, KeepsItsPhaseAndIsNeverEarly) {
    TickTimer timer;
    timer.setInterval(3);
    std::vector<Clock::time_point> at;
    QObject::connect(&timer, &TickTimer::timeout, [&] {
        at.push_back(Clock::now());
        const auto until = Clock::now() + 2ms; // the work of one tick
        while (Clock::now() < until) {
        }
    });
    const Clock::time_point start = Clock::now();
    timer.start();
    RunUntil([&] { return at.size() >= 40; }, 20000);
    timer.stop();
    ASSERT_GE(at.size(), 40u);
    const long long passed = static_cast<long long>(at.size()) + timer.Folded();
    EXPECT_GE(at.back() - start, passed * 3ms);
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_GE(at[i] - start, static_cast<long long>(i + 1) * 3ms) << "timeout " << i;
    }
}

// A busy event loop gets one timeout for all the ticks that passed meanwhile.
TEST(TickTimer, TicksPassedWhileBusyComeAsOne) {
    TickTimer timer;
    timer.setInterval(5);
    int timeouts = 0;
    QObject::connect(&timer, &TickTimer::timeout, [&] { ++timeouts; });
    timer.start();
    std::this_thread::sleep_for(60ms); // at least 12 ticks pass
    RunUntil([&] { return timeouts >= 1; }, 5000);
    EXPECT_EQ(timeouts, 1);
    EXPECT_GE(timer.Folded(), 11);
    EXPECT_TRUE(timer.isActive());
}

// After stop nothing comes, not even a tick that had expired before it; a new start (and a
// new interval, which starts over) counts from its own moment.
TEST(TickTimer, StopAndStartOverLeaveNoStaleTick) {
    TickTimer timer;
    timer.setInterval(10);
    std::vector<Clock::time_point> at;
    QObject::connect(&timer, &TickTimer::timeout, [&] { at.push_back(Clock::now()); });
    timer.start();
    std::this_thread::sleep_for(30ms);
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    RunUntil([] { return false; }, 40);
    EXPECT_TRUE(at.empty());

    Clock::time_point restart = Clock::now();
    timer.start();
    std::this_thread::sleep_for(15ms);
    restart = Clock::now();
    timer.setInterval(40); // a running timer starts over
    RunUntil([&] { return !at.empty(); }, 5000);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_GE(at[0] - restart, 40ms);
    EXPECT_EQ(timer.interval(), 40);
}

// A slot may stop the timer, or start it again, from inside its own timeout.
TEST(TickTimer, StoppedAndRestartedFromItsOwnTimeout) {
    TickTimer timer;
    timer.setInterval(2);
    int timeouts = 0;
    QObject::connect(&timer, &TickTimer::timeout, [&] {
        ++timeouts;
        if (timeouts == 3) {
            timer.start();
        } else if (timeouts == 6) {
            timer.stop();
        }
    });
    timer.start();
    RunUntil([&] { return timeouts >= 6; }, 5000);
    RunUntil([] { return false; }, 30);
    EXPECT_EQ(timeouts, 6);
    EXPECT_FALSE(timer.isActive());
}

// 0 ms fires on every turn of the event loop, as a QTimer of 0 ms does; negative counts as 0.
TEST(TickTimer, ZeroIntervalFiresOnEveryTurn) {
    TickTimer timer;
    timer.setInterval(-5);
    EXPECT_EQ(timer.interval(), 0);
    int timeouts = 0;
    QObject::connect(&timer, &TickTimer::timeout, [&] { ++timeouts; });
    timer.start();
    RunUntil([&] { return timeouts >= 20; }, 5000);
    timer.stop();
    EXPECT_GE(timeouts, 20);
    const int before = timeouts;
    RunUntil([] { return false; }, 20);
    EXPECT_EQ(timeouts, before);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
