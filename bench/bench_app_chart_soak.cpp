// Automatic reading at 1 ms through the real window (offscreen) with eight registers in the
// shown trend chart, from a libmodbus slave in a child process: does the cost stay flat as the
// chart's history grows?
//
// Short run (the default): the window starts with an empty chart, or with a chart whose eight
// series already hold 1,000,000 points each (what about 17 minutes of reading at 1 ms leaves),
// in turn and interleaved (empty, full, full, empty, ...). Beside each run of ours, in the
// other order each time, the same for the peer: a minimal Qt window reading the same
// registers at 1 ms that shows the values and a line per frame as ours does (peer_window.h)
// and follows the eight values in a Qt Charts chart that decimates to the pixel columns on
// every refresh, every 40 ms (peer_chart.h). Each run reads for --seconds (default 10) after a
// second of warm-up, and prints the reads a second counted at the slave, the share of the 1 ms
// ticks kept, and the CPU of this process (the window's thread, the receive loop, the link)
// in % of one core.
//
// Long run: BENCH_SOAK_MINUTES=N reads for N minutes from an empty chart and prints the same
// figures for each minute, then minute 1 against the last.
//
// Arguments: --seconds=S per short run (default 10), --runs=N of each (default 2).
#include "app/history_controller.h"
#include "app/main_controller.h"
#include "app/main_window.h"
#include "bench_slave.h"
#include "peer_chart.h"
#include "peer_window.h"
#include "ui_main_window.h"
#include "view/trend_chart.h"
#include "window_bench.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace orvane;
using namespace orvane::bench;

namespace {

constexpr int kSeries = 8;

void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template <class Pred> bool WaitFor(Pred pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return pred();
}

struct Window {
    QTemporaryDir dir;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TMainController> ctl;
    bool ok = false;

    Window(const ForkedTcpSlave& slave, std::int64_t prefill) {
        const std::filesystem::path exe =
            std::filesystem::path(dir.path().toStdString()) / "orvane";
        std::ofstream(exe.string() + ".ini")
            << "[TCP]\nIP=127.0.0.1\nPort=" << slave.Port()
            << "\nBoundIP=127.0.0.1\n[System]\nMd_type=0\nFunction=2\nAddressLen=10\n"
               "AutoReadInterval=0.001\n";
        form = std::make_unique<TMainForm>();
        ctl = std::make_unique<TMainController>(*form, exe);
        form->show();
        TTrendChart& chart = ctl->History().Chart();
        const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
        for (int s = 0; s < kSeries; ++s) {
            chart.AddSeries({2, s + 1, 0}); // 40001 .. 40008
            auto& series = chart.MutableSeries(s);
            for (std::int64_t i = 0; i < prefill; ++i) {
                series.Append(now - prefill + i, 1000 + s + 50 * std::sin(double(i) / 3000.0));
            }
        }
        ctl->History().ShowChart();
        form->ui().Bt_Open->click();
        ok = WaitFor([&] { return form->ui().Bt_Close->isEnabled(); }, 3000);
        RunFor(100);
    }
    ~Window() {
        form->close();
        ctl.reset();
        form.reset();
    }
    std::size_t Points() const { return ctl->History().Chart().Series(0).Size(); }
};

// The peer: the fair peer window with a decimating chart of the eight values.
struct PeerRun {
    QSize chartSize{800, 400};
    DecimatingChart chart{kSeries, chartSize};
    std::unique_ptr<PeerWindow> window;
    QTimer refresh;
    QElapsedTimer clock;
    double t0 = 0; // seconds of the first point
    bool ok = false;

    PeerRun(const ForkedTcpSlave& slave, std::int64_t prefill, QSize sendPane, QSize recvPane) {
        chart.Reserve(std::size_t(prefill) + 65536);
        for (int s = 0; s < kSeries; ++s) {
            for (std::int64_t i = 0; i < prefill; ++i) {
                chart.Append(s, double(i - prefill) / 1000.0,
                             1000 + s + 50 * std::sin(double(i) / 3000.0));
            }
        }
        window = std::make_unique<PeerWindow>(slave.Port(), 1, 10, true, sendPane, recvPane);
        ok = window->Connected();
        clock.start();
        window->OnValues = [this](const std::uint16_t* v, std::size_t n) {
            const double t = double(clock.nsecsElapsed()) / 1e9;
            for (int s = 0; s < kSeries && std::size_t(s) < n; ++s) {
                chart.Append(s, t, v[s]);
            }
        };
        refresh.setInterval(40);
        QObject::connect(&refresh, &QTimer::timeout, [this] { chart.Update(); });
        window->show();
        chart.Update();
        RunFor(100);
    }
    void Start() {
        window->Start();
        refresh.start();
    }
    void Stop() {
        refresh.stop();
        window->Stop();
    }
};

struct Figures {
    double readsPerSecond = 0;
    double cpuPercent = 0;
};

Figures Measure(const ForkedTcpSlave& slave, int ms) {
    const long before = slave.Answered();
    const double cpu0 = CpuSeconds();
    QElapsedTimer clock;
    clock.start();
    RunFor(ms);
    const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    return {static_cast<double>(slave.Answered() - before) / wall,
            100 * (CpuSeconds() - cpu0) / wall};
}

} // namespace

int main(int argc, char** argv) {
    ForkedTcpSlave slave; // before any thread starts
    const RunLength length = StartWindowBench(argc, argv, {10, 2});
    const int seconds = length.Seconds;
    const int runs = length.Runs;
    QApplication app(argc, argv);
    const int minutes = qEnvironmentVariableIntValue("BENCH_SOAK_MINUTES");

    if (minutes > 0) {
        std::printf("bench_app_chart_soak: %d minutes of reading at 1 ms, 8 series charted\n",
                    minutes);
        Window w(slave, 0);
        if (!w.ok) {
            std::printf("  (the window could not connect)\n");
            return 1;
        }
        w.form->ui().Rb_AutoRead->click();
        std::vector<Figures> perMinute;
        for (int m = 1; m <= minutes; ++m) {
            perMinute.push_back(Measure(slave, 60'000));
            std::printf("  minute %3d: reads/s %7.1f  of ticks %5.1f %%  CPU %5.1f %% of a core  "
                        "(%zu points a series)\n",
                        m, perMinute.back().readsPerSecond, perMinute.back().readsPerSecond / 10,
                        perMinute.back().cpuPercent, w.Points());
            std::fflush(stdout);
        }
        w.form->ui().Rb_ManualRead->click();
        const Figures& a = perMinute.front();
        const Figures& b = perMinute.back();
        std::printf("  minute %d / minute 1: reads/s %.3f, CPU %.2f\n", minutes,
                    b.readsPerSecond / a.readsPerSecond, b.cpuPercent / a.cpuPercent);
        return 0;
    }

    std::printf("bench_app_chart_soak: reading at 1 ms with 8 series charted, the chart empty "
                "or with 1,000,000 points a series, %d runs of %d s each, interleaved\n",
                runs, seconds);
    // [side][chart]: side 0 ours, 1 the peer; chart 0 empty, 1 full.
    std::vector<double> reads[2][2], cpu[2][2];
    std::size_t points[2] = {0, 0};
    QSize sendPane(400, 120), recvPane(400, 120);
    auto runOurs = [&](int which) {
        Window w(slave, which == 0 ? 0 : 1'000'000);
        if (!w.ok) {
            std::printf("  (the window could not connect)\n");
            return false;
        }
        sendPane = w.form->ui().RE_SendOut->size();
        recvPane = w.form->ui().RE_RecInOut->size();
        w.form->ui().Rb_AutoRead->click();
        RunFor(1000);
        const Figures f = Measure(slave, seconds * 1000);
        w.form->ui().Rb_ManualRead->click();
        reads[0][which].push_back(f.readsPerSecond);
        cpu[0][which].push_back(f.cpuPercent);
        points[which] = w.Points();
        return true;
    };
    auto runPeer = [&](int which) {
        PeerRun p(slave, which == 0 ? 0 : 1'000'000, sendPane, recvPane);
        if (!p.ok) {
            std::printf("  (the peer could not connect)\n");
            return false;
        }
        p.Start();
        RunFor(1000);
        const Figures f = Measure(slave, seconds * 1000);
        p.Stop();
        RunFor(20); // the last answer
        reads[1][which].push_back(f.readsPerSecond);
        cpu[1][which].push_back(f.cpuPercent);
        return true;
    };
    for (int i = 0; i < 2 * runs; ++i) {
        const int which = (i % 2 == 0) == ((i / 2) % 2 == 0) ? 0 : 1; // 0, 1, 1, 0, 0, 1, ...
        // Ours first on even runs (it also gives the peer its panes' size), the peer first on
        // odd ones.
        const bool ok =
            i % 2 == 0 ? runOurs(which) && runPeer(which) : runPeer(which) && runOurs(which);
        if (!ok) {
            return 1;
        }
    }
    const char* names[2] = {"empty chart", "1,000,000 points"};
    const char* sides[2] = {"ours", "peer"};
    for (int side = 0; side < 2; ++side) {
        for (int k = 0; k < 2; ++k) {
            std::printf("  %s, %-17s reads/s median %7.1f (min %7.1f)  of ticks %5.1f %%  CPU "
                        "median %5.1f %% of a core (max %5.1f)  (%zu runs",
                        sides[side], names[k], Median(reads[side][k]),
                        Percentile(reads[side][k], 0), Median(reads[side][k]) / 10,
                        Median(cpu[side][k]), Percentile(cpu[side][k], 1), reads[side][k].size());
            if (side == 0) {
                std::printf("; %zu points a series at the end", points[k]);
            }
            std::printf(")\n");
        }
    }
    for (int side = 0; side < 2; ++side) {
        std::printf("  %s full / empty: reads/s %.3f, CPU %.2f\n", sides[side],
                    Median(reads[side][1]) / Median(reads[side][0]),
                    Median(cpu[side][1]) / Median(cpu[side][0]));
    }
    for (int k = 0; k < 2; ++k) {
        std::printf("  ours / peer, %s: reads/s %.3f, CPU per read %.3f\n", names[k],
                    Median(reads[0][k]) / Median(reads[1][k]),
                    (Median(cpu[0][k]) / Median(reads[0][k])) /
                        (Median(cpu[1][k]) / Median(reads[1][k])));
    }
    return 0;
}
