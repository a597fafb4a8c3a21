// Round trip of a 10-register read (03H) from one libmodbus TCP client, against three slaves
// on loopback in one run: orvane-slave, a libmodbus server (a thread of this program) and the
// pymodbus slave of the tests. Rounds interleave the slaves (ours, libmodbus, pymodbus,
// pymodbus, libmodbus, ours, ...) so that the machine's load falls on all alike.
// Prints median and 99th percentile in microseconds and ours relative to each peer.
#include "slave/program_process.h"
#include "transport/slave_process.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <modbus.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef ORVANE_SLAVE_PROGRAM
#error "ORVANE_SLAVE_PROGRAM names the orvane-slave executable"
#endif

using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
    double median = 0;
    double p99 = 0;
};

Figures Summarise(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    auto at = [&](double p) { return us[static_cast<std::size_t>(p * (us.size() - 1))]; };
    return {at(0.5), at(0.99)};
}

// A libmodbus server for one connection on a free loopback port, holding 1000 + address.
class LibmodbusServer {
public:
    LibmodbusServer() {
        ctx_ = modbus_new_tcp("127.0.0.1", 0);
        map_ = modbus_mapping_new(0, 0, 100, 0);
        for (int i = 0; i < 100; ++i) {
            map_->tab_registers[i] = static_cast<uint16_t>(1000 + i);
        }
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 1);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            const int s = ::accept(listener_, nullptr, nullptr);
            if (s < 0) {
                return;
            }
            modbus_set_socket(ctx_, s);
            uint8_t q[MODBUS_TCP_MAX_ADU_LENGTH];
            for (;;) {
                const int rc = modbus_receive(ctx_, q);
                if (rc > 0) {
                    modbus_reply(ctx_, q, rc, map_);
                } else if (rc == -1) {
                    break;
                }
            }
            ::close(s);
        });
    }
    ~LibmodbusServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        modbus_mapping_free(map_);
        modbus_free(ctx_);
    }
    int Port() const { return port_; }

private:
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

modbus_t* Client(int port) {
    modbus_t* c = modbus_new_tcp("127.0.0.1", port);
    modbus_set_slave(c, 1);
    modbus_set_response_timeout(c, 2, 0);
    if (modbus_connect(c) != 0) {
        std::fprintf(stderr, "cannot connect to port %d\n", port);
        std::exit(1);
    }
    return c;
}

double OneRead(modbus_t* c) {
    uint16_t regs[10];
    const auto t0 = Clock::now();
    if (modbus_read_registers(c, 0, 10, regs) != 10) {
        std::fprintf(stderr, "read failed: %s\n", modbus_strerror(errno));
        std::exit(1);
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    std::string map;
    for (int i = 0; i < 100; ++i) {
        map += (i ? "," : "") + std::to_string(1000 + i);
    }
    LibmodbusServer lib;
    orvane::test::SlaveProcess py("tcp", "socket");
    orvane::test::ServerProcess ours({ORVANE_SLAVE_PROGRAM, "--mode", "tcp", "--listen",
                                      "127.0.0.1:0", "--holding", "0=" + map, "--parent-death"});

    modbus_t* c[3] = {Client(ours.Port()), Client(lib.Port()), Client(py.Port())};
    const char* names[3] = {"orvane-slave", "libmodbus server", "pymodbus slave"};
    std::vector<double> us[3];
    for (int w = 0; w < 50; ++w) { // warm-up
        for (modbus_t* x : c) {
            OneRead(x);
        }
    }
    for (int r = 0; r < rounds; ++r) {
        // ours, lib, py, then py, lib, ours: each slave is as often first as last
        const int order[2][3] = {{0, 1, 2}, {2, 1, 0}};
        for (int k : order[r % 2]) {
            us[k].push_back(OneRead(c[k]));
        }
    }
    for (modbus_t* x : c) {
        modbus_close(x);
        modbus_free(x);
    }
    Figures f[3];
    for (int k = 0; k < 3; ++k) {
        f[k] = Summarise(us[k]);
        std::printf("Modbus TCP 03H x10 %-18s n=%zu median=%.1f us p99=%.1f us\n", names[k],
                    us[k].size(), f[k].median, f[k].p99);
    }
    for (int k = 1; k < 3; ++k) {
        std::printf("orvane-slave / %-16s median %.2f  p99 %.2f\n", names[k],
                    f[0].median / f[k].median, f[0].p99 / f[k].p99);
    }
    return 0;
}
