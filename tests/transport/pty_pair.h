// A pair of connected pseudo terminals for serial tests, made by socat:
//   socat -d -d pty,raw,echo=0,link=DIR/a pty,raw,echo=0,link=DIR/b
// Bytes written to one end come out of the other. The code under test opens PathA() like a
// serial port; the test plays the peer on PathB() through PtyPeer. socat is started in the
// constructor and killed by its pid in the destructor (or earlier by Kill(), which makes both
// ends hang up like an unplugged adapter). Restart() brings up a new pair under the same link
// names, as an adapter that is plugged in again comes back under its old name.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvane::test {

class PtyPair {
public:
    // Throws std::runtime_error when socat cannot be started or its links do not appear.
    PtyPair() {
        char tmpl[] = "/tmp/orvane-pty-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        dir_ = tmpl;
        path_a_ = dir_ + "/a";
        path_b_ = dir_ + "/b";
        log_ = dir_ + "/socat.log";
        Spawn();
    }

    ~PtyPair() {
        Kill();
        Cleanup();
    }

    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // The end for the code under test, and the peer's end.
    const std::string& PathA() const { return path_a_; }
    const std::string& PathB() const { return path_b_; }
    const std::string& Dir() const { return dir_; }
    pid_t Pid() const { return pid_; }
    // The pty device behind PathA() (/dev/pts/N), empty while socat is not running.
    std::string DeviceA() const {
        char buf[4096];
        ssize_t n = ::readlink(path_a_.c_str(), buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
    }

    // Ends socat now and waits for it; both ends then hang up.
    void Kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    // A new socat with new ptys behind the same two link names. Throws as the constructor.
    void Restart() {
        Kill();
        ::unlink(path_a_.c_str());
        ::unlink(path_b_.c_str());
        Spawn();
    }

private:
    void Spawn() {
        std::string arg_a = "pty,raw,echo=0,link=" + path_a_;
        std::string arg_b = "pty,raw,echo=0,link=" + path_b_;
        const char* argv[] = {"socat", "-d", "-d", arg_a.c_str(), arg_b.c_str(), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        int rc =
            ::posix_spawnp(&pid_, "socat", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            Cleanup();
            throw std::runtime_error("cannot start socat: " + std::string(std::strerror(rc)));
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(Exists(path_a_) && Exists(path_b_))) {
            if (std::chrono::steady_clock::now() > until || !Running()) {
                Kill();
                Cleanup();
                throw std::runtime_error("socat links did not appear");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    static bool Exists(const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0; // follows the link: the pty exists too
    }
    bool Running() {
        int status = 0;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }
    void Cleanup() {
        ::unlink(path_a_.c_str());
        ::unlink(path_b_.c_str());
        ::unlink(log_.c_str());
        ::rmdir(dir_.c_str());
    }

    std::string dir_, path_a_, path_b_, log_;
    pid_t pid_ = -1;
};

// The test's own end of a pty: raw, non-blocking, every transfer bounded by a timeout.
class PtyPeer {
public:
    explicit PtyPeer(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
        }
        termios t{};
        if (::tcgetattr(fd_, &t) == 0) {
            ::cfmakeraw(&t);
            t.c_cc[VMIN] = 1;
            t.c_cc[VTIME] = 0;
            ::tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~PtyPeer() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    int Fd() const { return fd_; }

    // Writes everything unless timeout_ms pass without room; false then or on an error.
    bool WriteAll(std::string_view data, int timeout_ms = 5000) {
        std::size_t off = 0;
        while (off < data.size()) {
            ssize_t n = ::write(fd_, data.data() + off, data.size() - off);
            if (n > 0) {
                off += std::size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            }
            if (!WaitFor(POLLOUT, timeout_ms)) {
                return false;
            }
        }
        return true;
    }

    // Reads until `count` bytes are in, or timeout_ms pass without a byte.
    std::string Read(std::size_t count, int timeout_ms = 5000) {
        std::string out;
        char buf[4096];
        while (out.size() < count) {
            std::size_t want = std::min(sizeof buf, count - out.size());
            ssize_t n = ::read(fd_, buf, want);
            if (n > 0) {
                out.append(buf, std::size_t(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            }
            if (!WaitFor(POLLIN, timeout_ms)) {
                break;
            }
        }
        return out;
    }

    // Whatever arrives until quiet_ms pass without a byte.
    std::string ReadQuiet(int quiet_ms) { return Read(SIZE_MAX, quiet_ms); }

private:
    bool WaitFor(short events, int timeout_ms) {
        pollfd p{fd_, events, 0};
        int n = ::poll(&p, 1, timeout_ms);
        return n > 0 && (p.revents & events) != 0;
    }

    int fd_ = -1;
};

} // namespace orvane::test
