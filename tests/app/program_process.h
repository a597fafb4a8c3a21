// The built program (ORVANE_PROGRAM) as a child process: started by posix_spawn with its own
// arguments and environment changes, standard output and error into files, ended by its
// process id. Waits are bounded only to keep a broken program from hanging the test run.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Starts a program as a child process for a test, then lets the test signal it, wait for it and
// read what it printed. The constructor builds the argument and environment arrays, redirects the
// standard streams and spawns, throwing when that fails. WaitFor and Wait both poll the child and
// may reap it, so they share pid_ and status_: an end noticed by one is still reported by the
// other. The destructor kills and reaps a child that is still running.
extern char** environ;

namespace orvane::test {

class ProgramProcess {
public:
    // `env`: variables to set (a value) or to remove (no value) in the child's environment.
    ProgramProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::optional<std::string>>& env,
                   const std::filesystem::path& outputFolder)
        : out_(outputFolder / "stdout.txt"), err_(outputFolder / "stderr.txt") {
        std::vector<std::string> argStore{program};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // Pointers are taken only once argStore is complete, because adding a string later could
        // move the others and leave argv dangling.
        for (auto& a : argStore) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);

        std::vector<std::string> envStore;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('='));
            // Drops inherited entries that `env` names, so a name never appears twice. With
            // {"DISPLAY", nullopt}, "DISPLAY=:0" is left out here and the next loop adds nothing;
            // with a value, the new entry is appended there.
            if (env.count(name) == 0) {
                envStore.push_back(entry);
            }
        }
        for (const auto& [name, value] : env) {
            if (value) {
                envStore.push_back(name + "=" + *value);
            }
        }
        std::vector<char*> envp;
        for (auto& e : envStore) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard input is /dev/null, so a child that reads it gets end of file instead of the
        // test's terminal.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // posix_spawn returns the error number rather than setting errno, and it does not search
        // PATH, so `program` must be a path.
        const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
        }
    }
    ~ProgramProcess() {
        // pid_ is -1 after reaping, and kill(-1, ...) would reach every process the user may
        // signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Reap(std::chrono::seconds(10));
        }
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    void Signal(int signalNumber) const { ::kill(pid_, signalNumber); }
    pid_t Pid() const { return pid_; }

    // True while the running program has `file` open (one of its descriptors names it).
    bool HasOpen(const std::filesystem::path& file) const {
        std::error_code ec;
        // The /proc links hold resolved paths, so `file` must be resolved too before comparing.
        const std::filesystem::path target = std::filesystem::canonical(file, ec);
        if (ec || pid_ <= 0) {
            return false;
        }
        const std::filesystem::path fds = "/proc/" + std::to_string(pid_) + "/fd";
        for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
            std::error_code linkEc;
            // A descriptor may close during the listing; the failed read then gives an empty path,
            // which matches nothing.
            if (std::filesystem::read_symlink(fd.path(), linkEc) == target) {
                return true;
            }
        }
        return false;
    }

    // Waits for the program to end; the wait status, or none when it did not end in time.
    std::optional<int> Wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
        return Reap(limit);
    }

    // Waits until `ready` holds or the program ended; true when `ready` holds.
    bool WaitFor(const std::function<bool()>& ready,
                 std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (ready()) {
                return true;
            }
            if (pid_ > 0) {
                int status = 0;
                // This call reaps the child, so its status must be kept for a later Wait.
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    status_ = status;
                    // Asked once more, since the program may have fulfilled the condition just
                    // before it ended.
                    return ready();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::string Stdout() const { return Read(out_); }
    std::string Stderr() const { return Read(err_); }

    static std::string Read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::optional<int> Reap(std::chrono::seconds limit) {
        if (pid_ <= 0) {
            return status_;
        }
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                status_ = status;
                return status_;
            }
            // With an error such as ECHILD there is no child left to wait for, so polling on would
            // only use up the limit.
            if (r < 0 && errno != EINTR) {
                pid_ = -1;
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // pid_ stays set after a timeout, so a later Wait or the destructor can still reap the
        // child.
        return std::nullopt;
    }

    std::filesystem::path out_;
    std::filesystem::path err_;
    pid_t pid_ = -1;
    // The raw wait status, to be decoded with WIFEXITED and its relatives; empty until the child
    // was reaped.
    std::optional<int> status_;
};

} // namespace orvane::test
