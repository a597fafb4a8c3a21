// Round-trip time of a 10-register read (03H), from the hand-over of the request to the
// accepted response, next to libmodbus in the same run, interleaved round by round (ours,
// peer, peer, ours, ...):
//   1. Modbus TCP on loopback, each client against its own libmodbus slave (child processes);
//      the peer is the libmodbus TCP client. The same for the largest coil read (01H of 1920
//      coils), where the decoding of 240 data bytes into the value table is most of our work.
//   2. Modbus RTU over a paced pty relay at 115200 and at 9600 baud: every byte is passed on
//      11 bit times after the one before it (start bit, 8 data bits, parity or second stop
//      bit, stop bit), as a line of that speed delivers it; a pty alone delivers at once. The
//      slave is a libmodbus RTU server; the peer is the libmodbus RTU client, on a relay of
//      its own. Our master runs with the port's default read interval (RI).
// Prints median and p99 of each in microseconds and the ratio ours / peer, and the line time
// of request and answer (8 + 25 bytes) for the RTU runs.
//
// Arguments: --rounds=N (TCP rounds; RTU runs N/5 at 115200 and N/25 at 9600); --tcp-only.
#include "bench_slave.h"
#include "core/limits.h"
#include "master/master.h"
#include "quiet_view.h"

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvane;
using namespace orvane::bench;
using Clock = std::chrono::steady_clock;

namespace {

// The moment the answer reached the grid.
struct TimingView : orvane::bench::QuietView {
    bool answered = false;
    Clock::time_point at;
    void ResGrid(int) override {
        at = Clock::now();
        answered = true;
    }
};

double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

void Report(const char* what, const std::vector<double>& ours, const std::vector<double>& peer,
            const char* peerName) {
    std::printf("%s\n", what);
    std::printf("  %-28s n=%4zu  median %9.1f us  p99 %9.1f us\n", "Orvane master", ours.size(),
                Median(ours), Percentile(ours, 0.99));
    std::printf("  %-28s n=%4zu  median %9.1f us  p99 %9.1f us\n", peerName, peer.size(),
                Median(peer), Percentile(peer, 0.99));
    std::printf("  ratio ours/peer: median %.2f, p99 %.2f\n",
                Median(ours) / std::max(Median(peer), 1e-9),
                Percentile(ours, 0.99) / std::max(Percentile(peer, 0.99), 1e-9));
}

// Our master with a view that notes the answer; Read() times one request.
struct OurClient {
    TimingView view;
    std::unique_ptr<TModbusMaster> master = std::make_unique<TModbusMaster>(view);

    bool Open() {
        master->Open();
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        while (!(view.open && master->LinkOpen()) && Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return view.open && master->LinkOpen();
    }
    // Microseconds from the request (area 0-3, `length` values from address 0) to the
    // accepted answer, or -1.
    double Read(int area = 2, int length = 10) {
        view.answered = false;
        const auto t0 = Clock::now();
        master->ReadRequest(area, 1, 0, 0, length);
        const auto deadline = t0 + std::chrono::seconds(3);
        while (!view.answered && Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        if (!view.answered) {
            return -1;
        }
        const double us = Micros(view.at - t0);
        // Let the loop see the end of the request before the next one.
        QCoreApplication::processEvents();
        return us;
    }
    ~OurClient() {
        master->Close();
        master.reset();
    }
};

template <class Ours, class Peer>
void Interleave(int rounds, Ours ours, Peer peer, std::vector<double>& a, std::vector<double>& b) {
    for (int i = 0; i < rounds; ++i) {
        const bool oursFirst = i % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == oursFirst) {
                if (const double us = ours(); us >= 0) {
                    a.push_back(us);
                }
            } else if (const double us = peer(); us >= 0) {
                b.push_back(us);
            }
        }
    }
}

// Connects the libmodbus client `c` (which it then owns) and interleaves our reads with its
// reads from address 0: 03H of 10 holding registers, or with `coils` 01H of that many coils;
// false, with `failText` printed, when it cannot connect.
template <class Ours>
bool InterleaveWithLibmodbus(modbus_t* c, const char* failText, int rounds, Ours ours,
                             std::vector<double>& a, std::vector<double>& b, int coils = 0) {
    if (modbus_connect(c) != 0) {
        std::printf("%s\n", failText);
        modbus_free(c);
        return false;
    }
    std::vector<uint8_t> bits(static_cast<std::size_t>(std::max(coils, 1)));
    Interleave(
        rounds, ours,
        [&] {
            const auto t0 = Clock::now();
            if (coils > 0) {
                return modbus_read_bits(c, 0, coils, bits.data()) == coils
                           ? Micros(Clock::now() - t0)
                           : -1.0;
            }
            uint16_t regs[10];
            return modbus_read_registers(c, 0, 10, regs) == 10 ? Micros(Clock::now() - t0) : -1.0;
        },
        a, b);
    modbus_close(c);
    modbus_free(c);
    return true;
}

// coils 0: 03H of 10 holding registers; else 01H of that many coils.
void BenchTcp(const ForkedTcpSlave& forOurs, const ForkedTcpSlave& forPeer, int rounds,
              int coils = 0) {
    OurClient ours;
    ours.master->Config.WorkMode = 0;
    ours.master->Config.TcpSettings.IP = "127.0.0.1";
    ours.master->Config.TcpSettings.Port = forOurs.Port();
    ours.master->Config.TcpSettings.BoundIP = "127.0.0.1";
    if (!ours.Open()) {
        std::printf("Modbus TCP: our master could not connect\n");
        return;
    }
    std::vector<double> a, b;
    if (!InterleaveWithLibmodbus(
            modbus_new_tcp("127.0.0.1", forPeer.Port()),
            "Modbus TCP: the libmodbus client could not connect", rounds,
            [&] { return coils > 0 ? ours.Read(0, coils) : ours.Read(); }, a, b, coils)) {
        return;
    }
    if (coils > 0) {
        const std::string title = "Modbus TCP, " + std::to_string(coils) + " coils, loopback";
        Report(title.c_str(), a, b, "libmodbus TCP client");
    } else {
        Report("Modbus TCP, 10 holding registers, loopback", a, b, "libmodbus TCP client");
    }
}

// Two pseudo terminals joined by a relay that passes each byte on one character time after
// the previous one, in both directions. A client opens ClientEnd(), the slave SlaveEnd().
class PacedRelay {
public:
    explicit PacedRelay(int baud) : charTime_(std::chrono::nanoseconds(11'000'000'000LL / baud)) {
        for (Pty* p : {&client_, &slave_}) {
            char name[128] = {};
            if (::openpty(&p->master, &p->slave, name, nullptr, nullptr) != 0) {
                return;
            }
            termios t{};
            ::tcgetattr(p->slave, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(p->slave, TCSANOW, &t);
            p->name = name;
        }
        ok_ = true;
        up_ = std::thread([this] { Pass(client_.master, slave_.master); });
        down_ = std::thread([this] { Pass(slave_.master, client_.master); });
    }
    ~PacedRelay() {
        stop_ = true;
        if (up_.joinable()) {
            up_.join();
        }
        if (down_.joinable()) {
            down_.join();
        }
        for (Pty* p : {&client_, &slave_}) {
            ::close(p->master);
            ::close(p->slave);
        }
    }
    PacedRelay(const PacedRelay&) = delete;
    PacedRelay& operator=(const PacedRelay&) = delete;

    bool Ok() const { return ok_; }
    const std::string& ClientEnd() const { return client_.name; }
    const std::string& SlaveEnd() const { return slave_.name; }

private:
    struct Pty {
        int master = -1;
        int slave = -1; // kept open so the master side never sees a hang-up
        std::string name;
    };

    void Pass(int from, int to) {
        Clock::time_point free = Clock::now(); // when the line can take the next character
        while (!stop_) {
            pollfd p{from, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0) {
                continue;
            }
            unsigned char buf[256];
            const ssize_t n = ::read(from, buf, sizeof buf);
            if (n <= 0) {
                continue;
            }
            for (ssize_t i = 0; i < n; ++i) {
                free = std::max(free, Clock::now()) + charTime_;
                std::this_thread::sleep_until(free);
                [[maybe_unused]] const ssize_t w = ::write(to, &buf[i], 1);
            }
        }
    }

    std::chrono::nanoseconds charTime_;
    Pty client_, slave_;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread up_, down_;
};

class RtuSlaveThread {
public:
    RtuSlaveThread(const std::string& device, int baud) {
        thread_ = std::thread([this, device, baud] {
            modbus_t* ctx = modbus_new_rtu(device.c_str(), baud, 'N', 8, 1);
            modbus_set_slave(ctx, 1);
            modbus_mapping_t* map = modbus_mapping_new(0, 0, 100, 0);
            for (int i = 0; i < 100; ++i) {
                map->tab_registers[i] = static_cast<uint16_t>(1000 + i);
            }
            if (modbus_connect(ctx) == 0) {
                modbus_set_indication_timeout(ctx, 0, 100000);
                uint8_t q[MODBUS_RTU_MAX_ADU_LENGTH];
                while (!stop_) {
                    const int rc = modbus_receive(ctx, q);
                    if (rc > 0) {
                        modbus_reply(ctx, q, rc, map);
                    }
                }
                modbus_close(ctx);
            }
            modbus_mapping_free(map);
            modbus_free(ctx);
        });
    }
    ~RtuSlaveThread() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BenchRtu(int baud, int rounds) {
    PacedRelay forOurs(baud), forPeer(baud);
    if (!forOurs.Ok() || !forPeer.Ok()) {
        std::printf("Modbus RTU: no pseudo terminals\n");
        return;
    }
    RtuSlaveThread slaveA(forOurs.SlaveEnd(), baud), slaveB(forPeer.SlaveEnd(), baud);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    OurClient ours;
    TLinkConfig& cfg = ours.master->Config;
    cfg.WorkMode = 2;
    cfg.RtuSettings.Comm = forOurs.ClientEnd();
    cfg.RtuSettings.BaudText = std::to_string(baud);
    const int ri = cfg.RtuSettings.RI;
    if (!ours.Open()) {
        std::printf("Modbus RTU: our master could not open %s\n", forOurs.ClientEnd().c_str());
        return;
    }
    modbus_t* c = modbus_new_rtu(forPeer.ClientEnd().c_str(), baud, 'N', 8, 1);
    modbus_set_slave(c, 1);
    modbus_set_response_timeout(c, 2, 0);
    std::vector<double> a, b;
    if (!InterleaveWithLibmodbus(
            c, "Modbus RTU: the libmodbus client could not open its port", rounds,
            [&] { return ours.Read(); }, a, b)) {
        return;
    }
    char title[160];
    std::snprintf(title, sizeof title,
                  "Modbus RTU, 10 holding registers, paced pty relay at %d baud (RI %d ms); "
                  "line time of the two frames %.0f us",
                  baud, ri, (8 + 25) * 11 * 1e6 / baud);
    Report(title, a, b, "libmodbus RTU client");
}

} // namespace

int main(int argc, char** argv) {
    // The TCP slaves fork before any thread starts.
    ForkedTcpSlave tcpOurs, tcpPeer;
    QCoreApplication app(argc, argv);
    int rounds = 500;
    bool tcpOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--rounds=", 0) == 0) {
            rounds = std::max(5, std::atoi(argv[i] + 9));
        } else if (std::string(argv[i]) == "--tcp-only") {
            tcpOnly = true;
        }
    }
    BenchTcp(tcpOurs, tcpPeer, rounds);
    BenchTcp(tcpOurs, tcpPeer, rounds, kMaxReadBits);
    if (!tcpOnly) {
        BenchRtu(115200, std::max(5, rounds / 5));
        BenchRtu(9600, std::max(5, rounds / 25));
    }
    return 0;
}
