// orvane-slave over Modbus/TCP Security (--tls), read by independent TLS clients (pymodbus's
// TLS client, `openssl s_client`) and by our own TlsClient: mutual authentication with the
// demo certificates of scripts/demo/make-certs.sh, the role check (exception 01H), session
// resumption, the --verbose lines, hostile clients (a handshake that never ends, a client that
// never reads) beside a served one, and certificate files that cannot be used.
#include "core/framing.h"
#include "core/hex.h"
#include "program_process.h"
#include "slave/slave_link.h"
#include "slave/slave_options.h"
#include "transport/tls_client.h"
#include "transport/tls_peers.h"

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#ifndef ORVANE_SLAVE_PROGRAM
#error "ORVANE_SLAVE_PROGRAM names the orvane-slave executable"
#endif
#ifndef ORVANE_DEMO_DIR
#error "ORVANE_DEMO_DIR names scripts/demo"
#endif

using namespace orvane;
using namespace orvane::test;
using Clock = std::chrono::steady_clock;

namespace {

// A file that goes when the test ends.
class TempFile {
public:
    explicit TempFile(const std::string& name)
        : path_(TestCerts().Dir() + "/" + name + "-" + std::to_string(::getpid())) {}
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return path_; }
    std::string Text() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string path_;
};

// orvane-slave serving the demo server certificate over TLS on a free loopback port.
std::unique_ptr<ServerProcess> StartTlsSlave(const std::vector<std::string>& extra,
                                             const std::string& errFile = {}) {
    const CertFolder& c = TestCerts();
    std::vector<std::string> args{
        ORVANE_SLAVE_PROGRAM, "--mode",      "tcp",          "--parent-death",
        "--listen",           "127.0.0.1:0", "--tls",        "--cert",
        c.Pem("server"),      "--key",       c.Key("server")};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<ServerProcess>(args, errFile);
}

std::vector<std::string> WithCa(std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--ca", TestCerts().Pem("ca")});
    return extra;
}

// pymodbus's TLS client (verifying the slave against the demo CA) with the client certificate
// `cert` (none when empty): its output, "connected" or "connect failed: ..." first.
std::string PymodbusTls(int port, const std::string& cert, const std::string& tls,
                        const std::vector<std::string>& ops) {
    const CertFolder& c = TestCerts();
    std::vector<std::string> args{"/usr/bin/python3",
                                  PeersDir() + "/modbus_tls_client.py",
                                  "--port",
                                  std::to_string(port),
                                  "--ca",
                                  c.Pem("ca"),
                                  "--tls",
                                  tls,
                                  "--timeout",
                                  "3"};
    if (!cert.empty()) {
        args.insert(args.end(), {"--cert", c.Pem(cert), "--key", c.Key(cert)});
    }
    args.insert(args.end(), ops.begin(), ops.end());
    const ProgramResult r = RunProgram(args, 30000);
    return r.Status == 0 ? r.Out : r.Out + "client failed: " + r.Err;
}

// Our TLS client with the demo CA and the client certificate `cert` (none when empty).
void SetUpClient(TlsClient& client, int port, const std::string& cert,
                 TlsVersion version = TlsVersion::V1_3) {
    const CertFolder& c = TestCerts();
    client.SetPort(static_cast<std::uint16_t>(port));
    client.SetConnectTimeout(5000);
    TlsSettings s;
    s.caFile = c.Pem("ca");
    if (!cert.empty()) {
        s.certFile = c.Pem(cert);
        s.keyFile = c.Key(cert);
    }
    s.minVersion = s.maxVersion = version;
    client.SetTls(s);
}

// A 03H request of our TLS client for `count` registers from `start`; the answer's bytes.
std::string ReadHolding(TlsClient& client, int start, int count, int transId) {
    client.Write(
        HexStrToBytes(FrameHex(WorkMode::ModbusTcp, ReadRequestBody(1, 3, start, count), transId)));
    std::string got;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        got += client.ReadAvailable(50);
        if (got.size() >= 9 && got.size() >= 6u + static_cast<unsigned char>(got[5])) {
            break;
        }
    }
    return BytesToHexSep(got, " ");
}

int ConnectRaw(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Socket {
    int fd;
    explicit Socket(int f) : fd(f) {}
    ~Socket() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

// True when the peer closes the connection within `limitMs` (what comes before is read).
bool ClosedWithin(int fd, int limitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
            return true;
        }
    }
    return false;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

class SlaveTlsVersions : public ::testing::TestWithParam<const char*> {};

} // namespace

TEST_P(SlaveTlsVersions, PymodbusReadsAndWritesWithAClientCertificate) {
    auto slave = StartTlsSlave(WithCa({"--holding", "0=11,12,13", "--coils", "0=1,0,1"}));
    // Only the addresses named exist: 3 and beyond answer exception 02H, over TLS as ever.
    EXPECT_EQ(PymodbusTls(slave->Port(), "client", GetParam(),
                          {"read:holding:0:3", "wr:1:1234", "wrs:0:7,8", "read:holding:0:4",
                           "wc:1:1", "read:coils:0:3", "read:holding:100:1"}),
              "connected\nok 11 12 13\nok\nok\nexception 2\nok\nok 1 1 1\nexception 2\n");
    EXPECT_EQ(PymodbusTls(slave->Port(), "client", GetParam(), {"read:holding:0:3"}),
              "connected\nok 7 8 13\n");
}

TEST_P(SlaveTlsVersions, ClientsWithoutAnAcceptedCertificateAreRefusedWithCa) {
    auto slave = StartTlsSlave(WithCa());
    for (const char* cert : {"", "unknown-client"}) {
        SCOPED_TRACE(*cert != 0 ? cert : "no certificate");
        const std::string out = PymodbusTls(slave->Port(), cert, GetParam(), {"read:holding:0:1"});
        EXPECT_EQ(out.rfind("connect failed", 0), 0u) << out;
    }
    // The refusals cost the slave nothing: the next client is served.
    EXPECT_EQ(PymodbusTls(slave->Port(), "client", GetParam(), {"read:holding:0:1"}),
              "connected\nok 0\n");
    // Without --ca no certificate is asked for, and one from an unknown CA is not looked at.
    auto open = StartTlsSlave({});
    for (const char* cert : {"", "unknown-client"}) {
        EXPECT_EQ(PymodbusTls(open->Port(), cert, GetParam(), {"read:holding:0:1"}),
                  "connected\nok 0\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Pymodbus, SlaveTlsVersions, ::testing::Values("1.2", "1.3"),
                         [](const auto& info) {
                             return std::string(info.param) == "1.2" ? "Tls12" : "Tls13";
                         });

TEST(SlaveTls, ClientsWithoutARequiredRoleGetException01AndChangeNothing) {
    const std::vector<std::string> ops{"read:holding:0:1", "wr:0:77", "wc:0:1", "read:coils:0:1",
                                       "exstatus"};
    const std::string refused = "connected\nexception 1\nexception 1\nexception 1\n"
                                "exception 1\nexception 1\n";
    struct Case {
        const char* roles;
        const char* cert;
        bool served;
    } cases[] = {
        {"Operator", "client", true},
        {"Engineer,Operator", "client", true},
        {"Engineer", "client", false},
        {"operator", "client", false}, // roles are compared as written
        {"Operator", "client-norole", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.roles) + " / " + k.cert);
        auto slave = StartTlsSlave(
            WithCa({"--require-role", k.roles, "--holding", "0=5", "--coils", "0=0"}));
        const std::string out = PymodbusTls(slave->Port(), k.cert, "1.3", ops);
        EXPECT_EQ(out, k.served ? "connected\nok 5\nok\nok\nok 1\nexception 1\n" : refused);
    }
    // What a refused client asked for was not carried out: a client with the role reads the
    // values as they were.
    auto slave =
        StartTlsSlave(WithCa({"--require-role", "Operator", "--holding", "0=5", "--coils", "0=0"}));
    EXPECT_EQ(PymodbusTls(slave->Port(), "client-norole", "1.2", ops), refused);
    EXPECT_EQ(PymodbusTls(slave->Port(), "client", "1.2", {"read:holding:0:1", "read:coils:0:1"}),
              "connected\nok 5\nok 0\n");
}

TEST(SlaveTls, OurTlsClientReadsAndResumesItsSessionWithTheRoleKept) {
    for (TlsVersion v : {TlsVersion::V1_2, TlsVersion::V1_3}) {
        SCOPED_TRACE(v == TlsVersion::V1_2 ? "TLS 1.2" : "TLS 1.3");
        TempFile err("resume.err");
        auto slave = StartTlsSlave(
            WithCa({"--require-role", "Operator", "--holding", "3=1004", "--verbose"}), err.Path());
        TlsClient client;
        SetUpClient(client, slave->Port(), "client", v);
        for (int round = 0; round < 2; ++round) {
            client.Connect();
            EXPECT_EQ(client.Negotiated().resumed, round == 1);
            EXPECT_EQ(client.Negotiated().peerSubject, "CN=localhost,O=Orvane demo");
            EXPECT_EQ(ReadHolding(client, 3, 1, 7 + round),
                      "00 0" + std::to_string(7 + round) + " 00 00 00 05 01 03 02 03 EC");
            client.Disconnect();
        }
        const std::string log = err.Text();
        EXPECT_EQ(Count(log, "role \"Operator\""), 2u) << log;
        EXPECT_EQ(Count(log, "session resumed)"), 1u) << log;
        EXPECT_EQ(Count(log, "exception"), 0u) << log;
    }
}

TEST(SlaveTls, OurTlsClientIsRefusedWithoutACertificateAndForAnUnknownServer) {
    auto slave = StartTlsSlave(WithCa());
    TlsClient client;
    SetUpClient(client, slave->Port(), "");
    try {
        client.Connect();
        ADD_FAILURE() << "connected without a client certificate";
    } catch (const ETlsError& e) {
        EXPECT_EQ(e.Reason(), TlsFailure::ClientCertificateNeeded) << e.what();
    }
    // A slave with a certificate of another CA is not trusted by our client.
    const CertFolder& c = TestCerts();
    ServerProcess other({ORVANE_SLAVE_PROGRAM, "--mode", "tcp", "--parent-death", "--listen",
                         "127.0.0.1:0", "--tls", "--cert", c.Pem("unknown"), "--key",
                         c.Key("unknown")});
    TlsClient second;
    SetUpClient(second, other.Port(), "client");
    try {
        second.Connect();
        ADD_FAILURE() << "trusted a certificate of an unknown CA";
    } catch (const ETlsError& e) {
        EXPECT_EQ(e.Reason(), TlsFailure::NotTrusted) << e.what();
    }
}

TEST(SlaveTls, OpensslClientResumesItsSession) {
    auto slave = StartTlsSlave(WithCa({"--require-role", "Operator", "--holding", "0=258"}));
    const CertFolder& c = TestCerts();
    const std::string answer = HexStrToBytes("0001000000050103020102");
    for (const char* version : {"-tls1_2", "-tls1_3"}) {
        SCOPED_TRACE(version);
        TempFile session(std::string("session") + version);
        for (int round = 0; round < 2; ++round) {
            // s_client sends the request from stdin and prints the answer's bytes among its
            // texts; the sleep keeps stdin open until the answer (and a TLS 1.3 ticket) came,
            // and its end ends s_client. timeout: a hung s_client must not hang the test.
            const std::string cmd =
                "(printf '\\000\\001\\000\\000\\000\\006\\001\\003\\000\\000\\000\\001'; "
                "sleep 1) | /usr/bin/timeout 15 /usr/bin/openssl s_client -connect 127.0.0.1:" +
                std::to_string(slave->Port()) + " " + version + " -CAfile " + c.Pem("ca") +
                " -cert " + c.Pem("client") + " -key " + c.Key("client") +
                (round == 0 ? " -sess_out " : " -sess_in ") + session.Path() + " 2>&1";
            const ProgramResult r = RunProgram({"/bin/sh", "-c", cmd}, 30000);
            EXPECT_NE(r.Out.find(answer), std::string::npos) << r.Out;
            EXPECT_NE(r.Out.find(round == 0 ? "New, TLSv1." : "Reused, TLSv1."), std::string::npos)
                << r.Out;
        }
    }
}

// Requests sent in one burst, more than the slave takes from a client at a turn: TLS keeps
// the rest decrypted where poll cannot see it, and each of them is still answered in order.
TEST(SlaveTls, PipelinedBurstsAreAnsweredWhole) {
    auto slave = StartTlsSlave(WithCa({"--holding", "0=4660"}));
    TlsClient client;
    SetUpClient(client, slave->Port(), "client");
    client.Connect();
    for (int count : {1, 1366, 5000}) { // 1366 requests: 8 bytes and one record of 16 KiB
        SCOPED_TRACE(count);
        std::string burst, want;
        for (int i = 0; i < count; ++i) {
            burst += HexStrToBytes(FrameHex(WorkMode::ModbusTcp, ReadRequestBody(1, 3, 0, 1), i));
            want += HexStrToBytes(FrameHex(WorkMode::ModbusTcp, "0103021234", i));
        }
        // The first 8 bytes go ahead, so the slave holds them when a record of 16 KiB
        // (as large as TLS makes them) brings the rest: the record is more than it takes.
        client.Write(burst.substr(0, 8));
        ::poll(nullptr, 0, 100);
        for (std::size_t at = 8; at < burst.size(); at += 16384) {
            client.Write(burst.substr(at, 16384));
        }
        std::string got;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (got.size() < want.size() && Clock::now() < deadline) {
            got += client.ReadAvailable(50);
        }
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
    }
    client.Disconnect();
}

// A TLS handshake that never ends (a silent connection, half a record) and a TLS client that
// sends without ever reading its answers do not hold up a client beside them; each is closed
// in the end (the handshake after kTlsHandshakeMs, the reader that takes nothing after
// kStuckMs), and with --idle-timeout a stalled handshake goes sooner.
TEST(SlaveTls, HostileClientsDoNotHoldUpASecondClient) {
    auto slave = StartTlsSlave(WithCa());
    const auto started = Clock::now();
    Socket silent(ConnectRaw(slave->Port()));
    Socket half(ConnectRaw(slave->Port()));
    ASSERT_GE(silent.fd, 0);
    ASSERT_GE(half.fd, 0);
    // A handshake record header announcing 512 bytes, then nothing.
    const std::string header = HexStrToBytes("1603010200010001FC0303");
    ASSERT_EQ(::send(half.fd, header.data(), header.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(header.size()));

    const CertFolder& c = TestCerts();
    // Sends 03H requests for 125 registers in bursts and never reads; blocks once the slave
    // stops taking them, and ends with an error when the slave closes it.
    const std::string flood =
        "import socket, ssl, sys\n"
        "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)\n"
        "ctx.check_hostname = False\n"
        "ctx.load_verify_locations(sys.argv[2])\n"
        "ctx.load_cert_chain(sys.argv[3], sys.argv[4])\n"
        "s = ctx.wrap_socket(socket.create_connection(('127.0.0.1', int(sys.argv[1]))),\n"
        "                    server_hostname='localhost')\n"
        "print('connected', flush=True)\n"
        "burst = bytes.fromhex('00010000000601030000007D') * 1000\n"
        "while True:\n"
        "    s.sendall(burst)\n";
    ServerProcess flooder({"/usr/bin/python3", "-c", flood, std::to_string(slave->Port()),
                           c.Pem("ca"), c.Pem("client"), c.Key("client")});
    ASSERT_EQ(flooder.Where(), "connected");

    std::vector<std::string> ops(20, "read:holding:0:2");
    std::string want = "connected\n";
    for (std::size_t i = 0; i < ops.size(); ++i) {
        want += "ok 0 0\n";
    }
    const auto before = Clock::now();
    EXPECT_EQ(PymodbusTls(slave->Port(), "client", "1.3", ops), want);
    std::printf(
        "[ info ] 20 reads beside the hostile clients: %lld ms (pymodbus, whole run)\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count()));
    TlsClient ours;
    SetUpClient(ours, slave->Port(), "client");
    ours.Connect();
    EXPECT_EQ(ReadHolding(ours, 0, 1, 1), "00 01 00 00 00 05 01 03 02 00 00");

    // In the end the slave lets them go (generous bounds: these are not timings).
    const int waitMs = slave::kTlsHandshakeMs + 5000;
    EXPECT_TRUE(ClosedWithin(silent.fd, waitMs));
    EXPECT_TRUE(ClosedWithin(half.fd, waitMs));
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(slave::kTlsHandshakeMs - 500));
    EXPECT_EQ(flooder.WaitForExit(slave::kStuckMs + 10000), 1); // the slave closed it
    EXPECT_EQ(ReadHolding(ours, 0, 1, 2), "00 02 00 00 00 05 01 03 02 00 00");
    ours.Disconnect();
}

TEST(SlaveTls, IdleTimeoutEndsStalledHandshakesAndSilentTlsClients) {
    auto slave = StartTlsSlave(WithCa({"--idle-timeout", "1"}));
    Socket stalled(ConnectRaw(slave->Port()));
    ASSERT_GE(stalled.fd, 0);
    TlsClient idle;
    SetUpClient(idle, slave->Port(), "client");
    idle.Connect();
    const auto connected = Clock::now();
    EXPECT_TRUE(ClosedWithin(stalled.fd, 5000));
    EXPECT_TRUE(idle.WaitHangup(5000));
    EXPECT_LT(Clock::now() - connected, std::chrono::seconds(slave::kTlsHandshakeMs / 1000));
    idle.Disconnect();
}

TEST(SlaveTls, VerboseNamesEachClientsSubjectAndRoleAndWhyAHandshakeFailed) {
    TempFile err("verbose.err");
    auto slave = StartTlsSlave(WithCa({"--require-role", "Operator", "--verbose"}), err.Path());
    for (const char* cert : {"client", "client-norole", "unknown-client", ""}) {
        PymodbusTls(slave->Port(), cert, "1.3", {"read:holding:0:1"});
    }
    EXPECT_EQ(slave->Terminate(), 0);
    const std::string log = err.Text();
    EXPECT_NE(log.find(": subject \"CN=Orvane demo client,O=Orvane demo\", role \"Operator\" "
                       "(TLSv1.3 "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(": subject \"CN=Orvane demo client without role,O=Orvane demo\", no role "
                       "(TLSv1.3 "),
              std::string::npos)
        << log;
    EXPECT_EQ(Count(log, "; without a required role: every request gets exception 01H"), 1u) << log;
    EXPECT_NE(log.find(": handshake failed: certificate not trusted"), std::string::npos) << log;
    EXPECT_NE(log.find(": handshake failed: no client certificate accepted"), std::string::npos)
        << log;
    EXPECT_EQ(Count(log, "TLS client 127.0.0.1:"), 4u) << log;
    // The frames follow as --verbose prints them for any client: the refused read too.
    EXPECT_NE(log.find("TX 00 01 00 00 00 03 01 83 01"), std::string::npos) << log;

    // Without --verbose nothing is said.
    TempFile quiet("quiet.err");
    auto silent = StartTlsSlave(WithCa(), quiet.Path());
    PymodbusTls(silent->Port(), "client", "1.3", {"read:holding:0:1"});
    PymodbusTls(silent->Port(), "", "1.3", {"read:holding:0:1"});
    EXPECT_EQ(silent->Terminate(), 0);
    EXPECT_EQ(quiet.Text(), "");
}

TEST(SlaveTls, UnusableFilesAndOptionsGiveAClearMessage) {
    const CertFolder& c = TestCerts();
    TempFile locked("locked.key");
    RunProgram({"/usr/bin/openssl", "pkey", "-in", c.Key("server"), "-aes256", "-passout",
                "pass:secret", "-out", locked.Path()});
    TempFile garbage("garbage.pem");
    { std::ofstream(garbage.Path()) << "not a certificate\n"; }
    const std::string none = c.Dir() + "/none.pem";
    struct Case {
        const char* what;
        std::vector<std::string> args; // after --mode
        int status;
        const char* message;
    } cases[] = {
        {"missing certificate",
         {"tcp", "--tls", "--cert", none, "--key", c.Key("server")},
         2,
         "orvane-slave: TLS: cannot load the certificate "},
        {"not a certificate",
         {"tcp", "--tls", "--cert", garbage.Path(), "--key", c.Key("server")},
         2,
         "orvane-slave: TLS: cannot load the certificate "},
        {"key of another certificate",
         {"tcp", "--tls", "--cert", c.Pem("server"), "--key", c.Key("client")},
         2,
         "orvane-slave: TLS: cannot load the private key "},
        {"key with a password",
         {"tcp", "--tls", "--cert", c.Pem("server"), "--key", locked.Path()},
         2,
         "orvane-slave: TLS: cannot load the private key "},
        {"missing CA file",
         {"tcp", "--tls", "--cert", c.Pem("server"), "--key", c.Key("server"), "--ca", none},
         2,
         "orvane-slave: TLS: cannot load the CA file "},
        {"no certificate", {"tcp", "--tls"}, 1, "--tls needs --cert FILE"},
        {"no --tls", {"tcp", "--cert", c.Pem("server")}, 1, "need --tls"},
        {"udp", {"udp", "--tls", "--cert", c.Pem("server")}, 1, "--tls serves --mode tcp only"},
        {"rtu over tcp",
         {"rtu-tcp", "--tls", "--cert", c.Pem("server")},
         1,
         "--tls serves --mode tcp only"},
        {"role without CA",
         {"tcp", "--tls", "--cert", c.Pem("server"), "--require-role", "Operator"},
         1,
         "--require-role needs --ca"},
        {"empty role",
         {"tcp", "--tls", "--cert", c.Pem("server"), "--ca", c.Pem("ca"), "--require-role", "a,,b"},
         1,
         "--require-role takes ROLE[,ROLE...], not a,,b"},
        {"trailing comma",
         {"tcp", "--tls", "--cert", c.Pem("server"), "--ca", c.Pem("ca"), "--require-role", "a,"},
         1,
         "--require-role takes ROLE[,ROLE...]"},
        {"value missing", {"tcp", "--tls", "--cert"}, 1, "--cert needs a value"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::string> args{ORVANE_SLAVE_PROGRAM, "--mode", k.args[0], "--listen",
                                      "127.0.0.1:0"};
        args.insert(args.end(), k.args.begin() + 1, k.args.end());
        const ProgramResult r = RunProgram(args, 20000);
        EXPECT_EQ(r.Status, k.status) << r.Err;
        EXPECT_NE(r.Err.find(k.message), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out, ""); // it never said it was listening
    }
}

// scripts/demo/demo-tls.sh: certificates in a throwaway folder, the slave with TLS, the
// demo map and --require-role on a free port; read with the certificates it made; the folder
// and the slave go when the script is ended.
TEST(SlaveTls, DemoScriptServesTheDemoMapOverTls) {
    const std::string program = ORVANE_SLAVE_PROGRAM;
    const std::string build = program.substr(0, program.rfind("/src/slave/"));
    const std::string tmp = TestCerts().Dir() + "/demo-tmp";
    std::filesystem::create_directories(tmp);
    ServerProcess demo({"/usr/bin/env", "TMPDIR=" + tmp, "/bin/bash",
                        std::string(ORVANE_DEMO_DIR) + "/demo-tls.sh", build});
    const std::string& first = demo.Where(); // "demo slave: ... on 127.0.0.1:PORT, map ..."
    const std::size_t on = first.find(" on 127.0.0.1:");
    ASSERT_NE(on, std::string::npos) << first;
    const int port = std::atoi(first.c_str() + on + 14);
    std::vector<std::filesystem::path> work;
    for (const auto& e : std::filesystem::directory_iterator(tmp)) {
        work.push_back(e.path());
    }
    ASSERT_EQ(work.size(), 1u);
    const std::string certs = work[0].string() + "/certs";
    const std::vector<std::string> base{"/usr/bin/python3",
                                        PeersDir() + "/modbus_tls_client.py",
                                        "--port",
                                        std::to_string(port),
                                        "--ca",
                                        certs + "/ca.pem"};
    auto read = [&](const std::string& cert) {
        std::vector<std::string> args = base;
        args.insert(args.end(), {"--cert", certs + "/" + cert + ".pem", "--key",
                                 certs + "/" + cert + ".key", "read:holding:0:1"});
        return RunProgram(args, 30000).Out;
    };
    // Holding register 0 of the demo map counts up from 0 each second.
    EXPECT_EQ(read("client").rfind("connected\nok ", 0), 0u);
    EXPECT_EQ(read("client-norole"), "connected\nexception 1\n");
    EXPECT_EQ(demo.Terminate(), 0);
    EXPECT_FALSE(std::filesystem::exists(work[0]));
}

TEST(SlaveTlsOptions, ParsedIntoTheirOwnSettings) {
    using namespace orvane::slave;
    SlaveSettings s;
    std::string error;
    ASSERT_EQ(
        ParseSlaveArgs({"--mode", "tcp", "--listen", "8802", "--tls", "--cert", "s.pem", "--key",
                        "s.key", "--ca", "ca.pem", "--require-role", "A,B", "--require-role", "C"},
                       s, error),
        ParseResult::Run)
        << error;
    EXPECT_TRUE(s.Link.Tls.Enabled);
    EXPECT_EQ(s.Link.Tls.CertFile, "s.pem");
    EXPECT_EQ(s.Link.Tls.KeyFile, "s.key");
    EXPECT_EQ(s.Link.Tls.CaFile, "ca.pem");
    EXPECT_EQ(s.Link.Tls.RequiredRoles, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(s.Link.Tls.Serves("B"));
    EXPECT_FALSE(s.Link.Tls.Serves("b"));
    EXPECT_FALSE(s.Link.Tls.Serves(""));
    EXPECT_EQ(s.Link.Port, 8802);
    // Without --require-role every client is served, with a role or without.
    EXPECT_TRUE(SlaveTlsOptions{}.Serves(""));
    // The names a table of long options takes, each set by name as getopt_long hands it.
    SlaveTlsOptions tls;
    for (const SlaveTlsOptionName& o : kSlaveTlsOptions) {
        EXPECT_TRUE(SetSlaveTlsOption(o.Name, o.TakesValue ? "x" : "", tls, error)) << o.Name;
    }
    EXPECT_TRUE(tls.Enabled);
    EXPECT_EQ(tls.RequiredRoles, (std::vector<std::string>{"x"}));
    EXPECT_FALSE(SetSlaveTlsOption("cert", "", tls, error));
    EXPECT_EQ(error, "--cert needs a value");
    EXPECT_FALSE(SetSlaveTlsOption("role", "x", tls, error));
    EXPECT_EQ(tls.RequiredRoles.size(), 1u);
}
