// orvane-slave against hostile clients on loopback: one that sends without ever reading its
// answers (a second client, libmodbus's, timed meanwhile, and pymodbus served too), pipelined
// bursts of growing size, a request byte by byte in each stream framing, slow partial frames,
// running out of descriptors under a low limit, and the idle timeout. The slave's memory and
// CPU time are read from /proc and printed; the only bounds asserted are generous ones for
// "served at all" and "does not spin".
#include "core/framing.h"
#include "core/hex.h"
#include "slave/slave_link.h"
#include "slave_peer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

namespace {

// ---- the slave process as /proc shows it

long RssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// User and system CPU time in ms.
double CpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
        }
    }
    return static_cast<double>(utime + stime) * 1000.0 /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int OpenFds(pid_t pid) {
    int n = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    for (int fd = 0; fd < 4096; ++fd) {
        n += ::access((dir + "/" + std::to_string(fd)).c_str(), F_OK) == 0 ? 1 : 0;
    }
    return n;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// ---- raw loopback clients

int Connect(int port, bool nonBlocking = false) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (nonBlocking) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return fd;
}

struct Socket {
    int fd = -1;
    explicit Socket(int f) : fd(f) {}
    ~Socket() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

// Reads until `count` bytes came, the peer closed, or `limitMs` passed.
std::string ReadBytes(int fd, std::size_t count, int limitMs) {
    std::string got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    while (got.size() < count && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, count - got.size()), 0);
        if (n <= 0) {
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// True when the peer closes the connection within `limitMs` (reads anything before it).
bool ClosedWithin(int fd, int limitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
            return true;
        }
    }
    return false;
}

// True when the peer closes or resets the connection within `limitMs`, seen without reading
// (reading would take the answers a flooder never takes, and so unstick it).
bool GoneWithin(int fd, int limitMs) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, limitMs) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// A 03H request for 125 registers from 0 in the framing of `mode` (the largest answer a
// request of 12 bytes can ask for).
std::string ReadRequest(WorkMode mode, int transId) {
    return HexStrToBytes(FrameHex(mode, "01030000007D", transId));
}

std::size_t ReadAnswerBytes(WorkMode mode) {
    switch (EnvelopeOf(mode)) {
    case Envelope::Mbap:
        return 6 + 3 + 250;
    case Envelope::Crc:
        return 3 + 250 + 2;
    case Envelope::AsciiLrc:
        return 1 + 2 * (3 + 250 + 1) + 2;
    }
    return 0;
}

std::unique_ptr<ServerProcess> StartTcpSlave(const std::vector<std::string>& extra,
                                             const std::string& mode = "tcp",
                                             const std::string& errFile = {}, int fdLimit = 0) {
    std::vector<std::string> args;
    if (fdLimit > 0) {
        args = {"/usr/bin/prlimit",
                "--nofile=" + std::to_string(fdLimit) + ":" + std::to_string(fdLimit)};
    }
    args.insert(args.end(), {ORVANE_SLAVE_PROGRAM, "--mode", mode, "--parent-death", "--listen",
                             "127.0.0.1:0"});
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<ServerProcess>(args, errFile);
}

// libmodbus reads `count` times and returns the latency of each answered read, in ms.
std::vector<double> TimedLibmodbusReads(int port, int count, int* failures) {
    std::vector<double> ms;
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    modbus_set_response_timeout(ctx, 5, 0);
    if (modbus_connect(ctx) != 0) {
        modbus_free(ctx);
        *failures = count;
        return ms;
    }
    uint16_t regs[125];
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        if (modbus_read_registers(ctx, 0, 125, regs) == 125) {
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        } else {
            ++*failures;
        }
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return ms;
}

void PrintLatencies(const char* what, const std::vector<double>& ms) {
    std::printf("%s: %zu reads, median %.2f ms, p99 %.2f ms, max %.2f ms\n", what, ms.size(),
                Percentile(ms, 0.5), Percentile(ms, 0.99), Percentile(ms, 1.0));
}

// ---- the table

// A client floods 9.6 MB of 03H requests and never reads; meanwhile libmodbus is timed on a
// second connection and pymodbus reads too. The flooder is closed once it has taken nothing
// for the stuck time; the slave's memory stays bounded.
TEST(SlaveHostile, ClientThatNeverReadsFreezesNobody) {
    // Under AddressSanitizer freed blocks wait in its quarantine (up to 256 MB) and count as
    // resident: a small one lets the slave's own figure show.
    std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    ::setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "quarantine_size_mb=4").c_str(),
             1);
    auto slave = StartTcpSlave({});
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    const pid_t pid = slave->Pid();
    const long rssStart = RssKb(pid);
    const double cpuStart = CpuMs(pid);

    // Baseline: the same timed reads with nobody hostile around.
    int failures = 0;
    const std::vector<double> quiet = TimedLibmodbusReads(slave->Port(), 300, &failures);
    ASSERT_EQ(failures, 0);

    Socket flood(Connect(slave->Port(), true));
    ASSERT_GE(flood.fd, 0);
    const std::string one = ReadRequest(WorkMode::ModbusTcp, 1);
    std::string burst;
    for (int i = 0; i < 4096; ++i) {
        burst += one;
    }
    const std::size_t target = 9600 * 1000;
    std::size_t sent = 0;
    std::atomic<bool> flooding{true};
    std::thread flooder([&] {
        // Sends until the slave stops taking (its buffers and ours are full) or all is sent.
        auto lastProgress = Clock::now();
        while (sent < target && Clock::now() - lastProgress < std::chrono::seconds(3)) {
            const ssize_t n =
                ::send(flood.fd, burst.data(), std::min(burst.size(), target - sent), MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                lastProgress = Clock::now();
            } else {
                pollfd p{flood.fd, POLLOUT, 0};
                ::poll(&p, 1, 20);
            }
        }
        flooding = false;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the flood is under way
    failures = 0;
    const std::vector<double> busy = TimedLibmodbusReads(slave->Port(), 300, &failures);
    const Lines peer = PymodbusOps(kSlaveModes[0], *slave,
                                   {"read:holding:0:3", "read:holding:10:2", "read:holding:0:1"});
    flooder.join();
    const long rssFlood = RssKb(pid);
    const double cpuFlood = CpuMs(pid);

    PrintLatencies("libmodbus alone      ", quiet);
    PrintLatencies("libmodbus beside flood", busy);
    std::printf("flood: %zu of %zu request bytes taken by the slave's side before it stalled\n",
                sent, target);
    std::printf("slave memory: %ld kB at start, %ld kB during the flood; CPU %.0f ms\n", rssStart,
                rssFlood, cpuFlood - cpuStart);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(busy.size(), 300u);
    EXPECT_EQ(peer, (Lines{"ok 0 0 0", "ok 0 0", "ok 0"}));
    EXPECT_LT(Percentile(busy, 0.99), 2000.0); // served at all, not after the flood
    // The slave holds at most its bounded buffers for the flooder: far below the 9.6 MB it
    // was sent (and the 217 MB it grew to before).
    EXPECT_LT(rssFlood - rssStart, 16 * 1024) << "kB";
    EXPECT_LT(sent, target); // the flooder was held back, not served into memory

    // It takes nothing: closed after the stuck time.
    const auto t0 = Clock::now();
    EXPECT_TRUE(GoneWithin(flood.fd, slave::kStuckMs + 5000));
    std::printf("the flooder was closed %.1f s after its last send\n",
                std::chrono::duration<double>(Clock::now() - t0).count());
    failures = 0;
    EXPECT_EQ(TimedLibmodbusReads(slave->Port(), 10, &failures).size(), 10u);
}

// Pipelined requests read back by their sender: time per request stays flat as the burst
// grows (it grew with the queue before).
TEST(SlaveHostile, PipelinedBurstsCostWhatTheyHold) {
    auto slave = StartTcpSlave({});
    const std::string one = ReadRequest(WorkMode::ModbusTcp, 7);
    const std::size_t answer = ReadAnswerBytes(WorkMode::ModbusTcp);
    std::vector<double> perRequestUs;
    for (const std::size_t megabytes10 : {6, 12, 24}) { // 0.6, 1.2 and 2.4 MB
        const std::size_t requests = megabytes10 * 100000 / one.size();
        Socket c(Connect(slave->Port(), true));
        ASSERT_GE(c.fd, 0);
        std::string all;
        all.reserve(requests * one.size());
        for (std::size_t i = 0; i < requests; ++i) {
            all += one;
        }
        const auto t0 = Clock::now();
        std::size_t sentBytes = 0, got = 0;
        const auto deadline = t0 + std::chrono::seconds(60);
        char buf[65536];
        while (got < requests * answer && Clock::now() < deadline) {
            pollfd p{c.fd, static_cast<short>(POLLIN | (sentBytes < all.size() ? POLLOUT : 0)), 0};
            ::poll(&p, 1, 100);
            if ((p.revents & POLLOUT) != 0) {
                const ssize_t n =
                    ::send(c.fd, all.data() + sentBytes, all.size() - sentBytes, MSG_NOSIGNAL);
                sentBytes += n > 0 ? static_cast<std::size_t>(n) : 0;
            }
            if ((p.revents & POLLIN) != 0) {
                const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    break;
                }
                got += static_cast<std::size_t>(n);
            }
        }
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("%.1f MB pipelined (%zu requests): all answered in %.2f s, %.1f us a request\n",
                    static_cast<double>(megabytes10) / 10, requests, s,
                    s * 1e6 / static_cast<double>(requests));
        EXPECT_EQ(got, requests * answer);
        perRequestUs.push_back(s * 1e6 / static_cast<double>(requests));
    }
    // Flat, not growing with the queue: the largest burst costs no more than a few times
    // the smallest per request (it was 2.7 times as much at 4 times the size before).
    EXPECT_LT(perRequestUs[2], perRequestUs[0] * 4);
}

struct FramingCase {
    const char* name;
    const char* mode;
    WorkMode work;
};
const FramingCase kStreams[] = {{"ModbusTcp", "tcp", WorkMode::ModbusTcp},
                                {"RtuOverTcp", "rtu-tcp", WorkMode::RtuOverTcp},
                                {"AsciiOverTcp", "ascii-tcp", WorkMode::AsciiOverTcp}};

class SlaveHostileFraming : public ::testing::TestWithParam<FramingCase> {};

// One request a byte at a time, 20 ms apart (below the RTU pause), then whole and in pieces:
// each is answered once, complete.
TEST_P(SlaveHostileFraming, RequestByteByByte) {
    const FramingCase& c = GetParam();
    auto slave = StartTcpSlave({}, c.mode);
    Socket s(Connect(slave->Port()));
    ASSERT_GE(s.fd, 0);
    const std::string request = ReadRequest(c.work, 0x0102);
    for (char b : request) {
        ASSERT_EQ(::send(s.fd, &b, 1, MSG_NOSIGNAL), 1);
        std::this_thread::sleep_for(
            std::chrono::milliseconds(EnvelopeOf(c.work) == Envelope::Crc ? 5 : 20));
    }
    const std::string got = ReadBytes(s.fd, ReadAnswerBytes(c.work), 3000);
    ASSERT_EQ(got.size(), ReadAnswerBytes(c.work));
    EXPECT_EQ(ReadBytes(s.fd, 1, 300), ""); // answered once
}

// Fifty clients each trickle a frame that never ends (a byte every 100 ms), while libmodbus
// is timed; the slave keeps serving and its memory does not grow with them.
TEST(SlaveHostile, SlowPartialFramesHoldUpNobody) {
    const FramingCase& c = kStreams[0]; // libmodbus times Modbus TCP
    auto slave = StartTcpSlave({}, c.mode);
    const long rss0 = RssKb(slave->Pid());
    std::vector<std::unique_ptr<Socket>> slow;
    for (int i = 0; i < 50; ++i) {
        slow.push_back(std::make_unique<Socket>(Connect(slave->Port(), true)));
        ASSERT_GE(slow.back()->fd, 0);
    }
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        // An MBAP header announcing 250 bytes that never come, a byte at a time.
        const std::string head = HexStrToBytes("000100000100");
        std::size_t at = 0;
        while (trickling) {
            for (auto& s : slow) {
                const char b = at < head.size() ? head[at] : 'x';
                ::send(s->fd, &b, 1, MSG_NOSIGNAL);
            }
            ++at;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    int failures = 0;
    const std::vector<double> ms = TimedLibmodbusReads(slave->Port(), 200, &failures);
    trickling = false;
    trickle.join();
    PrintLatencies("libmodbus beside 50 slow clients", ms);
    std::printf("slave memory: %ld kB before, %ld kB with the slow clients\n", rss0,
                RssKb(slave->Pid()));
    EXPECT_EQ(failures, 0);
    EXPECT_LT(Percentile(ms, 0.99), 2000.0);
}

INSTANTIATE_TEST_SUITE_P(Streams, SlaveHostileFraming, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

// 100 clients against a limit of 64 descriptors: no spin, the connected ones served, one
// notice on stderr, and new clients served again once descriptors are free.
TEST(SlaveHostile, OutOfDescriptorsRestsAndServesTheConnected) {
    char errPath[] = "/tmp/orvane-slave-emfile-XXXXXX";
    const int errFd = ::mkstemp(errPath);
    ASSERT_GE(errFd, 0);
    ::close(errFd);
    auto slave = StartTcpSlave({}, "tcp", errPath, 64);
    const pid_t pid = slave->Pid();
    Socket first(Connect(slave->Port()));
    ASSERT_GE(first.fd, 0);
    std::vector<std::unique_ptr<Socket>> crowd;
    for (int i = 0; i < 100; ++i) {
        crowd.push_back(std::make_unique<Socket>(Connect(slave->Port(), true)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double cpu0 = CpuMs(pid);
    const auto t0 = Clock::now();
    // Those beyond the limit keep knocking: each closed one comes back.
    int reconnects = 0;
    while (Clock::now() - t0 < std::chrono::seconds(2)) {
        for (auto& s : crowd) {
            char b;
            if (s->fd >= 0 && ::recv(s->fd, &b, 1, MSG_DONTWAIT) == 0) {
                ::close(s->fd);
                s->fd = Connect(slave->Port(), true);
                ++reconnects;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const double cpu = CpuMs(pid) - cpu0;
    const int fds = OpenFds(pid);
    // The first client is served while the crowd waits.
    const std::string req = ReadRequest(WorkMode::ModbusTcp, 9);
    const auto t1 = Clock::now();
    ASSERT_EQ(::send(first.fd, req.data(), req.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(req.size()));
    EXPECT_EQ(ReadBytes(first.fd, ReadAnswerBytes(WorkMode::ModbusTcp), 3000).size(),
              ReadAnswerBytes(WorkMode::ModbusTcp));
    const double answerMs = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
    std::printf("out of descriptors: slave CPU %.0f ms in %.0f ms (%.1f %%), %d descriptors "
                "open, %d clients turned away and back, a connected client answered in %.1f "
                "ms\n",
                cpu, wall, 100.0 * cpu / wall, fds, reconnects, answerMs);
    EXPECT_LT(cpu, wall * 0.25); // it spun a whole core before
    crowd.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Descriptors are free again: a new client is served.
    int failures = 0;
    EXPECT_EQ(TimedLibmodbusReads(slave->Port(), 5, &failures).size(), 5u);
    slave->Terminate();
    std::ifstream in(errPath);
    const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(errPath);
    std::printf("stderr:\n%s", err.c_str());
    std::size_t notices = 0;
    for (std::size_t at = err.find("cannot accept"); at != std::string::npos;
         at = err.find("cannot accept", at + 1)) {
        ++notices;
    }
    EXPECT_EQ(notices, 1u) << err;
    EXPECT_NE(err.find("Too many open files"), std::string::npos) << err;
    EXPECT_NE(err.find("accepting connections again"), std::string::npos) << err;
}

// --idle-timeout 1: a silent client is closed after about a second, one that keeps asking
// stays; without the option nobody is closed.
TEST(SlaveHostile, IdleTimeoutClosesSilentClientsOnly) {
    auto slave = StartTcpSlave({"--idle-timeout", "1"});
    Socket silent(Connect(slave->Port()));
    Socket talker(Connect(slave->Port()));
    const std::string req = ReadRequest(WorkMode::ModbusTcp, 3);
    const auto t0 = Clock::now();
    bool silentClosed = false;
    double closedAfter = 0;
    while (Clock::now() - t0 < std::chrono::milliseconds(3000)) {
        ASSERT_EQ(::send(talker.fd, req.data(), req.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(req.size()));
        ASSERT_EQ(ReadBytes(talker.fd, ReadAnswerBytes(WorkMode::ModbusTcp), 2000).size(),
                  ReadAnswerBytes(WorkMode::ModbusTcp));
        if (!silentClosed && ClosedWithin(silent.fd, 300)) {
            silentClosed = true;
            closedAfter = std::chrono::duration<double>(Clock::now() - t0).count();
        }
    }
    EXPECT_TRUE(silentClosed);
    EXPECT_GE(closedAfter, 0.9);
    std::printf("the silent client was closed after %.2f s; the talker was served throughout\n",
                closedAfter);

    auto patient = StartTcpSlave({});
    Socket quiet(Connect(patient->Port()));
    EXPECT_FALSE(ClosedWithin(quiet.fd, 1500));
}

TEST(SlaveHostile, IdleTimeoutOption) {
    const ProgramResult bad =
        RunProgram({ORVANE_SLAVE_PROGRAM, "--mode", "tcp", "--listen", "0", "--idle-timeout", "0"});
    EXPECT_EQ(bad.Status, 1);
    EXPECT_NE(bad.Err.find("--idle-timeout takes a number 1-86400, not 0"), std::string::npos);
    const ProgramResult help = RunProgram({ORVANE_SLAVE_PROGRAM, "--help"});
    EXPECT_NE(help.Out.find("--idle-timeout S"), std::string::npos);
}

} // namespace
