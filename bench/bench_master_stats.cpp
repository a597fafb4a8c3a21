// What the diagnostics cost, against a libmodbus TCP server thread on loopback:
//
// 1. Statistics per request: 03H reads of 10 registers through the master without an observer
//    and with the fan-out and the link statistics behind it, next to a libmodbus client
//    reading the same from its own server thread, in interleaved blocks (without, with,
//    libmodbus, libmodbus, with, without, ...). Median and p99 of each, the ratio of the
//    medians, and the statistics' own response times (hand-over to answer) beside the
//    round trips measured outside.
// 2. A scan of the 247 addresses with a 50 ms probe timeout (units 1, 17 and 247 answer):
//    our scanner next to a libmodbus client probing the same addresses with the same timeout,
//    interleaved (ours, libmodbus, libmodbus, ours), and the floor of 244 silent probes.
#include "master/link_stats.h"
#include "master/master.h"
#include "master/observer_fanout.h"
#include "master/slave_scanner.h"
#include "quiet_view.h"

#include <QCoreApplication>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <modbus.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

using orvane::bench::QuietView;

// Binds to port 0 on loopback so that the kernel picks an unused port, then reads the number back
// with getsockname. The socket is closed again because the caller needs the port for a listener of
// its own.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// A libmodbus TCP server that answers only the given unit identifiers (libmodbus itself answers
// every unit over TCP).
class Server {
public:
    // Returns only once Run() has set ready_, which comes after the listen call, so a client may
    // connect as soon as the object exists.
    Server(std::set<int> units) : units_(std::move(units)), port_(FreePort()) {
        thread_ = std::thread([this] { Run(); });
        while (!ready_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Clients must have closed their connections first: Run() leaves its inner loop only when a
    // receive fails, and the join waits for that. stop_ is set before the connect, so the woken
    // accept finds it true.
    ~Server() {
        stop_ = true;
        modbus_t* c = modbus_new_tcp("127.0.0.1", port_); // wakes the accept
        modbus_connect(c);
        modbus_close(c);
        modbus_free(c);
        thread_.join();
    }
    int Port() const { return port_; }

private:
    // Serves one connection at a time, until the client closes it. Two clients that stay connected
    // side by side therefore need two servers, as in BenchStatistics.
    void Run() {
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", port_);
        // 100 holding registers, all zero, and no coils or inputs. The reads here start at address
        // 0 and take 1 or 10 registers, so they stay inside the map.
        modbus_mapping_t* map = modbus_mapping_new(0, 0, 100, 0);
        int listener = modbus_tcp_listen(ctx, 4);
        ready_ = true;
        while (!stop_) {
            int s = modbus_tcp_accept(ctx, &listener);
            // The accepted connection may be the destructor's wake-up, which is not served.
            if (s < 0 || stop_) {
                break;
            }
            uint8_t q[MODBUS_TCP_MAX_ADU_LENGTH];
            for (;;) {
                int rc = modbus_receive(ctx, q);
                if (rc > 0) {
                    // Byte 6 of a Modbus TCP frame is the unit identifier, after two bytes each of
                    // transaction, protocol and length. A request for another unit is dropped
                    // without a reply, so its client runs into its timeout.
                    if (units_.count(q[6]) != 0) {
                        modbus_reply(ctx, q, rc, map);
                    }
                } else if (rc == -1) {
                    // A result of 0 is neither a request nor an error and just leads to the next
                    // receive; -1 ends this connection, and the outer loop accepts the next.
                    break;
                }
            }
            ::close(s);
        }
        ::close(listener);
        modbus_mapping_free(map);
        modbus_free(ctx);
    }
    std::set<int> units_;
    int port_;
    std::atomic<bool> ready_{false}, stop_{false};
    std::thread thread_;
};

// Runs the event loop until both the view and the master report the link open, or 3 s have passed.
// It returns in either case and reports nothing.
void OpenTcp(TModbusMaster& master, QuietView& view, int port) {
    master.Config.WorkMode = 0;
    master.Config.TcpSettings.IP = "127.0.0.1";
    master.Config.TcpSettings.Port = port;
    master.Config.TcpSettings.BoundIP = "127.0.0.1";
    master.Open();
    auto deadline = Clock::now() + std::chrono::seconds(3);
    while (!(view.open && master.LinkOpen()) && Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Takes the sample at index p * (n - 1), rounded down, without interpolation: of 2000 samples the
// median is index 999 and p99 index 1979. v is a copy, so sorting leaves the caller's order alone.
// It must not be empty, as size() - 1 would wrap around.
double Pct(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void BenchStatistics(int groups, int perBlock) {
    Server server({1});
    Server peerServer({1});
    modbus_t* peer = modbus_new_tcp("127.0.0.1", peerServer.Port());
    modbus_connect(peer);
    modbus_set_slave(peer, 1);
    QuietView view;
    TModbusMaster master(view);
    TObserverFanOut fan;
    TLinkStats stats;
    fan.Add(&stats);
    OpenTcp(master, view, server.Port());
    std::vector<double> without, with, libmodbus;
    // Times each read from the hand-over until the master no longer waits, event loop included.
    // Every read adds a sample whatever its outcome, while peerRound adds only those that returned
    // all 10 registers.
    auto round = [&](std::vector<double>& into) {
        for (int i = 0; i < perBlock; ++i) {
            auto t0 = Clock::now();
            master.ReadRequest(2, 1, 0, 0, 10);
            while (master.Waiting()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
            }
            into.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    };
    auto peerRound = [&] {
        uint16_t regs[10];
        for (int i = 0; i < perBlock; ++i) {
            auto t0 = Clock::now();
            if (modbus_read_registers(peer, 0, 10, regs) == 10) {
                libmodbus.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
        }
    };
    // The order within a group is mirrored, so a steady drift of the machine weighs equally on all
    // three: the blocks stand at places 1 and 6, 2 and 5, 3 and 4, each pair averaging 3.5. With 4
    // groups of 250 reads, each variant makes 4 x 2 x 250 = 2000.
    for (int g = 0; g < groups; ++g) {
        master.SetObserver(nullptr);
        round(without);
        master.SetObserver(&fan);
        round(with);
        peerRound();
        peerRound();
        round(with);
        master.SetObserver(nullptr);
        round(without);
    }
    // fan and stats are declared after master and so destroyed before it; the master must let go
    // of the observer first.
    master.SetObserver(nullptr);
    master.Close();
    modbus_close(peer);
    modbus_free(peer);
    std::printf("read 03H x10 over TCP, %zu each:\n", without.size());
    std::printf("  without statistics  median %.1f us  p99 %.1f us\n", Pct(without, 0.5),
                Pct(without, 0.99));
    std::printf("  with statistics     median %.1f us  p99 %.1f us   (ratio of medians %.3f)\n",
                Pct(with, 0.5), Pct(with, 0.99), Pct(with, 0.5) / Pct(without, 0.5));
    std::printf("  libmodbus client    median %.1f us  p99 %.1f us\n", Pct(libmodbus, 0.5),
                Pct(libmodbus, 0.99));
    // The statistics were attached only during the "with" blocks, so they cover those reads alone.
    const TResponseTimes t = stats.Times();
    std::printf("  statistics counted %llu requests, %llu accepted; their response times: "
                "mean %.1f us, p95 %lld us (last 1000), min %lld us, max %lld us\n",
                static_cast<unsigned long long>(stats.Requests()),
                static_cast<unsigned long long>(stats.Accepted()), t.Mean,
                static_cast<long long>(t.P95), static_cast<long long>(t.Min),
                static_cast<long long>(t.Max));

    // The counting alone, without the link: one request's calls into the statistics.
    TLinkStats alone;
    constexpr int kCalls = 1000000;
    auto t0 = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
        // The third argument cycles through 0 to 65535 and the response time through 500 to 1523
        // us, so the calls do not repeat one constant value.
        alone.RequestSent(3, 1, i & 0xFFFF, {});
        alone.RequestEnded(3, TRequestOutcome::Accepted, -1, 500 + (i & 1023));
    }
    // Nanoseconds for one pair of calls, loop included. As a percentage of a median in
    // microseconds that is ns / 1000 / median * 100, hence the division by 10 below: 200 ns
    // against 100 us gives 0.2 %.
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kCalls;
    std::printf("  the statistics' own calls per request: %.1f ns (%.4f %% of the median read)\n",
                ns, ns / 10.0 / Pct(without, 0.5));
}

double ScanOurs(int port, std::vector<int>* found) {
    QuietView view;
    TModbusMaster master(view);
    TObserverFanOut fan;
    master.SetObserver(&fan);
    OpenTcp(master, view, port);
    TSlaveScanner scanner(master, fan);
    bool done = false;
    // Set before Start(), so the end of the scan cannot be missed; the loop below has no other way
    // out.
    scanner.OnFinished = [&](TScanEnd) { done = true; };
    TScanOptions o;
    o.ProbeTimeoutMs = 50;
    // The clock starts after the connection is up, as in ScanLibmodbus, so both times cover the
    // probing only.
    auto t0 = Clock::now();
    scanner.Start(o, nullptr);
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    found->clear();
    for (const auto& r : scanner.Results()) {
        found->push_back(r.Address);
    }
    master.SetObserver(nullptr);
    master.Close();
    return s;
}

double ScanLibmodbus(int port, std::vector<int>* found) {
    modbus_t* c = modbus_new_tcp("127.0.0.1", port);
    modbus_connect(c);
    // Seconds and microseconds: 50000 us is the same 50 ms as ProbeTimeoutMs in ScanOurs.
    modbus_set_response_timeout(c, 0, 50000);
    found->clear();
    auto t0 = Clock::now();
    for (int a = 1; a <= 247; ++a) {
        uint16_t reg = 0;
        modbus_set_slave(c, a);
        // A silent unit costs the full timeout and returns -1; the loop then goes on over the same
        // connection.
        if (modbus_read_registers(c, 0, 1, &reg) == 1) {
            found->push_back(a);
        }
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    modbus_close(c);
    modbus_free(c);
    return s;
}

void BenchScan() {
    // One server is enough here, because each scan closes its connection before the next one
    // begins.
    Server server({1, 17, 247});
    std::vector<int> f;
    auto names = [](const std::vector<int>& v) {
        std::string s;
        for (int a : v) {
            if (!s.empty()) {
                s += ',';
            }
            s += std::to_string(a);
        }
        return s;
    };
    std::printf("scan of 1-247 over TCP, probe timeout 50 ms (floor: 244 x 50 ms = 12.20 s):\n");
    for (int i = 0; i < 2; ++i) {
        const bool oursFirst = i == 0;
        for (int k = 0; k < 2; ++k) {
            // Round 0 gives ours, then libmodbus. In round 1 oursFirst is false, so k = 0 yields
            // false and k = 1 true: libmodbus, then ours.
            const bool ours = (k == 0) == oursFirst;
            const double s = ours ? ScanOurs(server.Port(), &f) : ScanLibmodbus(server.Port(), &f);
            std::printf("  %-16s %.2f s  found %s\n", ours ? "Orvane scanner" : "libmodbus loop", s,
                        names(f).c_str());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Line buffering shows each result as soon as it is printed, even into a pipe; a single scan
    // takes over 12 s.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    BenchStatistics(4, 250);
    BenchScan();
    return 0;
}
