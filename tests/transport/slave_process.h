// A pymodbus slave in a child process, for end-to-end tests.
//
// Starts tests/peers/modbus_slave.py with Debian's /usr/bin/python3 (posix_spawn, which the
// thread sanitizer understands, unlike the clone-based start of QProcess), waits for its
// "READY <port>" line and stops it by its process id when the object goes away.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvane::test {

inline std::string PeersDir() {
    const char* dir = std::getenv("ORVANE_PEERS_DIR");
    return dir != nullptr ? dir : "tests/peers";
}

class SlaveProcess {
public:
    // transport: "tcp", "udp" or "serial"; framer: "socket", "rtu" or "ascii".
    // For serial, device is the pty end the slave serves.
    // `extra` holds further options of the script (e.g. "--counter").
    SlaveProcess(const std::string& transport, const std::string& framer,
                 const std::string& device = {}, int unit = 1,
                 const std::string& host = "127.0.0.1",
                 const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"/usr/bin/python3", PeersDir() + "/modbus_slave.py",
                                      "--transport",      transport,
                                      "--framer",         framer,
                                      "--unit",           std::to_string(unit)};
        if (transport == "serial") {
            args.insert(args.end(), {"--device", device});
        } else {
            args.insert(args.end(), {"--host", host});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);

        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            pid_ = -1;
            throw std::runtime_error("cannot start the pymodbus slave: " +
                                     std::string(std::strerror(rc)));
        }
        fd_ = out[0];
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            char buf[256];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) {
                break; // the slave ended
            }
            text.append(buf, static_cast<std::size_t>(n));
            std::size_t at = text.find("READY ");
            std::size_t eol = at == std::string::npos ? at : text.find('\n', at);
            if (eol != std::string::npos) {
                port_ = std::atoi(text.c_str() + at + 6);
                // The serial slave opens its port before it prints READY; give its event
                // loop a moment to start reading.
                if (transport == "serial") {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                return;
            }
        }
        Stop();
        throw std::runtime_error("the pymodbus slave did not get ready: " + text);
    }
    ~SlaveProcess() { Stop(); }
    SlaveProcess(const SlaveProcess&) = delete;
    SlaveProcess& operator=(const SlaveProcess&) = delete;

    int Port() const { return port_; }
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    int port_ = 0;
};

} // namespace orvane::test
