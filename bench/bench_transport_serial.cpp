// Serial component figures over a socat pty pair (a timed run that prints its results):
//   (a) delay from the last byte of a burst to its data notice on the owner thread, less the
//       read interval timeout (target: at most 5 ms);
//   (b) CPU time of the whole process while the port is open and idle (target: none measurable),
//       next to the same wait with the port closed.
// Arguments (all optional): --bursts=N (default 40), --idle-seconds=S (default 3). Other
// arguments, such as Google Benchmark flags passed to every benchmark, are ignored.
#include "transport/pty_pair.h"
#include "transport/vek_comm.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

void RunLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Stats {
    double min, median, p90, max;
};

Stats Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v[v.size() * 9 / 10], v.back()};
}

// Delay of each burst's data notice after the peer's last write returned, less RI, in ms.
std::vector<double> MeasureBursts(test::PtyPair& pair, quint32 ri, int bursts) {
    test::PtyPeer peer(pair.PathB());
    TVekComm comm;
    comm.SetCommName(QString::fromStdString(pair.PathA()));
    comm.SetReadIntervalTimeout(ri);
    Clock::time_point arrived{};
    int notices = 0;
    QObject::connect(&comm, &TVekComm::OnReceiveData, [&](const QByteArray&) {
        arrived = Clock::now();
        ++notices;
    });
    comm.StartComm();
    RunLoopFor(50);

    std::vector<double> delays;
    const std::string burst = "\x01\x03\x14" + std::string(20, '\x5A') + "\x12\x34";
    for (int i = 0; i < bursts; ++i) {
        int before = notices;
        // A response written in three pieces, as a slave's UART would deliver it.
        peer.WriteAll(burst.substr(0, 5));
        peer.WriteAll(burst.substr(5, 10));
        peer.WriteAll(burst.substr(15));
        Clock::time_point last = Clock::now();
        QEventLoop loop;
        QTimer give_up;
        give_up.setSingleShot(true);
        QObject::connect(&give_up, &QTimer::timeout, &loop, &QEventLoop::quit);
        auto c = QObject::connect(&comm, &TVekComm::OnReceiveData, &loop, &QEventLoop::quit);
        give_up.start(int(ri) + 1000);
        if (notices == before) {
            loop.exec();
        }
        QObject::disconnect(c);
        if (notices == before + 1) {
            delays.push_back(std::chrono::duration<double, std::milli>(arrived - last).count() -
                             double(ri));
        }
        RunLoopFor(int(ri) + 20); // silence between bursts
    }
    comm.StopComm();
    return delays;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int bursts = 40;
    int idle_seconds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--bursts=", 9) == 0) {
            bursts = std::max(1, std::atoi(argv[i] + 9));
        } else if (std::strncmp(argv[i], "--idle-seconds=", 15) == 0) {
            idle_seconds = std::max(1, std::atoi(argv[i] + 15));
        }
    }

    test::PtyPair pair;
    std::printf("serial burst -> data notice delay beyond ReadIntervalTimeout (%d bursts, ms; "
                "target <= 5)\n",
                bursts);
    for (quint32 ri : {20u, 100u}) {
        std::vector<double> d = MeasureBursts(pair, ri, bursts);
        if (d.empty()) {
            std::printf("  RI %3u: no notices\n", ri);
            continue;
        }
        Stats s = Summarise(d);
        std::printf("  RI %3u: min %.3f  median %.3f  p90 %.3f  max %.3f  (%zu notices)\n", ri,
                    s.min, s.median, s.p90, s.max, d.size());
    }

    std::printf("process CPU while waiting %d s in the event loop (target: none measurable)\n",
                idle_seconds);
    double c0 = CpuSeconds();
    RunLoopFor(idle_seconds * 1000);
    double closed = CpuSeconds() - c0;

    TVekComm comm;
    comm.SetCommName(QString::fromStdString(pair.PathA()));
    comm.StartComm();
    RunLoopFor(100); // past the writer's start notice
    c0 = CpuSeconds();
    RunLoopFor(idle_seconds * 1000);
    double open = CpuSeconds() - c0;
    comm.StopComm();
    std::printf("  port closed: %.3f ms CPU\n  port open, idle (reader + writer asleep): %.3f ms "
                "CPU\n",
                closed * 1e3, open * 1e3);
    return 0;
}
