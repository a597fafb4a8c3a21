// Start-up of the window program to a mapped window, and its resident memory once idle, next
// to a minimal Qt 6 Widgets program that shows an empty window of the same size, and to the
// same with one line of Chinese text (the font every window in the program's language loads),
// in the same run and interleaved (ours, empty, text, text, empty, ours, ...).
//
// Each start is a new process with a clean home folder (no settings file: the first start of
// a new user). A small library loaded into it (startup_probe, by LD_PRELOAD) reports the time
// from just before the process was started to the first turn of the event loop after its main
// window was exposed, and the resident set size after a second of idle event loop; then it ends
// the process. On the offscreen platform by default; with BENCH_XVFB=1 on a private Xvfb
// server (a real map of the window; the server is started and stopped by this benchmark).
//
// Arguments: --runs=N starts of each (default 20).
#include "bench_util.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using orvane::bench::Median;
using orvane::bench::Percentile;

long long NowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

struct Start {
    bool ok = false;
    double mappedMs = 0;
    double rssMb = 0;
};

// Runs `program` with `args`, the probe preloaded, and reads its report (10 s at most).
Start Run(const std::string& program, const std::vector<std::string>& args,
          const std::string& display) {
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() /
        ("orvane_startup_" + std::to_string(::getpid()) + "_" + std::to_string(NowNs()));
    std::filesystem::create_directories(home);
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string s = *e;
        for (const char* drop :
             {"LD_PRELOAD=", "HOME=", "XDG_", "QT_QPA_PLATFORM=", "DISPLAY=", "ORVANE_PROBE"}) {
            if (s.rfind(drop, 0) == 0) {
                goto skip;
            }
        }
        env.push_back(s);
    skip:;
    }
    env.push_back("LD_PRELOAD=" ORVANE_STARTUP_PROBE);
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_RUNTIME_DIR=" + home.string());
    env.push_back("ORVANE_PROBE_FD=" + std::to_string(fds[1]));
    if (display.empty()) {
        env.push_back("QT_QPA_PLATFORM=offscreen");
    } else {
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("DISPLAY=" + display);
    }
    const long long t0 = NowNs();
    env.push_back("ORVANE_PROBE_T0=" + std::to_string(t0));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& s : env) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    Start r;
    if (rc == 0) {
        std::string text;
        char buf[256];
        const long long deadline = NowNs() + 10'000'000'000LL;
        for (;;) {
            const long long left = (deadline - NowNs()) / 1'000'000;
            pollfd p{fds[0], POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
                break;
            }
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            text.append(buf, static_cast<std::size_t>(n));
        }
        long long us = -1;
        long kb = -1;
        if (const auto at = text.find("mapped_us "); at != std::string::npos) {
            us = std::atoll(text.c_str() + at + 10);
        }
        if (const auto at = text.find("rss_kb "); at != std::string::npos) {
            kb = std::atol(text.c_str() + at + 7);
        }
        r.ok = us >= 0 && kb > 0;
        r.mappedMs = static_cast<double>(us) / 1000.0;
        r.rssMb = static_cast<double>(kb) / 1024.0;
        ::kill(pid, SIGKILL); // gone already when it reported
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(fds[0]);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return r;
}

// A private Xvfb server: its display name, or empty when it did not start.
struct Xvfb {
    pid_t pid = -1;
    std::string display;
    Xvfb() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",    "-displayfd", fd.c_str(),     "-nolisten", "tcp",
                              "-screen", "0",          "1280x1024x24", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        char buf[32] = {};
        pollfd p{fds[0], POLLIN, 0};
        if (pid > 0 && ::poll(&p, 1, 5000) > 0 && ::read(fds[0], buf, sizeof buf - 1) > 0) {
            display = ":" + std::to_string(std::atoi(buf));
        }
        ::close(fds[0]);
    }
    ~Xvfb() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    int runs = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0) {
            runs = std::max(1, std::atoi(argv[i] + 7));
        }
    }
    std::unique_ptr<Xvfb> x;
    std::string display;
    if (const char* v = std::getenv("BENCH_XVFB"); v != nullptr && *v != '\0' && *v != '0') {
        x = std::make_unique<Xvfb>();
        display = x->display;
        if (display.empty()) {
            std::printf("bench_app_startup: Xvfb did not start\n");
            return 1;
        }
    }
    std::printf("bench_app_startup: start to a mapped window and resident memory after 1 s idle, "
                "%s, %d starts of each, interleaved\n",
                display.empty() ? "offscreen" : ("Xvfb " + display).c_str(), runs);
    // The first start of each fills the page cache.
    const std::vector<std::string> none, label{"--label"};
    Run(ORVANE_WINDOW_PROGRAM, none, display);
    Run(ORVANE_STARTUP_PEER, none, display);
    std::vector<double> sets[3][2]; // ours, empty window, window with text: ms, MB
    int failed = 0;
    auto run = [&](int who) {
        const Start s = who == 0   ? Run(ORVANE_WINDOW_PROGRAM, none, display)
                        : who == 1 ? Run(ORVANE_STARTUP_PEER, none, display)
                                   : Run(ORVANE_STARTUP_PEER, label, display);
        if (!s.ok) {
            ++failed;
            return;
        }
        sets[who][0].push_back(s.mappedMs);
        sets[who][1].push_back(s.rssMb);
    };
    for (int i = 0; i < runs; ++i) {
        const int order[2][3] = {{0, 1, 2}, {2, 1, 0}};
        for (int who : order[i % 2]) {
            run(who);
        }
    }
    for (const auto& s : sets) {
        if (s[0].empty()) {
            std::printf("  (no report from one of the programs)\n");
            return 1;
        }
    }
    const char* names[3] = {"Orvane window", "empty Qt window", "Qt window + text"};
    for (int k = 0; k < 3; ++k) {
        std::printf("  %-17s to mapped: median %6.1f ms  p99 %6.1f ms   RSS idle: median %6.1f MB  "
                    "max %6.1f MB   (%zu starts)\n",
                    names[k], Median(sets[k][0]), Percentile(sets[k][0], 0.99), Median(sets[k][1]),
                    Percentile(sets[k][1], 1), sets[k][0].size());
    }
    for (int k = 1; k < 3; ++k) {
        std::printf("  ratio ours/%s: start-up median %.2f, p99 %.2f; RSS median %.2f\n",
                    k == 1 ? "empty" : "text ", Median(sets[0][0]) / Median(sets[k][0]),
                    Percentile(sets[0][0], 0.99) / Percentile(sets[k][0], 0.99),
                    Median(sets[0][1]) / Median(sets[k][1]));
    }
    if (failed > 0) {
        std::printf("  (%d starts gave no report)\n", failed);
    }
    return 0;
}
