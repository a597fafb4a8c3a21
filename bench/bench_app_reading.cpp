// Automatic reading through the real window (offscreen), counted at a libmodbus slave in a
// child process, next to minimal Qt windows doing the same in the same run.
//
// Each configuration runs the three in turn, interleaved (ours, fair, bare, bare, fair, ours,
// ...):
//   - reads per second at the smallest interval, 0.001 s (1000 ticks a second), of 10 and of
//     120 holding registers, as counted at the slave; the share of the ticks that sent;
//   - CPU time per read at 100 reads a second (interval 0.01 s), of this whole process (the
//     window thread, the receive loop and the link; the slave runs elsewhere).
// The window runs with its default display settings: time stamps off, counts on, separate
// panes, automatic saving of the logs (into a temporary folder) at the default limit.
//
// Two peers, both a 1 ms QTimer that skips a tick while its request is outstanding (as the
// window's read cycle does), the request written to a non-blocking socket and the answer taken
// by a QSocketNotifier:
//   - the fair peer shows what the window shows: the values read in a table (ten columns, a
//     row per ten values), a line per frame sent and received ("TX:"/"RX:", the byte count and
//     the hex bytes) in two plain text edits of the size of the window's log panes, and its
//     screen brought up to date once a frame (16 ms), the window's pace;
//   - the bare peer puts the first value into a label and shows nothing else.
//
// Arguments: --seconds=S per run (default 3), --runs=N of each (default 4). For profiling:
// BENCH_ONLY=fast10|fast120|slow runs one configuration, BENCH_NOPEER=1 leaves the peer out,
// BENCH_PAINTS=1 prints which widgets of the window painted how often a second.
#include "app/main_controller.h"
#include "app/main_window.h"
#include "bench_slave.h"
#include "peer_window.h"
#include "ui_main_window.h"
#include "window_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/tcp.h>
#include <string>

using namespace orvane;
using namespace orvane::bench;

namespace {

struct RunResult {
    double readsPerSecond = 0;
    double tickShare = 0; // reads per tick of the interval
    double cpuPerReadMs = 0;
};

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

RunResult Measure(const ForkedTcpSlave& slave, int seconds, double intervalS,
                  const std::function<void()>& start, const std::function<void()>& stop) {
    start();
    const long before = slave.Answered();
    const double cpu0 = CpuSeconds();
    QElapsedTimer clock;
    clock.start();
    RunFor(seconds * 1000);
    const double cpu = CpuSeconds() - cpu0;
    const long reads = slave.Answered() - before;
    const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    stop();
    RunResult r;
    r.readsPerSecond = static_cast<double>(reads) / wall;
    r.tickShare = r.readsPerSecond * intervalS;
    r.cpuPerReadMs = reads > 0 ? cpu * 1000 / static_cast<double>(reads) : 0;
    return r;
}

// Counts the paint events of every widget while it is installed on the application.
class PaintCensus : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const QString name = watched->objectName();
            ++counts_[QString::fromLatin1(watched->metaObject()->className()) + QLatin1Char(' ') +
                      (name.isEmpty() && watched->parent() != nullptr
                           ? QStringLiteral("in ") + watched->parent()->objectName()
                           : name)];
        }
        return false;
    }
    void Print(double seconds) const {
        std::vector<std::pair<int, QString>> order;
        for (auto it = counts_.begin(); it != counts_.end(); ++it) {
            order.emplace_back(it.value(), it.key());
        }
        std::sort(order.rbegin(), order.rend());
        for (std::size_t i = 0; i < order.size() && i < 16; ++i) {
            std::printf("    paints/s %7.1f  %s\n", order[i].first / seconds,
                        qPrintable(order[i].second));
        }
    }

private:
    QHash<QString, int> counts_;
};

// The size of the window's log panes, for the fair peer's.
QSize gSendPane(400, 120), gRecvPane(400, 120);

RunResult RunOurs(const ForkedTcpSlave& slave, int seconds, const char* interval, int length) {
    QTemporaryDir dir;
    const std::filesystem::path exe = std::filesystem::path(dir.path().toStdString()) / "orvane";
    std::ofstream(exe.string() + ".ini")
        << "[TCP]\nIP=127.0.0.1\nPort=" << slave.Port()
        << "\nBoundIP=127.0.0.1\n[System]\nMd_type=0\nFunction=2\nAddressLen=" << length
        << "\nAutoReadInterval=" << interval << "\n";
    auto form = std::make_unique<TMainForm>();
    auto ctl = std::make_unique<TMainController>(*form, exe);
    form->show();
    form->ui().Bt_Open->click();
    if (!WaitFor([&] { return form->ui().Bt_Close->isEnabled(); }, 3000)) {
        std::printf("  (the window could not connect)\n");
        return {};
    }
    RunFor(100);
    gSendPane = form->ui().RE_SendOut->size();
    gRecvPane = form->ui().RE_RecInOut->size();
    PaintCensus census;
    const bool paints = qEnvironmentVariableIsSet("BENCH_PAINTS");
    if (paints) {
        qApp->installEventFilter(&census);
    }
    const RunResult r = Measure(
        slave, seconds, std::atof(interval), [&] { form->ui().Rb_AutoRead->click(); },
        [&] { form->ui().Rb_ManualRead->click(); });
    if (paints) {
        qApp->removeEventFilter(&census);
        census.Print(seconds);
    }

    form->close();
    ctl.reset();
    form.reset();
    return r;
}

RunResult RunPeer(const ForkedTcpSlave& slave, int seconds, const char* interval, int length,
                  bool fair) {
    const int ms = static_cast<int>(std::atof(interval) * 1000 + 0.5);
    PeerWindow w(slave.Port(), ms, length, fair, gSendPane, gRecvPane);
    if (!w.Connected()) {
        std::printf("  (the peer could not connect)\n");
        return {};
    }
    w.show();
    RunFor(100);
    const RunResult r = Measure(
        slave, seconds, std::atof(interval), [&] { w.Start(); }, [&] { w.Stop(); });
    RunFor(20); // the last answer
    return r;
}

void Config(const ForkedTcpSlave& slave, const char* title, const char* interval, int length,
            int seconds, int runs) {
    // reads/s, share of ticks, CPU ms per read: ours, the fair peer, the bare peer
    std::vector<double> sets[3][3];
    auto add = [](std::vector<double>* v, const RunResult& r) {
        v[0].push_back(r.readsPerSecond);
        v[1].push_back(r.tickShare);
        v[2].push_back(r.cpuPerReadMs);
    };
    const bool peers = !qEnvironmentVariableIsSet("BENCH_NOPEER");
    // ours, fair, bare, bare, fair, ours, ours, fair, ...: each in every place of the order.
    for (int i = 0; i < runs; ++i) {
        const int order[2][3] = {{0, 1, 2}, {2, 1, 0}};
        for (int who : order[i % 2]) {
            if (who == 0) {
                add(sets[0], RunOurs(slave, seconds, interval, length));
            } else if (peers) {
                add(sets[who], RunPeer(slave, seconds, interval, length, who == 1));
            }
        }
    }
    std::printf("%s (interval %s s, %d holding registers, %d runs of %d s each)\n", title, interval,
                length, runs, seconds);
    const char* names[3] = {"Orvane window", "fair Qt window", "bare Qt window"};
    for (int k = 0; k < (peers ? 3 : 1); ++k) {
        std::printf("  %-15s reads/s median %7.1f (min %7.1f)  of ticks %5.1f %%  CPU/read "
                    "median %.3f ms (max %.3f ms)\n",
                    names[k], Median(sets[k][0]), Percentile(sets[k][0], 0),
                    100 * Median(sets[k][1]), Median(sets[k][2]), Percentile(sets[k][2], 1));
    }
    if (!peers) {
        return;
    }
    for (int k = 1; k < 3; ++k) {
        std::printf("  ratio ours/%s: reads/s %.2f, CPU/read %.2f\n", k == 1 ? "fair" : "bare",
                    Median(sets[0][0]) / std::max(Median(sets[k][0]), 1e-9),
                    Median(sets[0][2]) / std::max(Median(sets[k][2]), 1e-9));
    }
}

} // namespace

int main(int argc, char** argv) {
    ForkedTcpSlave slave; // before any thread starts
    const RunLength length = StartWindowBench(argc, argv, {3, 4});
    const int seconds = length.Seconds;
    const int runs = length.Runs;
    QApplication app(argc, argv);
    std::printf("bench_app_reading: automatic reading from a libmodbus slave on loopback\n");
    const std::string only = qEnvironmentVariable("BENCH_ONLY").toStdString();
    if (only.empty() || only == "fast10") {
        Config(slave, "smallest interval", "0.001", 10, seconds, runs);
    }
    if (only.empty() || only == "fast120") {
        Config(slave, "smallest interval", "0.001", 120, seconds, runs);
    }
    if (only.empty() || only == "slow") {
        Config(slave, "100 reads a second", "0.01", 10, seconds, runs);
    }
    return 0;
}
