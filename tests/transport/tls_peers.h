// Certificates and TLS peers for the TLS tests.
//
// TestCerts(): the certificates of scripts/demo/make-certs.sh, made once per test process in
// a folder of its own (removed at exit). PeerProcess: a child process started with
// posix_spawn (which the thread sanitizer understands) and stopped by its process id:
//   TlsSlave({"--ca", ca})    pymodbus's TLS server (tests/peers/modbus_tls_slave.py)
//   OpensslServer(args)       `openssl s_server -www` on a free loopback port
#pragma once

#include "transport/loopback_peer.h"
#include "transport/slave_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::test {

// Starts helper programs for the TLS tests and makes sure they are gone afterwards. The
// PeerProcess constructor returns once its child is ready, so Port() can be used at once; Stop()
// and the destructor kill and reap it. RunToEnd suits a program that ends by itself and whose
// output is wanted. TlsSlaveArgs and OpensslServerArgs build command lines with the program's full
// path first, and both take their files from TestCerts(), so the first call of either runs the
// certificate script.
class PeerProcess {
public:
    // Starts args[0] with args. With readyWord, waits for a line "<readyWord> <port>" on its
    // stdout; otherwise waits until `port` on 127.0.0.1 takes connections.
    PeerProcess(std::vector<std::string> args, const std::string& readyWord, int port = 0)
        : args_(std::move(args)), readyWord_(readyWord), port_(port) {
        // If Start() throws, the destructor does not run for the half-built object, so Start()
        // itself has to release the child and the pipe.
        Start();
    }
    ~PeerProcess() { Stop(); }
    // A copy would hold the same process id and descriptor, and both destructors would kill and
    // close them.
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    int Port() const { return port_; }
    pid_t Pid() const { return pid_; }
    // May be called repeatedly: each resource is marked -1 once released, which turns a second
    // call into a no-op.
    void Stop() {
        // kill() with -1 would signal every process this user may signal, so an unset id must not
        // get through.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            // Reaps the child so that no zombie stays behind; a signal arriving during the wait
            // only repeats it.
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            // After the wait the system may give this number to another process, so it must be
            // forgotten.
            pid_ = -1;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    // Starts the same program again; a pymodbus slave takes the port it had before.
    void Restart() {
        // The old process has to be gone first, because it still holds the port.
        Stop();
        if (!readyWord_.empty()) {
            // The port came from the ready line of the first start. Without a ready word it is
            // expected to stand in args_ already.
            SetOption("--port", std::to_string(port_));
        }
        Start();
    }

private:
    // Overwrites the value behind name, or appends the pair. The first Restart() thus adds
    // "--port" and its number, and a second one finds the pair and replaces the number instead of
    // adding another.
    void SetOption(const std::string& name, const std::string& value) {
        for (std::size_t i = 0; i + 1 < args_.size(); ++i) {
            if (args_[i] == name) {
                args_[i + 1] = value;
                return;
            }
        }
        args_.push_back(name);
        args_.push_back(value);
    }

    // Returns once the peer is ready and throws in all other cases, with the child and the pipe
    // already cleaned up.
    void Start() {
        std::vector<char*> argv;
        for (auto& a : args_) {
            // The pointers lead into the strings of args_, which must not change until the spawn
            // is done.
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int out[2];
        // Close-on-exec keeps both pipe ends out of children started meanwhile by other threads.
        // The copy made on descriptor 1 loses the flag, so this child keeps its stdout.
        if (::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (readyWord_.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        } else {
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        }
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawn returns the error number instead of setting errno, hence strerror(rc) below.
        int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        // The parent's writing end is closed next; while it stayed open, read() could not report
        // end of file when the child exits.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            // The id is unspecified after a failed spawn, so it is reset before anyone can use it.
            pid_ = -1;
            throw std::runtime_error("cannot start " + args_[0] + ": " + std::strerror(rc));
        }
        // Stays open after the ready line too: closing the reading end would break the pipe for
        // later output of the child.
        fd_ = out[0];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        std::string text;
        while (std::chrono::steady_clock::now() < deadline) {
            if (readyWord_.empty()) {
                if (Accepts()) {
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            pollfd p{fd_, POLLIN, 0};
            // Waits at most 100 ms, so that the deadline is checked again even if the child stays
            // silent.
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            char buf[256];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            // End of file means that the child closed its stdout, usually by exiting; waiting on
            // would be pointless.
            if (n <= 0) {
                break;
            }
            text.append(buf, static_cast<std::size_t>(n));
            // The line may arrive in pieces, so the text is collected and the port is read only
            // once the newline is there. Otherwise "5020" could be taken as "50".
            const std::size_t at = text.find(readyWord_ + " ");
            const std::size_t eol = at == std::string::npos ? at : text.find('\n', at);
            if (eol != std::string::npos) {
                // With the word "READY" and the text "READY 5020", at is 0 and the number starts
                // at 0 + 5 + 1 = 6.
                port_ = std::atoi(text.c_str() + at + readyWord_.size() + 1);
                return;
            }
        }
        Stop();
        throw std::runtime_error("the peer " + args_[0] + " did not get ready: " + text);
    }
    // Each try uses a new socket and closes it at once, so the server sees a client that connects
    // and sends nothing.
    bool Accepts() const {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        SockAddr a = SockAddr::Loopback(LoopFamily::V4, static_cast<std::uint16_t>(port_));
        const bool ok = ::connect(fd, a.sa(), a.len) == 0;
        ::close(fd);
        return ok;
    }

    std::vector<std::string> args_;
    std::string readyWord_;
    pid_t pid_ = -1;
    int fd_ = -1;
    int port_ = 0;
};

// The certificates of make-certs.sh, made once per process.
class CertFolder {
public:
    CertFolder() {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
        char tmpl[] = "/tmp/orvane-tls-test-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        dir_ = tmpl;
        const std::string script = PeersDir() + "/../../scripts/demo/make-certs.sh";
        std::vector<std::string> args{"/bin/bash", script, dir_};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = -1;
        if (rc == 0) {
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        // status means something only if the spawn worked. A script ended by a signal counts as
        // failed as well.
        if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error("make-certs.sh failed");
        }
    }
    ~CertFolder() {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    CertFolder(const CertFolder&) = delete;
    CertFolder& operator=(const CertFolder&) = delete;
    // name without extension: "ca", "server", "client", ...
    std::string Pem(const std::string& name) const { return dir_ + "/" + name + ".pem"; }
    std::string Key(const std::string& name) const { return dir_ + "/" + name + ".key"; }
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
};

// The static is built on the first call, with later threads waiting for it, and destroyed at exit.
// If the constructor throws, the next call tries again.
inline const CertFolder& TestCerts() {
    static CertFolder certs;
    return certs;
}

// pymodbus's TLS slave serving `cert` (a name of TestCerts()); extra options as the script
// takes them ("--ca", file, "--tls", "1.2", "--no-tickets").
inline std::vector<std::string> TlsSlaveArgs(const std::string& cert = "server",
                                             const std::vector<std::string>& extra = {}) {
    const CertFolder& c = TestCerts();
    std::vector<std::string> args{
        "/usr/bin/python3", PeersDir() + "/modbus_tls_slave.py", "--cert", c.Pem(cert), "--key",
        c.Key(cert)};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// `openssl s_server -www` with the demo server certificate on a free loopback port.
inline std::vector<std::string> OpensslServerArgs(int port, const std::vector<std::string>& extra) {
    const CertFolder& c = TestCerts();
    std::vector<std::string> args{"/usr/bin/openssl",
                                  "s_server",
                                  "-accept",
                                  "127.0.0.1:" + std::to_string(port),
                                  "-cert",
                                  c.Pem("server"),
                                  "-key",
                                  c.Key("server"),
                                  "-www",
                                  "-quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Runs args to its end (at most timeoutMs, then it is killed) and answers its stdout.
inline std::string RunToEnd(std::vector<std::string> args, int timeoutMs = 20000) {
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
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    }
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Output is drained while the child runs; a child that fills the pipe would otherwise block
    // until the timeout.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        char buf[512];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    ::kill(pid, SIGKILL);
    // A child that has ended keeps its id until this wait, so the kill cannot hit another process.
    // The exit status is dropped, and after a timeout the caller gets the text read so far.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return text;
}

} // namespace orvane::test
