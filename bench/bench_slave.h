// A libmodbus TCP slave in a child process that counts the requests it answers, for the
// timed benchmarks (Debian's libmodbus-dev).
#pragma once

#include "bench_util.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <modbus.h>
#include <new>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::bench {

// A libmodbus TCP slave on 127.0.0.1 in a child process (so its CPU time is not ours), serving
// one connection after the other. Holding register i holds 1000 + i; coil i is on when i
// is a multiple of 3 or 7k + 1, discrete input i when i is 5k + 2. Answered() counts the
// requests it has answered, read from memory shared with the child. Must be made before any
// thread of this process starts (it forks).
class ForkedTcpSlave {
public:
    ForkedTcpSlave() : port_(FreePort()) {
        void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        answered_ = new (shared) std::atomic<long>(0);
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            Serve(ready[1]);
            ::_exit(0);
        }
        ::close(ready[1]);
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(ready[0], &c, 1);
        ::close(ready[0]);
    }
    ~ForkedTcpSlave() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        ::munmap(answered_, sizeof(std::atomic<long>));
    }
    ForkedTcpSlave(const ForkedTcpSlave&) = delete;
    ForkedTcpSlave& operator=(const ForkedTcpSlave&) = delete;

    int Port() const { return port_; }
    long Answered() const { return answered_->load(); }

private:
    void Serve(int readyFd) {
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", port_);
        modbus_mapping_t* map = modbus_mapping_new(2000, 2000, 200, 200);
        for (int i = 0; i < 200; ++i) {
            map->tab_registers[i] = static_cast<uint16_t>(1000 + i);
        }
        // Coils and discrete inputs in a pattern that is neither all off nor periodic by byte.
        for (int i = 0; i < 2000; ++i) {
            map->tab_bits[i] = static_cast<uint8_t>(i % 3 == 0 || i % 7 == 1);
            map->tab_input_bits[i] = static_cast<uint8_t>(i % 5 == 2);
        }
        int listener = modbus_tcp_listen(ctx, 4);
        const char c = 'r';
        [[maybe_unused]] const ssize_t n = ::write(readyFd, &c, 1);
        ::close(readyFd);
        for (;;) {
            const int s = modbus_tcp_accept(ctx, &listener);
            if (s < 0) {
                break;
            }
            uint8_t q[MODBUS_TCP_MAX_ADU_LENGTH];
            for (;;) {
                const int rc = modbus_receive(ctx, q);
                if (rc > 0) {
                    if (modbus_reply(ctx, q, rc, map) > 0) {
                        answered_->fetch_add(1);
                    }
                } else if (rc == -1) {
                    break;
                }
            }
            ::close(s);
        }
    }

    int port_;
    pid_t pid_ = -1;
    std::atomic<long>* answered_ = nullptr;
};

} // namespace orvane::bench
