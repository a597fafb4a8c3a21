// CSV recording through the real window (offscreen) while it reads automatically from a
// libmodbus slave in a child process, next to the same window reading without recording, in
// the same run, interleaved (none, disk, slow, slow, disk, none, ...):
//   - none: automatic reading, recording off (the peer);
//   - disk: recording every read into the temporary folder on this machine's disk;
//   - slow: the same on a disk whose sync takes 5 ms (a USB stick, an SD card): fdatasync is
//     replaced in this program by one that sleeps 5 ms first.
// Each run reads for half a second first, then measures.
// Figures: reads per second at the smallest interval (1 ms), 10 and 120 holding registers
// with their format columns, counted at the slave, with the reads of each 100 ms (median and
// the worst 1 %) and CPU time per read of the whole process (the window, the link and the
// recorder's writer); then CPU per read at 100 reads a second. The count of syncs a second
// shows the writer batching them.
//
// Arguments: --seconds=S per run (default 3), --runs=N of each (default 4). For profiling:
// BENCH_ONLY=fast10|fast120|slow runs one configuration, BENCH_MODES=01 only the first two;
// BENCH_NOFORMATS=1 records without the format columns.
#include "app/history_controller.h"
#include "app/main_controller.h"
#include "app/main_window.h"
#include "bench_slave.h"
#include "history/csv_recorder.h"
#include "ui_main_window.h"
#include "window_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::bench;

namespace {

std::atomic<int> gSyncDelayUs{0};
std::atomic<long> gSyncs{0};

} // namespace

// Every fdatasync of this program (the recorder's) comes here: the slow disk.
extern "C" int fdatasync(int fd) {
    if (const int us = gSyncDelayUs.load()) {
        ::usleep(static_cast<useconds_t>(us));
    }
    ++gSyncs;
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

namespace {

struct RunResult {
    double readsPerSecond = 0;
    double cpuPerReadMs = 0;
    double syncsPerSecond = 0;
    std::uint64_t rows = 0;
    std::vector<double> per100ms; // reads in each 100 ms
};

template <class Pred> bool WaitFor(Pred pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return pred();
}

void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

enum class Mode { None, Disk, Slow };

// Counts the paint events of each widget while installed (BENCH_PAINTS=1 prints them).
class PaintCensus : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++counts_[QString::fromLatin1(watched->metaObject()->className()) + QLatin1Char(' ') +
                      watched->objectName()];
        }
        return false;
    }
    void Print(double seconds) const {
        for (auto it = counts_.begin(); it != counts_.end(); ++it) {
            if (it.value() / seconds >= 1) {
                std::printf("    paints/s %7.1f  %s\n", it.value() / seconds, qPrintable(it.key()));
            }
        }
    }

private:
    QHash<QString, int> counts_;
};

RunResult RunWindow(const ForkedTcpSlave& slave, int seconds, const char* interval, int length,
                    Mode mode) {
    QTemporaryDir dir;
    const std::filesystem::path exe = std::filesystem::path(dir.path().toStdString()) / "orvane";
    std::ofstream(exe.string() + ".ini")
        << "[TCP]\nIP=127.0.0.1\nPort=" << slave.Port()
        << "\nBoundIP=127.0.0.1\n[System]\nMd_type=0\nFunction=2\nAddressLen=" << length
        << "\nAutoReadInterval=" << interval
        << "\n[Record]\nFormats=" << (qEnvironmentVariableIsSet("BENCH_NOFORMATS") ? 0 : 1) << "\n";
    auto form = std::make_unique<TMainForm>();
    auto ctl = std::make_unique<TMainController>(*form, exe);
    form->show();
    form->ui().Bt_Open->click();
    if (!WaitFor([&] { return form->ui().Bt_Close->isEnabled(); }, 3000)) {
        std::printf("  (the window could not connect)\n");
        return {};
    }
    RunFor(100);
    gSyncDelayUs = mode == Mode::Slow ? 5000 : 0;
    if (mode != Mode::None && !ctl->History().StartRecording()) {
        std::printf("  (recording did not start)\n");
    }
    // The measured seconds are the steady state: the reading runs, and the record strip has
    // shown its first file (one relayout of the window), before they start.
    form->ui().Rb_AutoRead->click();
    RunFor(500);
    RunResult r;
    const long before = slave.Answered();
    const long syncs0 = gSyncs.load();
    long last = before;
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const long now = slave.Answered();
        r.per100ms.push_back(static_cast<double>(now - last));
        last = now;
    });
    const double cpu0 = CpuSeconds();
    QElapsedTimer clock;
    clock.start();
    PaintCensus census;
    const bool paints = qEnvironmentVariableIsSet("BENCH_PAINTS");
    if (paints) {
        qApp->installEventFilter(&census);
    }
    sampler.start(100);
    RunFor(seconds * 1000);
    if (paints) {
        qApp->removeEventFilter(&census);
        census.Print(seconds);
    }
    const double cpu = CpuSeconds() - cpu0;
    const long reads = slave.Answered() - before;
    const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    sampler.stop();
    form->ui().Rb_ManualRead->click();
    r.syncsPerSecond = static_cast<double>(gSyncs.load() - syncs0) / wall;
    if (mode != Mode::None) {
        r.rows = ctl->History().Recorder().Rows();
        ctl->History().StopRecording();
        if (!ctl->History().Recorder().Error().empty()) {
            std::printf("  (recording failed: %s)\n", ctl->History().Recorder().Error().c_str());
        }
    }
    gSyncDelayUs = 0;
    r.readsPerSecond = static_cast<double>(reads) / wall;
    r.cpuPerReadMs = reads > 0 ? cpu * 1000 / static_cast<double>(reads) : 0;
    form->close();
    ctl.reset();
    form.reset();
    return r;
}

void Config(const ForkedTcpSlave& slave, const char* title, const char* interval, int length,
            int seconds, int runs) {
    std::vector<double> rate[3], cpu[3], syncs[3], per100[3];
    std::uint64_t rows[3] = {};
    // BENCH_MODES=01 (say) runs only those of none (0), disk (1), slow (2): for profiling.
    const std::string only = qEnvironmentVariable("BENCH_MODES").toStdString();
    for (int i = 0; i < runs; ++i) {
        const int order[2][3] = {{0, 1, 2}, {2, 1, 0}};
        for (const int who : order[i % 2]) {
            if (!only.empty() && only.find(char('0' + who)) == std::string::npos) {
                continue;
            }
            const RunResult r = RunWindow(slave, seconds, interval, length, Mode(who));
            rate[who].push_back(r.readsPerSecond);
            cpu[who].push_back(r.cpuPerReadMs);
            syncs[who].push_back(r.syncsPerSecond);
            per100[who].insert(per100[who].end(), r.per100ms.begin(), r.per100ms.end());
            rows[who] += r.rows;
        }
    }
    std::printf("%s (interval %s s, %d holding registers, %d runs of %d s each)\n", title, interval,
                length, runs, seconds);
    const char* names[3] = {"no recording", "recording", "rec. 5 ms sync"};
    for (int k = 0; k < 3; ++k) {
        std::printf("  %-15s reads/s median %7.1f (min %7.1f)  reads/100ms median %5.1f p1 %5.1f "
                    "(%zu samples)  CPU/read median %.3f ms (max %.3f)  syncs/s %5.1f  rows %llu\n",
                    names[k], Median(rate[k]), Percentile(rate[k], 0), Median(per100[k]),
                    Percentile(per100[k], 0.01), per100[k].size(), Median(cpu[k]),
                    Percentile(cpu[k], 1), Median(syncs[k]),
                    static_cast<unsigned long long>(rows[k]));
    }
    for (int k = 1; k < 3; ++k) {
        std::printf("  ratio %s / no recording: reads/s %.3f, CPU/read %.2f\n", names[k],
                    Median(rate[k]) / std::max(Median(rate[0]), 1e-9),
                    Median(cpu[k]) / std::max(Median(cpu[0]), 1e-9));
    }
}

} // namespace

int main(int argc, char** argv) {
    ForkedTcpSlave slave; // before any thread starts
    const RunLength length = StartWindowBench(argc, argv, {3, 4});
    const int seconds = length.Seconds;
    const int runs = length.Runs;
    QApplication app(argc, argv);
    std::printf("bench_app_recording: CSV recording while reading from a libmodbus slave\n");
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
