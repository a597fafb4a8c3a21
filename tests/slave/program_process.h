// Child programs for the end-to-end tests of orvane-slave and orvane-cli: a server that runs
// until the test ends (its first output line says where it can be reached), and a program run
// to its end with its output and exit status. Both start by posix_spawn (which the thread
// sanitizer understands) and are stopped by their process id.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvane::test {

namespace detail {

inline pid_t Spawn(const std::vector<std::string>& args, int outFd, int errFd) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    }
    return pid;
}

inline int Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace detail

// A server program; Where() is the first line it printed on stdout.
class ServerProcess {
public:
    // errFile: where the program's stderr goes (empty: nowhere).
    explicit ServerProcess(const std::vector<std::string>& args, const std::string& errFile = {}) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        const int err = errFile.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                                        : ::open(errFile.c_str(),
                                                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        try {
            pid_ = detail::Spawn(args, out[1], err);
        } catch (...) {
            ::close(out[0]);
            ::close(out[1]);
            ::close(err);
            throw;
        }
        ::close(out[1]);
        ::close(err);
        fd_ = out[0];
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            char buf[256];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            text.append(buf, static_cast<std::size_t>(n));
            const std::size_t eol = text.find('\n');
            if (eol != std::string::npos) {
                where_ = text.substr(0, eol);
                return;
            }
        }
        Stop();
        throw std::runtime_error(args[0] + " did not get ready: " + text);
    }
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::string& Where() const { return where_; }
    // The port of a HOST:PORT answer.
    int Port() const { return std::stoi(where_.substr(where_.rfind(':') + 1)); }
    pid_t Pid() const { return pid_; }

    // Asks the program to end (SIGTERM) and answers its exit status.
    int Terminate() {
        if (pid_ <= 0) {
            return -1;
        }
        ::kill(pid_, SIGTERM);
        const int status = detail::Wait(pid_);
        pid_ = -1;
        return status;
    }
    // Waits for the program to end by itself and answers its exit status; one still running
    // after `limitMs` is killed and answers -1 (a hung program must not hang the test run).
    int WaitForExit(int limitMs = 20000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (pid_ > 0) {
            int status = 0;
            const pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > deadline) {
                Stop();
                return -1;
            }
            ::poll(nullptr, 0, 10);
        }
        return -1;
    }
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            detail::Wait(pid_);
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
    std::string where_;
};

struct ProgramResult {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// Runs a program to its end. A program still running after `limitMs` is killed (a hung child
// must not hang the test run); its status is then 128 + SIGKILL.
inline ProgramResult RunProgram(const std::vector<std::string>& args, int limitMs = 60000) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = detail::Spawn(args, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    ProgramResult r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    int open = 2;
    bool killed = false;
    while (open > 0) {
        pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        const int n = ::poll(p, 2, 100);
        if (std::chrono::steady_clock::now() > deadline && !killed) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        if (n <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || (p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            char buf[4096];
            const ssize_t got = ::read(p[i].fd, buf, sizeof buf);
            if (got > 0) {
                (i == 0 ? r.Out : r.Err).append(buf, static_cast<std::size_t>(got));
            } else {
                ::close(i == 0 ? out[0] : err[0]);
                (i == 0 ? out[0] : err[0]) = -1;
                --open;
            }
        }
    }
    r.Status = detail::Wait(pid);
    return r;
}

} // namespace orvane::test
