// Latency of one read of 10 holding registers over Modbus/TCP Security: our TLS client beside
// pymodbus's synchronous TLS client on the same pymodbus TLS slave, and beside our plain TCP
// client on a pymodbus TCP slave. Rounds interleave the three (order turned every round);
// each figure is the time from the write of the request to the whole answer, as the master's
// loop takes it (ours), or the pymodbus call (peer, timed inside its process). CPU per read
// is this thread's CPU time (ours) and the peer process's.
//   bench_transport_tls [ROUNDS]     (run from the source folder, or set ORVANE_PEERS_DIR)
#include "bench_util.h"
#include "core/completeness.h"
#include "core/framing.h"
#include "core/hex.h"
#include "transport/slave_process.h"
#include "transport/tcp_client.h"
#include "transport/tls_client.h"
#include "transport/tls_peers.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

using namespace orvane;
using namespace orvane::test;
using Clock = std::chrono::steady_clock;

namespace {

double ThreadCpuUs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

const std::string& Request() {
    static const std::string r =
        HexStrToBytes(FrameHex(WorkMode::ModbusTcp, ReadRequestBody(1, 3, 0, 10), 1));
    return r;
}

// One read through a client of ours; false when no whole answer came within a second.
template <class Client> bool OurRead(Client& c, double& us, double& cpu) {
    const double cpu0 = ThreadCpuUs();
    const auto t0 = Clock::now();
    c.Write(Request());
    std::string got;
    while (Clock::now() - t0 < std::chrono::seconds(1)) {
        if (c.WaitReadable(1000) && !c.Connected()) {
            return false;
        }
        got += c.TakeInput();
        if (JudgeFrameBytes(WorkMode::ModbusTcp, got).State == FrameCompleteness::Complete) {
            us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            cpu = ThreadCpuUs() - cpu0;
            return got.size() == 29;
        }
    }
    return false;
}

// pymodbus's TLS client in a process of its own, one read per line asked.
class PeerClient {
public:
    explicit PeerClient(int port) {
        const CertFolder& c = TestCerts();
        std::vector<std::string> args{"/usr/bin/python3",
                                      PeersDir() + "/modbus_tls_client.py",
                                      "--port",
                                      std::to_string(port),
                                      "--ca",
                                      c.Pem("ca"),
                                      "--stdin"};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        if (rc != 0 || Line().rfind("connected", 0) != 0) {
            throw std::runtime_error("pymodbus's TLS client did not connect");
        }
    }
    ~PeerClient() {
        ::close(to_);
        ::close(from_);
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool Read(double& us, double& cpu) {
        const std::string ask = "read:holding:0:10\n";
        if (::write(to_, ask.data(), ask.size()) != static_cast<ssize_t>(ask.size())) {
            return false;
        }
        const std::string line = Line();
        const std::size_t u = line.find(" us="), p = line.find(" cpu=");
        if (line.rfind("ok 1000", 0) != 0 || u == std::string::npos || p == std::string::npos) {
            return false;
        }
        us = std::atof(line.c_str() + u + 4);
        cpu = std::atof(line.c_str() + p + 5);
        return true;
    }

private:
    std::string Line() {
        std::string line;
        char ch = 0;
        while (::read(from_, &ch, 1) == 1 && ch != '\n') {
            line.push_back(ch);
        }
        return line;
    }
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

struct Figures {
    std::vector<double> us, cpu;
    int failed = 0;
};

void Print(const char* name, const Figures& f) {
    std::printf("  %-40s median %8.1f us  p99 %8.1f us  CPU median %7.1f us  (%zu reads, %d "
                "failed)\n",
                name, bench::Median(f.us), bench::Percentile(f.us, 0.99), bench::Median(f.cpu),
                f.us.size(), f.failed);
}

} // namespace

int main(int argc, char** argv) {
    // Arguments meant for other benchmarks (scripts/bench.sh passes them to all) are ignored.
    const int asked = argc > 1 ? std::atoi(argv[1]) : 0;
    const int rounds = asked > 0 ? asked : 1000;
    PeerProcess tlsSlave(TlsSlaveArgs(), "READY");
    SlaveProcess tcpSlave("tcp", "socket");

    TlsClient tls;
    tls.SetPort(static_cast<std::uint16_t>(tlsSlave.Port()));
    tls.SetConnectTimeout(5000);
    TlsSettings s;
    s.caFile = TestCerts().Pem("ca");
    tls.SetTls(s);
    tls.Connect();
    TcpClient tcp;
    tcp.SetPort(static_cast<std::uint16_t>(tcpSlave.Port()));
    tcp.SetConnectTimeout(5000);
    tcp.Connect();
    PeerClient peer(tlsSlave.Port());

    Figures ours, theirs, plain;
    auto one = [&](int which) {
        double us = 0, cpu = 0;
        bool ok = false;
        Figures& f = which == 0 ? ours : which == 1 ? theirs : plain;
        if (which == 0) {
            ok = OurRead(tls, us, cpu);
        } else if (which == 1) {
            ok = peer.Read(us, cpu);
        } else {
            ok = OurRead(tcp, us, cpu);
        }
        if (ok) {
            f.us.push_back(us);
            f.cpu.push_back(cpu);
        } else {
            ++f.failed;
        }
    };
    for (int i = 0; i < 50; ++i) { // warm-up, not counted
        double us, cpu;
        OurRead(tls, us, cpu);
        peer.Read(us, cpu);
        OurRead(tcp, us, cpu);
    }
    static const int orders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1},
                                     {2, 1, 0}, {1, 0, 2}, {0, 2, 1}};
    for (int r = 0; r < rounds; ++r) {
        for (int which : orders[r % 6]) {
            one(which);
        }
    }
    std::printf("read of 10 holding registers, pymodbus slaves on loopback (%s, %s)\n",
                tls.Negotiated().version.c_str(), tls.Negotiated().cipher.c_str());
    Print("ours, TLS (TlsClient)", ours);
    Print("pymodbus ModbusTlsClient, same TLS slave", theirs);
    Print("ours, plain TCP (TcpClient)", plain);
    if (!ours.us.empty() && !theirs.us.empty() && !plain.us.empty()) {
        std::printf("  ratio ours TLS / pymodbus TLS: median %.2f  p99 %.2f\n",
                    bench::Median(ours.us) / bench::Median(theirs.us),
                    bench::Percentile(ours.us, 0.99) / bench::Percentile(theirs.us, 0.99));
        std::printf("  ratio ours TLS / ours TCP:     median %.2f  p99 %.2f\n",
                    bench::Median(ours.us) / bench::Median(plain.us),
                    bench::Percentile(ours.us, 0.99) / bench::Percentile(plain.us, 0.99));
    }
    // Out before the slaves log the closing links on their stderr.
    std::fflush(stdout);
    return 0;
}
