// orvane-cli reading coils as a whole process, as a script calls it, next to a libmodbus
// client program that does the same (bench/cli/libmodbus_read_bits: connect, one 01H
// request, one line per coil, exit), against a libmodbus TCP slave on loopback, interleaved
// (ours, peer, peer, ours, ...). Each run is timed from the spawn to the exit, its output
// read from a pipe to the end; the CPU time of the child (user + system) is taken from
// wait4.
//
// orvane-cli asks for at most 1920 coils in one request, as the window's read does (the
// grid's 240 rows of 8); libmodbus reads up to 2000. Both are timed at 1920, and the peer
// alone at 2000 for reference.
//
// 1. One read per process: what a script pays per call, start-up included; beside it a Qt
//    Core program that only starts and exits (bench/cli/qtcore_bare), the part of the
//    start-up that comes with Qt Core, on which orvane-cli's master runs.
// 2. 50 reads in one process (orvane-cli --repeat 50 --interval 0; the peer the same on its
//    one connection), and from the two the cost of one read beyond the start-up:
//    (median of the 50-read run - median of the one-read run) / 49.
//
// Prints median and p99 of wall and CPU time in milliseconds, and the ratios ours / peer.
// Arguments: --rounds=N runs of each (default 300; the 50-read runs N / 5); --cli=PATH times
// another orvane-cli build; --also=PATH times another build beside ours in part 2 as well.
#include "bench_slave.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace orvane::bench;
using Clock = std::chrono::steady_clock;

namespace {

struct Run {
    double wallMs = -1;
    double cpuMs = -1;
    int lines = 0;
    bool ok = false;
};

// Runs `argv` with its output into a pipe read to the end; stderr goes to /dev/null.
Run Spawn(const std::vector<std::string>& argv) {
    Run r;
    int out[2];
    if (::pipe(out) != 0) {
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, out[1]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const auto t0 = Clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return r;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            r.lines += buf[i] == '\n' ? 1 : 0;
        }
    }
    ::close(out[0]);
    int status = 0;
    rusage use{};
    ::wait4(pid, &status, 0, &use);
    r.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    r.cpuMs = (static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 +
               static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

void Line(const char* who, const std::vector<double>& v, const char* unit) {
    std::printf("  %-30s n=%4zu  median %7.2f %s  p99 %7.2f %s\n", who, v.size(), Median(v), unit,
                Percentile(v, 0.99), unit);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 300;
    std::string cli = ORVANE_CLI_PROGRAM;
    std::string also;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--rounds=", 0) == 0) {
            rounds = std::max(5, std::atoi(argv[i] + 9));
        } else if (a.rfind("--cli=", 0) == 0) {
            cli = a.substr(6);
        } else if (a.rfind("--also=", 0) == 0) {
            also = a.substr(7);
        }
    }
    ForkedTcpSlave slave;
    const std::string port = std::to_string(slave.Port());
    const std::vector<std::string> ours = {cli, "--port", port, "read", "coils", "0", "1920"};
    const std::vector<std::string> peer = {ORVANE_CLI_PEER, port, "0", "1920"};
    const std::vector<std::string> peer2000 = {ORVANE_CLI_PEER, port, "0", "2000"};

    struct Series {
        std::vector<double> wall, cpu;
    };
    int failures = 0;
    auto once = [&](const std::vector<std::string>& what, int wantLines, Series& s) {
        const Run r = Spawn(what);
        if (!r.ok || r.lines != wantLines) {
            ++failures;
            return;
        }
        s.wall.push_back(r.wallMs);
        s.cpu.push_back(r.cpuMs);
    };
    auto interleave = [&](int n, const std::vector<std::string>& a, int aLines, Series& as,
                          const std::vector<std::string>& b, int bLines, Series& bs) {
        for (int i = 0; i < n; ++i) {
            if (i % 2 == 0) {
                once(a, aLines, as);
                once(b, bLines, bs);
            } else {
                once(b, bLines, bs);
                once(a, aLines, as);
            }
        }
    };
    auto ratioLine = [](const std::vector<double>& a, const std::vector<double>& b) {
        std::printf("  ratio ours/peer: median %.2f, p99 %.2f\n",
                    Median(a) / std::max(Median(b), 1e-9),
                    Percentile(a, 0.99) / std::max(Percentile(b, 0.99), 1e-9));
    };

    // 1. One read per process (ours prints a header line, then one line per coil).
    Series ours1, peer1, peer2000Runs;
    interleave(rounds, ours, 1921, ours1, peer, 1920, peer1);
    Series bare;
    for (int i = 0; i < rounds / 5; ++i) {
        once(peer2000, 2000, peer2000Runs);
        once({ORVANE_QTCORE_BARE}, 0, bare);
    }
    std::printf("1. orvane-cli read coils 0 1920, one read per process, beside a libmodbus client "
                "program; Modbus TCP, loopback\n");
    std::printf(" wall time, spawn to exit\n");
    Line("orvane-cli, 1920 coils", ours1.wall, "ms");
    Line("libmodbus client, 1920 coils", peer1.wall, "ms");
    ratioLine(ours1.wall, peer1.wall);
    Line("libmodbus client, 2000 coils", peer2000Runs.wall, "ms");
    Line("Qt Core program, start + exit", bare.wall, "ms");
    std::printf(" CPU time of the process (user + system)\n");
    Line("orvane-cli, 1920 coils", ours1.cpu, "ms");
    Line("libmodbus client, 1920 coils", peer1.cpu, "ms");
    ratioLine(ours1.cpu, peer1.cpu);
    Line("libmodbus client, 2000 coils", peer2000Runs.cpu, "ms");
    Line("Qt Core program, start + exit", bare.cpu, "ms");

    // 2. 50 reads per process.
    constexpr int kReads = 50;
    std::vector<std::string> oursN = ours;
    for (const char* a : {"--repeat", "50", "--interval", "0"}) {
        oursN.push_back(a);
    }
    std::vector<std::string> peerN = peer;
    peerN.push_back(std::to_string(kReads));
    Series oursMany, peerMany;
    // Ours: the header once, then a line per coil of each read; the peer: a blank line
    // between reads.
    constexpr int kOursManyLines = 1 + kReads * 1920;
    interleave(std::max(5, rounds / 5), oursN, kOursManyLines, oursMany, peerN,
               kReads * 1920 + kReads - 1, peerMany);
    std::printf("2. %d reads of 1920 coils in one process\n", kReads);
    std::printf(" wall time, spawn to exit\n");
    Line("orvane-cli --repeat 50", oursMany.wall, "ms");
    Line("libmodbus client, 50 reads", peerMany.wall, "ms");
    ratioLine(oursMany.wall, peerMany.wall);
    std::printf(" CPU time of the process\n");
    Line("orvane-cli --repeat 50", oursMany.cpu, "ms");
    Line("libmodbus client, 50 reads", peerMany.cpu, "ms");
    ratioLine(oursMany.cpu, peerMany.cpu);
    auto perRead = [&](const std::vector<double>& many, const std::vector<double>& one) {
        return (Median(many) - Median(one)) * 1000.0 / (kReads - 1);
    };
    const double ow = perRead(oursMany.wall, ours1.wall), pw = perRead(peerMany.wall, peer1.wall);
    const double oc = perRead(oursMany.cpu, ours1.cpu), pc = perRead(peerMany.cpu, peer1.cpu);
    std::printf(" one read beyond the start-up (from the medians)\n");
    std::printf("  wall: orvane-cli %7.1f us  libmodbus client %7.1f us  ratio %.2f\n", ow, pw,
                ow / std::max(pw, 1e-9));
    std::printf("  CPU:  orvane-cli %7.1f us  libmodbus client %7.1f us  ratio %.2f\n", oc, pc,
                oc / std::max(pc, 1e-9));
    if (!also.empty()) {
        std::vector<std::string> alsoN = oursN;
        alsoN[0] = also;
        Series a, b;
        interleave(std::max(5, rounds / 5), oursN, kOursManyLines, a, alsoN, kOursManyLines, b);
        std::printf(" this orvane-cli beside %s\n", also.c_str());
        Line("orvane-cli --repeat 50", a.wall, "ms");
        Line("the other one", b.wall, "ms");
        ratioLine(a.wall, b.wall);
        Line("orvane-cli --repeat 50, CPU", a.cpu, "ms");
        Line("the other one, CPU", b.cpu, "ms");
        ratioLine(a.cpu, b.cpu);
    }
    std::printf("(%d runs failed)\n", failures);
    return 0;
}
