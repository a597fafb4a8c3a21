// Round-trip time of a 10-register read (03H): from the hand-over to the accepted response.
//
// 1. Modbus TCP on loopback against a libmodbus server thread: ours next to a libmodbus
//    client reading the same registers from the same server, in one run.
// 2. Modbus RTU over a socat pty pair at 115200 baud against a libmodbus RTU server thread,
//    next to the line time of the two frames (a pty moves bytes at once, so the line time is
//    what a real line would add; the read interval of the port is set to 1 ms).
//
// Prints median, 90th percentile and maximum in microseconds, and counts round trips of
// 50 ms or more (there must be none: nothing in the path sleeps).
#include "master/master.h"
#include "transport/pty_pair.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <arpa/inet.h>
#include <modbus.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>
#include <vector>

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

struct TimingView : TMasterView {
    std::atomic<bool> answered{false};
    Clock::time_point at;
    bool open = false;
    void RichEditAddTxt(TPane, TLogColor, const std::string&, const std::string&) override {}
    void RichEditShow(TPane, TLogColor, const std::string&, bool) override {}
    void StatusBarAdd(TStatusPane, const std::string&, bool) override {}
    void SetLinkGlyph(int) override {}
    void BtnStatChang(bool o) override { open = o; }
    void SendButtonsEnabled(bool) override {}
    void ResGrid(int) override {
        at = Clock::now();
        answered = true;
    }
    void ClearGridCell(int, int, int) override {}
    void ClearGrid() override {}
};

void Report(const char* what, std::vector<double> us) {
    std::sort(us.begin(), us.end());
    auto pct = [&](double p) { return us[static_cast<std::size_t>(p * (us.size() - 1))]; };
    long slow = std::count_if(us.begin(), us.end(), [](double v) { return v >= 50000; });
    std::printf("%-34s n=%zu median=%.1f us p90=%.1f us max=%.1f us  >=50ms: %ld\n", what,
                us.size(), pct(0.5), pct(0.9), us.back(), slow);
}

// Waits in the event loop (without polling) until the view saw the answer.
bool RunUntilAnswered(TimingView& view, int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!view.answered && Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return view.answered;
}

std::vector<double> MeasureOurs(TModbusMaster& master, TimingView& view, int rounds) {
    std::vector<double> us;
    for (int i = 0; i < rounds; ++i) {
        view.answered = false;
        auto t0 = Clock::now();
        master.ReadRequest(2, 1, 0, 0, 10);
        if (!RunUntilAnswered(view, 3000)) {
            std::printf("no answer in round %d\n", i);
            continue;
        }
        us.push_back(std::chrono::duration<double, std::micro>(view.at - t0).count());
        // Let the loop see StopReading and end before the next hand-over.
        QCoreApplication::processEvents();
    }
    return us;
}

void TcpServer(int port, std::atomic<bool>& ready, std::atomic<bool>& stop) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    modbus_mapping_t* map = modbus_mapping_new(0, 0, 100, 0);
    for (int i = 0; i < 100; ++i) {
        map->tab_registers[i] = static_cast<uint16_t>(1000 + i);
    }
    int listener = modbus_tcp_listen(ctx, 4);
    ready = true;
    while (!stop) {
        int s = modbus_tcp_accept(ctx, &listener);
        if (s < 0 || stop) {
            break;
        }
        uint8_t q[MODBUS_TCP_MAX_ADU_LENGTH];
        for (;;) {
            int rc = modbus_receive(ctx, q);
            if (rc > 0) {
                modbus_reply(ctx, q, rc, map);
            } else if (rc == -1) {
                break;
            }
        }
        ::close(s);
    }
    ::close(listener);
    modbus_mapping_free(map);
    modbus_free(ctx);
}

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

void BenchTcp(int rounds) {
    const int port = FreePort();
    std::atomic<bool> ready{false}, stop{false};
    std::thread server(TcpServer, port, std::ref(ready), std::ref(stop));
    while (!ready) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<double> libmodbus;
    {
        modbus_t* c = modbus_new_tcp("127.0.0.1", port);
        modbus_connect(c);
        uint16_t regs[10];
        for (int i = 0; i < rounds; ++i) {
            auto t0 = Clock::now();
            if (modbus_read_registers(c, 0, 10, regs) == 10) {
                libmodbus.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
        }
        modbus_close(c);
        modbus_free(c);
    }
    std::vector<double> ours;
    {
        TimingView view;
        TModbusMaster master(view);
        master.Config.WorkMode = 0;
        master.Config.TcpSettings.IP = "127.0.0.1";
        master.Config.TcpSettings.Port = port;
        master.Config.TcpSettings.BoundIP = "127.0.0.1";
        master.Open();
        auto deadline = Clock::now() + std::chrono::seconds(3);
        while (!(view.open && master.LinkOpen()) && Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ours = MeasureOurs(master, view, rounds);
        master.Close();
    }
    stop = true;
    // Wake the server's accept with one more connection.
    modbus_t* c = modbus_new_tcp("127.0.0.1", port);
    modbus_connect(c);
    modbus_close(c);
    modbus_free(c);
    server.join();
    Report("Modbus TCP, libmodbus client", libmodbus);
    Report("Modbus TCP, Orvane master", ours);
}

void BenchRtu(int rounds) {
    test::PtyPair pty;
    std::atomic<bool> stop{false};
    std::thread server([&] {
        modbus_t* ctx = modbus_new_rtu(pty.PathB().c_str(), 115200, 'N', 8, 1);
        modbus_set_slave(ctx, 1);
        modbus_mapping_t* map = modbus_mapping_new(0, 0, 100, 0);
        modbus_connect(ctx);
        modbus_set_indication_timeout(ctx, 0, 100000);
        uint8_t q[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop) {
            int rc = modbus_receive(ctx, q);
            if (rc > 0) {
                modbus_reply(ctx, q, rc, map);
            }
        }
        modbus_close(ctx);
        modbus_mapping_free(map);
        modbus_free(ctx);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    TimingView view;
    std::vector<double> ours;
    {
        TModbusMaster master(view);
        master.Config.WorkMode = 2;
        master.Config.RtuSettings.Comm = pty.PathA();
        master.Config.RtuSettings.BaudText = "115200";
        master.Config.RtuSettings.RI = 1;
        master.Open();
        auto deadline = Clock::now() + std::chrono::seconds(3);
        while (!(view.open && master.LinkOpen()) && Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ours = MeasureOurs(master, view, rounds);
        master.Close();
    }
    stop = true;
    server.join();
    // 8 request bytes + 25 response bytes, 10 bits each at 115200 baud.
    const double lineUs = (8 + 25) * 10 / 115200.0 * 1e6;
    Report("Modbus RTU over pty, Orvane master", ours);
    std::printf("%-34s %.1f us (the pty itself adds none)\n", "line time of the two frames", lineUs);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 500;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--rounds=", 0) == 0) {
            rounds = std::atoi(argv[i] + 9);
        }
    }
    BenchTcp(rounds);
    BenchRtu(rounds / 5);
    return 0;
}
