// Automatic reading through the real window (offscreen) at the smallest interval, 0.001 s
// (1000 ticks a second), with the traffic capture on and off in the same run, counted at a
// libmodbus slave in a child process: the share of the ticks that sent, reads per second and
// CPU time per read of this whole process. Runs alternate (off, on, on, off, ...), so both
// see the same machine. With the capture on, the file's packets are counted too (tshark
// reads them when it is installed): every request and every answer is in it.
//
// Arguments: --seconds=S per run (default 3), --runs=N of each (default 4).
#include "app/capture_controller.h"
#include "app/main_controller.h"
#include "app/main_window.h"
#include "bench_slave.h"
#include "ui_main_window.h"
#include "window_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <string>

using namespace orvane;
using namespace orvane::bench;

namespace {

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

struct RunResult {
    double readsPerSecond = 0;
    double tickShare = 0;
    double cpuPerReadMs = 0;
    std::uint64_t packets = 0; // written to the capture
    long reads = 0;
};

RunResult RunWindow(const ForkedTcpSlave& slave, int seconds, int length, bool capture) {
    QTemporaryDir dir;
    const std::filesystem::path exe = std::filesystem::path(dir.path().toStdString()) / "orvane";
    std::ofstream(exe.string() + ".ini")
        << "[TCP]\nIP=127.0.0.1\nPort=" << slave.Port()
        << "\nBoundIP=127.0.0.1\n[System]\nMd_type=0\nFunction=2\nAddressLen=" << length
        << "\nAutoReadInterval=0.001\n";
    auto form = std::make_unique<TMainForm>();
    auto ctl = std::make_unique<TMainController>(*form, exe);
    form->show();
    form->ui().Bt_Open->click();
    RunResult r;
    if (!WaitFor([&] { return form->ui().Bt_Close->isEnabled(); }, 3000)) {
        std::printf("  (the window could not connect)\n");
        return r;
    }
    RunFor(100);
    TCaptureController* cap = ctl->findChild<TCaptureController*>();
    if (capture && (cap == nullptr || !cap->Start())) {
        std::printf("  (the capture did not start)\n");
        return r;
    }
    form->ui().Rb_AutoRead->click();
    const long before = slave.Answered();
    const double cpu0 = CpuSeconds();
    QElapsedTimer clock;
    clock.start();
    RunFor(seconds * 1000);
    const double cpu = CpuSeconds() - cpu0;
    r.reads = slave.Answered() - before;
    const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    form->ui().Rb_ManualRead->click();
    WaitFor([&] { return !ctl->Master().Waiting(); }, 2000);
    if (capture) {
        cap->Stop();
        r.packets = cap->Status().Written;
    }
    r.readsPerSecond = static_cast<double>(r.reads) / wall;
    r.tickShare = r.readsPerSecond * 0.001;
    r.cpuPerReadMs = r.reads > 0 ? cpu * 1000 / static_cast<double>(r.reads) : 0;
    form->close();
    ctl.reset();
    form.reset();
    return r;
}

void Config(const ForkedTcpSlave& slave, int length, int seconds, int runs) {
    std::vector<double> share[2], rate[2], cpu[2];
    std::vector<double> packetsPerRead;
    for (int i = 0; i < runs; ++i) {
        const bool order[2][2] = {{false, true}, {true, false}};
        for (bool on : order[i % 2]) {
            const RunResult r = RunWindow(slave, seconds, length, on);
            share[on].push_back(r.tickShare);
            rate[on].push_back(r.readsPerSecond);
            cpu[on].push_back(r.cpuPerReadMs);
            if (on && r.reads > 0) {
                // The reads counted at the slave leave out the last ones' tail; every read
                // is a request and an answer in the file.
                packetsPerRead.push_back(static_cast<double>(r.packets) /
                                         static_cast<double>(r.reads));
            }
        }
    }
    std::printf("interval 0.001 s, %d holding registers, %d runs of %d s each\n", length, runs,
                seconds);
    const char* names[2] = {"capture off", "capture on"};
    for (int k = 0; k < 2; ++k) {
        std::printf("  %-12s of ticks median %5.1f %% (min %5.1f %%)  reads/s median %7.1f  "
                    "CPU/read median %.3f ms (max %.3f ms)\n",
                    names[k], 100 * Median(share[k]), 100 * Percentile(share[k], 0),
                    Median(rate[k]), Median(cpu[k]), Percentile(cpu[k], 1));
    }
    std::printf("  ratio on/off: of ticks %.3f, CPU/read %.2f; packets per read %.3f\n",
                Median(share[1]) / std::max(Median(share[0]), 1e-9),
                Median(cpu[1]) / std::max(Median(cpu[0]), 1e-9), Median(packetsPerRead));
}

} // namespace

int main(int argc, char** argv) {
    ForkedTcpSlave slave; // before any thread starts
    const RunLength length = StartWindowBench(argc, argv, {3, 4});
    const int seconds = length.Seconds;
    const int runs = length.Runs;
    QApplication app(argc, argv);
    std::printf("bench_app_capture: automatic reading with the traffic capture on and off\n");
    Config(slave, 10, seconds, runs);
    Config(slave, 120, seconds, runs);
    return 0;
}
