// When the master takes an answer, and when it gives up waiting for one.
//
// 1. Response timeout against a silent TCP slave (100 ms): how late our timeout fires after
//    the hand-over, next to a plain Qt timer of the default (coarse) kind started at the same
//    kind of moment. Ours must never be early (min >= 0); the coarse timer may be up to 5 %
//    early. Interleaved ours, peer, peer, ours, ...
// 2. Modbus RTU, 03H of 10 registers, with the default read interval (RI 100 ms), over a
//    relay between two pty pairs that paces every byte by one character time (11 bits: start,
//    8 data, parity or second stop, stop) at 115200 and 9600 baud, against a libmodbus RTU
//    server: our master (hand-over to the accepted answer, from the observer) next to the
//    libmodbus RTU client on the same relay, in alternating blocks.
//
// Prints median and p99 in microseconds for each, and the ratio ours / peer.
#include "master/master.h"
#include "quiet_view.h"
#include "transport/loopback_peer.h"
#include "transport/pty_pair.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <modbus.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvane;
using namespace orvane::test;
using Clock = std::chrono::steady_clock;

namespace {

using orvane::bench::QuietView;

struct Ends : TMasterObserver {
    bool ended = false;
    TRequestOutcome outcome{};
    std::int64_t micros = 0;
    void RequestEnded(int, TRequestOutcome o, int, std::int64_t us) override {
        ended = true;
        outcome = o;
        micros = us;
    }
};

bool RunUntil(const std::function<bool()>& done, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!done() && Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return done();
}

struct Figures {
    double median, p99, min;
};
Figures Stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto at = [&](double p) {
        return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
    };
    return {at(0.5), at(0.99), v.front()};
}

void Print(const char* what, const std::vector<double>& ours, const std::vector<double>& peer,
           const char* peerName, bool ratio = true) {
    const Figures o = Stats(ours);
    const Figures p = Stats(peer);
    std::printf("%s\n  ours      n=%zu median %9.1f us  p99 %9.1f us  min %9.1f us\n"
                "  %-9s n=%zu median %9.1f us  p99 %9.1f us  min %9.1f us\n",
                what, ours.size(), o.median, o.p99, o.min, peerName, peer.size(), p.median, p.p99,
                p.min);
    if (ratio) {
        std::printf("  ratio ours/peer: median %.2f  p99 %.2f\n", o.median / p.median,
                    o.p99 / p.p99);
    }
}

// ---- 1. the response timeout --------------------------------------------------------------

void BenchTimeout(int rounds) {
    constexpr int kTimeout = 100;
    TcpPeer silent([](PeerConn& c) {
        while (!c.Stopping()) {
            bool closed = false;
            c.Read(50, &closed);
            if (closed) {
                return;
            }
        }
    });
    QuietView view;
    Ends ends;
    TModbusMaster master(view);
    master.SetObserver(&ends);
    master.Config.WorkMode = 0;
    master.Config.RequestTimeout = kTimeout;
    master.Config.TcpSettings.IP = "127.0.0.1";
    master.Config.TcpSettings.Port = silent.Port();
    master.Open();
    RunUntil([&] { return master.SendAllowed(); }, 3000);

    auto ours = [&] {
        ends.ended = false;
        master.ReadRequest(2, 1, 0, 0, 10);
        RunUntil([&] { return ends.ended; }, 3000);
        return static_cast<double>(ends.micros) - kTimeout * 1000.0;
    };
    auto coarse = [&] {
        bool fired = false;
        Clock::time_point at;
        QTimer t;
        t.setSingleShot(true);
        QObject::connect(&t, &QTimer::timeout, [&] {
            at = Clock::now();
            fired = true;
        });
        const Clock::time_point t0 = Clock::now();
        t.start(kTimeout);
        RunUntil([&] { return fired; }, 3000);
        return std::chrono::duration<double, std::micro>(at - t0).count() - kTimeout * 1000.0;
    };
    std::vector<double> a, b;
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) {
            a.push_back(ours());
            b.push_back(coarse());
        } else {
            b.push_back(coarse());
            a.push_back(ours());
        }
    }
    const long early = std::count_if(a.begin(), a.end(), [](double v) { return v < 0; });
    const long peerEarly = std::count_if(b.begin(), b.end(), [](double v) { return v < 0; });
    Print("Response timeout 100 ms: lateness after the hand-over (negative = early)", a, b,
          "QTimer", false);
    std::printf("  early firings: ours %ld of %zu, QTimer %ld of %zu\n", early, a.size(), peerEarly,
                b.size());
    master.Close();
}

// ---- 2. RTU answers over a paced relay ----------------------------------------------------

// Moves bytes between two pty ends, each byte one character time after the previous one in
// its direction (a pty itself moves bytes at once, whatever the baud rate).
class PacedRelay {
public:
    PacedRelay(const std::string& a, const std::string& b, int baud)
        : a_(a), b_(b), charTime_(std::chrono::nanoseconds(11'000'000'000LL / baud)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~PacedRelay() {
        stop_ = true;
        thread_.join();
    }

private:
    void Run() {
        Clock::time_point nextFree[2] = {Clock::now(), Clock::now()};
        while (!stop_) {
            pollfd p[2] = {{a_.Fd(), POLLIN, 0}, {b_.Fd(), POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0) {
                continue;
            }
            for (int side = 0; side < 2; ++side) {
                if ((p[side].revents & POLLIN) == 0) {
                    continue;
                }
                unsigned char buf[512];
                const ssize_t n = ::read(p[side].fd, buf, sizeof buf);
                PtyPeer& to = side == 0 ? b_ : a_;
                for (ssize_t i = 0; i < n; ++i) {
                    Clock::time_point t = std::max(Clock::now(), nextFree[side]);
                    std::this_thread::sleep_until(t);
                    to.WriteAll(std::string_view(reinterpret_cast<char*>(buf + i), 1));
                    nextFree[side] = t + charTime_;
                }
            }
        }
    }
    PtyPeer a_, b_;
    Clock::duration charTime_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void RtuServer(const std::string& path, int baud, std::atomic<bool>& ready,
               std::atomic<bool>& stop) {
    modbus_t* ctx = modbus_new_rtu(path.c_str(), baud, 'N', 8, 1);
    modbus_set_slave(ctx, 1);
    modbus_mapping_t* map = modbus_mapping_new(0, 0, 100, 0);
    for (int i = 0; i < 100; ++i) {
        map->tab_registers[i] = static_cast<uint16_t>(1000 + i);
    }
    modbus_connect(ctx);
    modbus_set_indication_timeout(ctx, 0, 100000);
    ready = true;
    uint8_t q[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!stop) {
        const int rc = modbus_receive(ctx, q);
        if (rc > 0) {
            modbus_reply(ctx, q, rc, map);
        }
    }
    modbus_close(ctx);
    modbus_mapping_free(map);
    modbus_free(ctx);
}

void BenchRtu(int baud, int blocks, int perBlock) {
    PtyPair client; // master or libmodbus client on A, relay on B
    PtyPair server; // relay on A, libmodbus server on B
    PacedRelay relay(client.PathB(), server.PathA(), baud);
    std::atomic<bool> ready{false}, stop{false};
    std::thread srv(RtuServer, server.PathB(), baud, std::ref(ready), std::ref(stop));
    while (!ready) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<double> ours, peer;
    auto runOurs = [&] {
        QuietView view;
        Ends ends;
        TModbusMaster master(view);
        master.SetObserver(&ends);
        master.Config.WorkMode = 2;
        master.Config.RequestTimeout = 2000;
        master.Config.RtuSettings.Comm = client.PathA();
        master.Config.RtuSettings.BaudText = std::to_string(baud);
        master.Config.RtuSettings.RI = 100; // the default
        master.Open();
        RunUntil([&] { return master.SendAllowed(); }, 3000);
        for (int i = 0; i < perBlock; ++i) {
            ends.ended = false;
            master.ReadRequest(2, 1, 0, 0, 10);
            RunUntil([&] { return ends.ended && !master.Waiting(); }, 5000);
            if (ends.outcome == TRequestOutcome::Accepted) {
                ours.push_back(static_cast<double>(ends.micros));
            }
        }
        master.Close();
        RunUntil([] { return false; }, 20);
    };
    auto runPeer = [&] {
        modbus_t* c = modbus_new_rtu(client.PathA().c_str(), baud, 'N', 8, 1);
        modbus_set_slave(c, 1);
        modbus_set_response_timeout(c, 2, 0);
        modbus_connect(c);
        uint16_t regs[10];
        for (int i = 0; i < perBlock; ++i) {
            const Clock::time_point t0 = Clock::now();
            if (modbus_read_registers(c, 0, 10, regs) == 10) {
                peer.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
        }
        modbus_close(c);
        modbus_free(c);
    };
    for (int b = 0; b < blocks; ++b) {
        if (b % 2 == 0) {
            runOurs();
            runPeer();
        } else {
            runPeer();
            runOurs();
        }
    }
    stop = true;
    srv.join();
    char what[160];
    std::snprintf(what, sizeof what,
                  "Modbus RTU 03H x10 at %d baud, RI 100 ms, paced relay (wire time of both "
                  "frames %.2f ms)",
                  baud, (8 + 25) * 11.0 * 1000.0 / baud);
    Print(what, ours, peer, "libmodbus");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchTimeout(60);
    BenchRtu(115200, 6, 15);
    BenchRtu(9600, 4, 10);
    return 0;
}
