// Automatic reading through the real window (offscreen), counted at a libmodbus slave in a
// child process, next to a minimal Qt window doing the same in the same run.
//
// Each configuration runs the two in turn, interleaved (ours, peer, peer, ours, ...):
//   - reads per second at the smallest interval, 0.001 s (1000 ticks a second), of 10 and of
//     120 holding registers, as counted at the slave; the share of the ticks that sent;
//   - CPU time per read at 100 reads a second (interval 0.01 s), of this whole process (the
//     window thread, the receive loop and the link; the slave runs elsewhere).
// The window runs with its default display settings: time stamps off, counts on, separate
// panes, automatic saving of the logs (into a temporary folder) at the default limit.
//
// The peer is the least a Qt window must do: a 1 ms QTimer that skips a tick while its request
// is outstanding (as the window's read cycle does), the request written to a non-blocking
// socket, the answer taken by a QSocketNotifier and its first value put into a label.
//
// Arguments: --seconds=S per run (default 3), --runs=N of each (default 4). For profiling:
// BENCH_ONLY=fast10|fast120|slow runs one configuration, BENCH_NOPEER=1 leaves the peer out,
// BENCH_PAINTS=1 prints which widgets of the window painted how often a second.
#include "app/main_controller.h"
#include "app/main_window.h"
#include "bench_slave.h"
#include "ui_main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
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

// The peer window: one 10-register or 120-register read (03H) per tick, skipped while one is
// outstanding.
class PeerWindow : public QWidget {
public:
    PeerWindow(int port, int intervalMs, int length) : length_(length) {
        auto* layout = new QVBoxLayout(this);
        value_ = new QLabel(QStringLiteral("-"), this);
        layout->addWidget(value_);
        resize(300, 100);
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { Receive(); });
        timer_.setInterval(intervalMs);
        connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    }
    ~PeerWindow() override { ::close(fd_); }
    bool Connected() const { return ok_; }
    void Start() { timer_.start(); }
    void Stop() { timer_.stop(); }

private:
    void Tick() {
        if (outstanding_) {
            return;
        }
        ++id_;
        const uint8_t q[12] = {uint8_t(id_ >> 8),     uint8_t(id_),    0, 0, 0, 6, 1, 3, 0, 0,
                               uint8_t(length_ >> 8), uint8_t(length_)};
        if (::send(fd_, q, sizeof q, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof q)) {
            outstanding_ = true;
            got_ = 0;
        }
    }
    void Receive() {
        for (;;) {
            const ssize_t n = ::recv(fd_, buf_ + got_, sizeof buf_ - got_, 0);
            if (n <= 0) {
                break;
            }
            got_ += static_cast<std::size_t>(n);
        }
        // MBAP: bytes 4-5 are the length of what follows them.
        if (got_ >= 6 && got_ >= 6u + (std::size_t(buf_[4]) << 8 | buf_[5])) {
            outstanding_ = false;
            if (got_ >= 11) {
                value_->setText(QString::number(buf_[9] << 8 | buf_[10]));
            }
            got_ = 0;
        }
    }

    int length_;
    int fd_ = -1;
    bool ok_ = false;
    bool outstanding_ = false;
    uint16_t id_ = 0;
    uint8_t buf_[512] = {};
    std::size_t got_ = 0;
    QLabel* value_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    QTimer timer_;
};

RunResult RunPeer(const ForkedTcpSlave& slave, int seconds, const char* interval, int length) {
    const int ms = static_cast<int>(std::atof(interval) * 1000 + 0.5);
    PeerWindow w(slave.Port(), ms, length);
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
    std::vector<double> ours[3], peer[3]; // reads/s, share of ticks, CPU ms per read
    auto add = [](std::vector<double>* v, const RunResult& r) {
        v[0].push_back(r.readsPerSecond);
        v[1].push_back(r.tickShare);
        v[2].push_back(r.cpuPerReadMs);
    };
    // ours, peer, peer, ours, ours, peer, ...
    for (int i = 0; i < 2 * runs; ++i) {
        const bool oursFirst = (i / 2) % 2 == 0;
        if ((i % 2 == 0) == oursFirst) {
            add(ours, RunOurs(slave, seconds, interval, length));
        } else if (!qEnvironmentVariableIsSet("BENCH_NOPEER")) {
            add(peer, RunPeer(slave, seconds, interval, length));
        }
    }
    std::printf("%s (interval %s s, %d holding registers, %d runs of %d s each)\n", title, interval,
                length, runs, seconds);
    const char* names[2] = {"Orvane window", "minimal Qt window"};
    std::vector<double>* sets[2] = {ours, peer};
    for (int k = 0; k < (peer[0].empty() ? 1 : 2); ++k) {
        std::printf("  %-18s reads/s median %7.1f (min %7.1f)  of ticks %5.1f %%  CPU/read "
                    "median %.3f ms (max %.3f ms)\n",
                    names[k], Median(sets[k][0]), Percentile(sets[k][0], 0),
                    100 * Median(sets[k][1]), Median(sets[k][2]), Percentile(sets[k][2], 1));
    }
    if (peer[0].empty()) {
        return;
    }
    std::printf("  ratio ours/peer: reads/s %.2f, CPU/read %.2f\n",
                Median(ours[0]) / std::max(Median(peer[0]), 1e-9),
                Median(ours[2]) / std::max(Median(peer[2]), 1e-9));
}

void Quiet(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtDebugMsg || type == QtInfoMsg || msg.contains(QLatin1String("propagateSize")) ||
        msg.contains(QLatin1String("XDG_RUNTIME_DIR"))) {
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(msg));
}

} // namespace

int main(int argc, char** argv) {
    ForkedTcpSlave slave; // before any thread starts
    qInstallMessageHandler(Quiet);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int seconds = 3;
    int runs = 4;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--seconds=", 0) == 0) {
            seconds = std::max(1, std::atoi(a.c_str() + 10));
        } else if (a.rfind("--runs=", 0) == 0) {
            runs = std::max(1, std::atoi(a.c_str() + 7));
        }
    }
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
