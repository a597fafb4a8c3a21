// The TLS client against independent TLS servers: pymodbus's TLS slave (MBAP frames over
// TLS) and `openssl s_server`, with the certificates of scripts/demo/make-certs.sh.
#include "core/completeness.h"
#include "core/framing.h"
#include "core/hex.h"
#include "transport/link_notice_log.h"
#include "transport/loopback_peer.h"
#include "transport/socket_error.h"
#include "transport/tls_client.h"
#include "transport/tls_peers.h"
#include "transport/tls_server.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <type_traits>

using namespace orvane;
using namespace orvane::test;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

namespace {

// Whole milliseconds, cut off rather than rounded, on the steady clock, so a change of the system
// time cannot shorten or stretch the waits measured with it.
long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Names of test certificates, not paths; SettingsFor turns them into paths. As an aggregate, {}
// means the demo CA and no client certificate, and {"ca", "client"} adds a client certificate for
// mutual authentication.
struct Files {
    std::string ca = "ca";
    std::string cert; // client certificate name, empty: none
};

// One certificate name yields both the certificate and its key, so the two always belong together
// here. Passing the same version as min and max pins the handshake to it; the defaults leave the
// choice between 1.2 and 1.3 to the server.
TlsSettings SettingsFor(const Files& f, TlsVersion min = TlsVersion::V1_2,
                        TlsVersion max = TlsVersion::V1_3) {
    const CertFolder& c = TestCerts();
    TlsSettings s;
    s.caFile = f.ca.empty() ? std::string() : c.Pem(f.ca);
    if (!f.cert.empty()) {
        s.certFile = c.Pem(f.cert);
        s.keyFile = c.Key(f.cert);
    }
    s.minVersion = min;
    s.maxVersion = max;
    return s;
}

void Prepare(TlsClient& c, int port, TlsSettings s, NoticeLog* log = nullptr) {
    c.SetHost("127.0.0.1");
    c.SetPort(static_cast<std::uint16_t>(port));
    c.SetConnectTimeout(5000);
    c.SetTls(std::move(s));
    if (log != nullptr) {
        c.SetNotices(log->Notices());
    }
}

// One read of holding registers, framed by the core, answered as pymodbus's slave serves them
// (1000 + address). Returns the whole answer frame as received.
std::string ReadHolding(TlsClient& c, int transId, int start, int count) {
    const std::string body = ReadRequestBody(1, 3, start, count);
    c.Write(HexStrToBytes(FrameHex(WorkMode::ModbusTcp, body, transId)));
    std::string got;
    const auto begin = Clock::now();
    // The 5 s limit covers the whole answer, not each piece. On a timeout whatever has arrived is
    // returned, and the caller's comparison with ExpectedHolding fails.
    while (MsSince(begin) < 5000) {
        // WaitReadable also returns true when the link ends, so only Connected tells data from a
        // loss. Without this check a dead link would keep the loop turning until the limit.
        if (c.WaitReadable(50) && !c.Connected()) {
            break;
        }
        got += c.TakeInput();
        // The answer may arrive in several pieces, so the judgement is made on all bytes so far.
        // Any verdict but Incomplete ends the loop, which lets a wrong answer fail at once instead
        // of after 5 s.
        if (JudgeFrameBytes(WorkMode::ModbusTcp, got).State != FrameCompleteness::Incomplete) {
            break;
        }
    }
    return got;
}

// Builds the answer as hex text first, then turns it into bytes. For start 10 and count 2 the body
// is 0103, the byte count 04, then 03F2 and 03F3 (1010 and 1011). The largest read, 125 registers,
// gives a byte count of 250, FA, which still fits its two digits.
std::string ExpectedHolding(int transId, int start, int count) {
    char digits[8];
    std::string body = "0103";
    std::snprintf(digits, sizeof digits, "%02X", count * 2);
    body += digits;
    for (int a = start; a < start + count; ++a) {
        std::snprintf(digits, sizeof digits, "%04X", 1000 + a);
        body += digits;
    }
    return HexStrToBytes(MbapHeader(transId, body) + body);
}

// Connects and expects an ETlsError, whose message must contain the text of its reason. A socket
// error is not caught here: it leaves the function and fails the test. A connect that succeeds is
// recorded as a failure before Other is returned, so even a test that wants Other cannot pass by
// it.
TlsFailure FailureOf(TlsClient& c) {
    try {
        c.Connect();
    } catch (const ETlsError& e) {
        EXPECT_FALSE(c.Connected());
        EXPECT_NE(std::string(e.what()).find(std::string(TlsFailureText(e.Reason()))),
                  std::string::npos);
        return e.Reason();
    }
    ADD_FAILURE() << "the connect succeeded";
    c.Disconnect();
    return TlsFailure::Other;
}

const char* VersionText(TlsVersion v) {
    return v == TlsVersion::V1_2 ? "TLSv1.2" : "TLSv1.3";
}

// A TLS server of our own on loopback for one client: it completes the handshake, then runs
// `after` with the socket (and the stop event every wait of it watches). Stops and joins on
// destruction, whatever the test did meanwhile.
class OneShotTlsServer {
public:
    using After = std::function<void(int fd, const StopEvent& stop)>;
    // The thread starts last, because it uses the context, the listener and the stop event from
    // its first moment. The socket already listens when the constructor returns, so a client may
    // connect at once, even before the thread reaches its accept.
    explicit OneShotTlsServer(After after) {
        TlsServerSettings ss;
        ss.certFile = TestCerts().Pem("server");
        ss.keyFile = TestCerts().Key("server");
        context_ = TlsServerContext::Make(ss);
        listener_ = BoundLoopbackSocket(LoopFamily::V4, SOCK_STREAM);
        ::listen(listener_, 1);
        port_ = SockAddr::LocalOf(listener_).port;
        thread_ = std::thread([this, after = std::move(after)] {
            // Gives up after 5 s without a client, or as soon as the destructor sets the stop
            // event; `after` is then never run.
            if (!stop_.Wait(listener_, POLLIN, 5000)) {
                return;
            }
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            {
                // The inner scope ends the TLS stream before the descriptor is closed below, so
                // the stream never outlives its socket.
                TlsServerStream tls(context_, fd);
                // The socket does not block, so each Handshake call goes as far as it can and the
                // loop then waits for the events the stream asks for. The stop event ends that
                // wait early, which keeps the destructor's join short.
                while (!stop_.IsSet() && tls.Handshake() != TlsServerStream::Io::Ok) {
                    stop_.Wait(fd, tls.Events(), 100);
                }
                if (!stop_.IsSet()) {
                    after(fd, stop_);
                }
            }
            ::close(fd);
        });
    }
    // The order matters: the stop event wakes the thread, the join waits until it no longer uses
    // the listener, and only then is the listener closed. Destroying a thread that was not joined
    // would end the whole program.
    ~OneShotTlsServer() {
        stop_.Set();
        thread_.join();
        ::close(listener_);
    }
    // The running thread holds `this` and the object owns a descriptor, so a copy would be wrong.
    // Deleting the copy also rules out moving.
    OneShotTlsServer(const OneShotTlsServer&) = delete;
    OneShotTlsServer& operator=(const OneShotTlsServer&) = delete;
    int Port() const { return port_; }

private:
    std::shared_ptr<const TlsServerContext> context_;
    int listener_ = -1;
    int port_ = 0;
    // Declared before the thread, so it is destroyed after it.
    StopEvent stop_;
    std::thread thread_;
};

// Each test of this suite runs once per TLS version. The parameter is passed to SettingsFor as
// both min and max, so a run cannot quietly fall back to the other version.
class TlsVersions : public ::testing::TestWithParam<TlsVersion> {};

} // namespace

// One watch member of the master serves the TCP and the TLS link.
static_assert(std::is_same_v<TlsClient::SocketWatch, TcpClient::SocketWatch>);

// Before any connect an empty version stands for "no session", Disconnect is harmless, and Write
// throws instead of dropping the bytes silently.
TEST(TlsClient, DefaultsAreModbusSecurityPortAndNoLink) {
    TlsClient c;
    EXPECT_EQ(c.Host(), "127.0.0.1");
    EXPECT_EQ(c.Port(), 802);
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.Negotiated().version, "");
    EXPECT_NO_THROW(c.Disconnect());
    EXPECT_THROW(c.Write("x"), ESocketError);
}

TEST_P(TlsVersions, ReadsHoldingRegistersWithMbapFramesAndReportsTheSession) {
    PeerProcess slave(TlsSlaveArgs(), "READY");
    NoticeLog log;
    TlsClient c;
    Prepare(c, slave.Port(), SettingsFor({}, GetParam(), GetParam()), &log);
    c.Connect();
    // Take also empties the log, so the second Take below sees only the notices of the disconnect.
    EXPECT_EQ(log.Take(), (Strings{"Connecting to 127.0.0.1.", "Connected.", "<connected>"}));

    const TlsNegotiated n = c.Negotiated();
    EXPECT_EQ(n.version, VersionText(GetParam()));
    EXPECT_FALSE(n.cipher.empty());
    EXPECT_EQ(n.peerSubject, "CN=localhost,O=Orvane demo");
    EXPECT_FALSE(n.resumed);

    // Transaction id and start address change together: id 2 reads registers 20 to 29 and expects
    // 1020 to 1029. A late or repeated answer to an earlier request therefore cannot match.
    for (int id = 1; id <= 3; ++id) {
        EXPECT_EQ(ReadHolding(c, id, 10 * id, 10), ExpectedHolding(id, 10 * id, 10)) << id;
    }
    // Largest read: 125 registers in one answer.
    EXPECT_EQ(ReadHolding(c, 4, 0, 125), ExpectedHolding(4, 0, 125));
    EXPECT_NE(c.LocalPort(), 0);

    c.Disconnect();
    EXPECT_EQ(log.Take(), (Strings{"Disconnecting.", "<disconnected>", "Disconnected."}));
    EXPECT_EQ(c.Negotiated().version, "");
    EXPECT_THROW(c.Write("x"), ESocketError);
}

TEST_P(TlsVersions, MutualAuthenticationWithAClientCertificate) {
    PeerProcess slave(TlsSlaveArgs("server", {"--ca", TestCerts().Pem("ca")}), "READY");
    TlsClient c;
    Prepare(c, slave.Port(), SettingsFor({"ca", "client"}, GetParam(), GetParam()));
    c.Connect();
    EXPECT_EQ(ReadHolding(c, 7, 0, 3), ExpectedHolding(7, 0, 3));
    c.Disconnect();
}

TEST_P(TlsVersions, ServerRefusesAMissingOrForeignClientCertificate) {
    PeerProcess slave(TlsSlaveArgs("server", {"--ca", TestCerts().Pem("ca")}), "READY");
    // The empty name makes SettingsFor leave out certificate and key; the other name sends a
    // certificate that the server's CA does not vouch for. Both must give the same reason.
    for (const std::string cert : {"", "unknown-client"}) {
        SCOPED_TRACE(cert);
        NoticeLog log;
        TlsClient c;
        Prepare(c, slave.Port(), SettingsFor({"ca", cert}, GetParam(), GetParam()), &log);
        // In TLS 1.3 the client finishes its handshake before the server has judged the client
        // certificate, so the refusal comes afterwards. Connect must still report it as its own
        // failure, not as a link lost later.
        EXPECT_EQ(FailureOf(c), TlsFailure::ClientCertificateNeeded);
        // No "Connected." for a refused link.
        EXPECT_EQ(log.Take(), (Strings{"Connecting to 127.0.0.1."}));
    }
}

TEST_P(TlsVersions, HandshakeFailuresHaveTheirReasons) {
    struct Case {
        const char* what;
        const char* serverCert;
        std::string serverName;
        TlsFailure want;
    } cases[] = {
        {"unknown CA", "unknown", "", TlsFailure::NotTrusted},
        {"wrong host name", "server", "modbus.example", TlsFailure::HostMismatch},
        {"wrong address", "server", "127.0.0.2", TlsFailure::HostMismatch},
        {"expired", "expired", "", TlsFailure::Expired},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A server process of its own for each case, since the certificate is chosen by its
        // arguments.
        PeerProcess slave(TlsSlaveArgs(k.serverCert), "READY");
        TlsClient c;
        TlsSettings s = SettingsFor({}, GetParam(), GetParam());
        s.serverName = k.serverName;
        Prepare(c, slave.Port(), s);
        EXPECT_EQ(FailureOf(c), k.want);
    }
}

TEST_P(TlsVersions, ServerNameIsVerifiedAndSentAsSni) {
    PeerProcess slave(TlsSlaveArgs(), "READY");
    TlsClient c;
    TlsSettings s = SettingsFor({}, GetParam(), GetParam());
    s.serverName = "localhost";
    Prepare(c, slave.Port(), s);
    c.Connect();
    EXPECT_EQ(ReadHolding(c, 1, 0, 1), ExpectedHolding(1, 0, 1));
    c.Disconnect();
    // A host given by name is checked by that name.
    TlsClient byName;
    Prepare(byName, slave.Port(), SettingsFor({}, GetParam(), GetParam()));
    // Must follow Prepare, which sets the host to 127.0.0.1. The server name stays empty here, so
    // the host name itself is what gets checked.
    byName.SetHost("localhost");
    byName.Connect();
    EXPECT_EQ(ReadHolding(byName, 2, 0, 1), ExpectedHolding(2, 0, 1));
}

TEST_P(TlsVersions, Ipv6AddressIsCheckedAgainstTheCertificatesAddresses) {
    PeerProcess slave(TlsSlaveArgs("server", {"--host", "::1"}), "READY");
    TlsClient c;
    Prepare(c, slave.Port(), SettingsFor({}, GetParam(), GetParam()));
    c.SetHost("::1");
    c.SetIPVersion(IPVersion::V6);
    c.Connect();
    EXPECT_EQ(c.LocalHost(), "::1");
    EXPECT_EQ(ReadHolding(c, 3, 0, 1), ExpectedHolding(3, 0, 1));
    c.Disconnect();
    // The certificate names ::1 but not ::2.
    TlsSettings s = c.Tls();
    // Only the name to check changes; the host is still ::1. The connection reaches the same
    // server and fails at the name, not at the socket.
    s.serverName = "::2";
    c.SetTls(s);
    EXPECT_EQ(FailureOf(c), TlsFailure::HostMismatch);
}

TEST_P(TlsVersions, SessionIsResumedOnReconnect) {
    for (bool tickets : {true, false}) {
        SCOPED_TRACE(tickets ? "tickets" : "no tickets");
        std::vector<std::string> extra;
        if (!tickets) {
            extra.push_back("--no-tickets");
        }
        PeerProcess slave(TlsSlaveArgs("server", extra), "READY");
        // A new client for each round, so it holds no session from the round before and its first
        // connect must be a full handshake.
        TlsClient c;
        Prepare(c, slave.Port(), SettingsFor({}, GetParam(), GetParam()));
        c.Connect();
        EXPECT_FALSE(c.Negotiated().resumed);
        // The read also takes in a TLS 1.3 server's tickets, which follow the handshake.
        EXPECT_EQ(ReadHolding(c, 1, 0, 2), ExpectedHolding(1, 0, 2));
        c.Disconnect();
        c.Connect();
        // Python's TLS 1.3 server without tickets offers no resumption at all.
        const bool offered = tickets || GetParam() == TlsVersion::V1_2;
        // Of the four combinations only TLS 1.3 without tickets expects no resumption. TLS 1.2
        // without tickets can still resume by session id.
        EXPECT_EQ(c.Negotiated().resumed, offered);
        EXPECT_EQ(ReadHolding(c, 2, 0, 2), ExpectedHolding(2, 0, 2));
        c.Disconnect();

        // Other settings: the session is not offered to the server.
        TlsSettings s = c.Tls();
        // The certificate is valid for localhost too, so this connect succeeds and the only thing
        // that differs is the missing resumption.
        s.serverName = "localhost";
        c.SetTls(s);
        c.Connect();
        EXPECT_FALSE(c.Negotiated().resumed);
    }
}

TEST_P(TlsVersions, ReconnectsAfterTheServerRestarts) {
    PeerProcess slave(TlsSlaveArgs(), "READY");
    NoticeLog log;
    TlsClient c;
    Prepare(c, slave.Port(), SettingsFor({}, GetParam(), GetParam()), &log);
    c.Connect();
    EXPECT_EQ(ReadHolding(c, 1, 0, 2), ExpectedHolding(1, 0, 2));
    // Clears the notices of the connect, so that the check after the stop sees only those of the
    // loss.
    log.Take();

    slave.Stop();
    // The end of the link counts as readable: a waiting reader wakes at once instead of sitting
    // out its timeout.
    ASSERT_TRUE(c.WaitReadable(5000));
    EXPECT_FALSE(c.Connected());
    // A link ended by the other side gives no "Disconnecting.", which belongs to a Disconnect of
    // our own.
    EXPECT_EQ(log.Take(), (Strings{"Disconnected."}));
    EXPECT_THROW(c.Write("x"), ESocketError);

    slave.Restart();
    c.Connect(); // the old session is of no use to the new process: a full handshake
    EXPECT_EQ(ReadHolding(c, 2, 5, 2), ExpectedHolding(2, 5, 2));
}

INSTANTIATE_TEST_SUITE_P(Pymodbus, TlsVersions,
                         ::testing::Values(TlsVersion::V1_2, TlsVersion::V1_3),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // dotted text of VersionText cannot be used here.
                             return info.param == TlsVersion::V1_2 ? "Tls12" : "Tls13";
                         });

TEST(TlsClient, OpensslServerResumesByIdAndAsksForCertificatesItDoesNotNeed) {
    // TLS 1.2 with session ids only; a client certificate asked for, not required.
    const int port = FreeTcpPort();
    PeerProcess server(OpensslServerArgs(port, {"-tls1_2", "-no_ticket", "-verify", "1", "-CAfile",
                                                TestCerts().Pem("ca")}),
                       "", port);
    TlsClient c;
    // The client allows both versions; the server's arguments decide which one is spoken.
    Prepare(c, port, SettingsFor({}));
    c.Connect();
    EXPECT_EQ(c.Negotiated().version, "TLSv1.2");
    EXPECT_FALSE(c.Negotiated().resumed);
    c.Disconnect();
    c.Connect();
    EXPECT_TRUE(c.Negotiated().resumed);
    c.Disconnect();

    // TLS 1.3 without tickets and an optional client certificate: the client waits a short
    // while for a verdict that never comes, then stands.
    const int port13 = FreeTcpPort();
    PeerProcess server13(OpensslServerArgs(port13, {"-tls1_3", "-num_tickets", "0", "-verify", "1",
                                                    "-CAfile", TestCerts().Pem("ca")}),
                         "", port13);
    TlsClient d;
    Prepare(d, port13, SettingsFor({}));
    const auto start = Clock::now();
    d.Connect();
    // The wait is checked from below only, with 10 ms of slack for the cut-off milliseconds and
    // the timer.
    EXPECT_GE(MsSince(start), TlsClient::kClientCertSettleMs - 10);
    EXPECT_EQ(d.Negotiated().version, "TLSv1.3");
    EXPECT_TRUE(d.Connected());
}

TEST(TlsClient, OpensslServerRequiringACertificateRefusesWithoutOne) {
    const int port = FreeTcpPort();
    // The capital -Verify demands a client certificate, where the small -verify of the test above
    // only asks for one.
    PeerProcess server(OpensslServerArgs(port, {"-Verify", "1", "-verify_return_error", "-CAfile",
                                                TestCerts().Pem("ca")}),
                       "", port);
    for (TlsVersion v : {TlsVersion::V1_2, TlsVersion::V1_3}) {
        SCOPED_TRACE(VersionText(v));
        TlsClient c;
        Prepare(c, port, SettingsFor({}, v, v));
        EXPECT_EQ(FailureOf(c), TlsFailure::ClientCertificateNeeded);
        TlsClient ok;
        Prepare(ok, port, SettingsFor({"ca", "client"}, v, v));
        EXPECT_NO_THROW(ok.Connect());
        EXPECT_TRUE(ok.Connected());
    }
}

TEST(TlsClient, UnusableSettingsAreConfigurationFailuresBeforeAnyConnect) {
    const CertFolder& certs = TestCerts();
    // An encrypted key must fail without asking for its password on a terminal.
    const std::string locked = certs.Dir() + "/locked.key";
    std::system(
        ("openssl pkey -in " + certs.Key("client") + " -aes128 -passout pass:x -out " + locked)
            .c_str());
    const std::string junk = certs.Dir() + "/junk.pem";
    std::ofstream(junk) << "not a certificate\n";
    struct Case {
        const char* what;
        std::string ca, cert, key;
    } cases[] = {
        {"missing CA file", certs.Dir() + "/none.pem", "", ""},
        {"CA file without certificates", junk, "", ""},
        {"key without certificate", certs.Pem("ca"), "", certs.Key("client")},
        {"certificate file of junk", certs.Pem("ca"), junk, certs.Key("client")},
        {"key of another certificate", certs.Pem("ca"), certs.Pem("client"), certs.Key("server")},
        {"key with a password", certs.Pem("ca"), certs.Pem("client"), locked},
    };
    ReservedTcpPort nobody; // a connect would be refused, a socket error
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        NoticeLog log;
        TlsClient c;
        TlsSettings s;
        // Filled by hand, because SettingsFor always pairs a certificate with its own key and
        // cannot build these mismatches.
        s.caFile = k.ca;
        s.certFile = k.cert;
        s.keyFile = k.key;
        Prepare(c, nobody.Port(), s, &log);
        EXPECT_EQ(FailureOf(c), TlsFailure::Configuration);
        // Not even "Connecting" may be reported: the settings are judged before the attempt is
        // announced.
        EXPECT_TRUE(log.Take().empty());
    }
}

TEST(TlsClient, SocketFailuresStaySocketErrors) {
    ReservedTcpPort nobody;
    TlsClient c;
    Prepare(c, nobody.Port(), SettingsFor({}));
    try {
        c.Connect();
        ADD_FAILURE() << "connected";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.Code(), wsa::kConnRefused);
    }
    // A server that takes the connection and never answers the hello: the connect times out.
    TcpPeer silent([](PeerConn& conn) { conn.Pause(10000); });
    c.SetPort(silent.Port());
    // The TCP connect itself succeeds here, so the limit has to cover the TLS handshake as well.
    c.SetConnectTimeout(300);
    const auto start = Clock::now();
    try {
        c.Connect();
        ADD_FAILURE() << "connected";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.Code(), wsa::kTimedOut);
    }
    EXPECT_LT(MsSince(start), 3000);
    // Not TLS at all: the server answers the hello with something else.
    TcpPeer plain([](PeerConn& conn) {
        // The hello is read before the answer goes out and the link is held for a while after, so
        // the client meets the foreign bytes rather than a reset.
        conn.Read(3000);
        // The length is given because the text begins with a zero byte; without it the string
        // would be empty.
        conn.Send(std::string("\x00\x01\x00\x00\x00\x03\x01\x83\x02", 9));
        conn.Pause(1000);
    });
    c.SetPort(plain.Port());
    c.SetConnectTimeout(3000);
    EXPECT_EQ(FailureOf(c), TlsFailure::Other);
}

TEST(TlsClient, CloseDuringTheHandshakeNeverHangs) {
    // A server that accepts and never answers: the Connect waits in the handshake until
    // another thread closes the link, at moments spread over the attempt.
    TcpPeer silent([](PeerConn& conn) { conn.Pause(10000); });
    // A fixed seed gives the same series of delays in every run, here from 0 to just under 20 ms.
    std::mt19937 rng(7);
    for (int i = 0; i < 20; ++i) {
        NoticeLog log;
        TlsClient c;
        Prepare(c, silent.Port(), SettingsFor({}), &log);
        c.SetConnectTimeout(0); // no limit: only the close ends it
        // The close comes once the attempt is under way (a Disconnect before it is a no-op).
        std::promise<void> underWay;
        LinkNotices notices = log.Notices();
        // Wraps the log's own callback: the notice is still recorded, then the promise is kept. A
        // promise can be kept only once, so each round has its own, along with its own client.
        notices.status = [&, inner = notices.status](LinkStatus st, const std::string& text) {
            inner(st, text);
            if (st == LinkStatus::Connecting) {
                underWay.set_value();
            }
        };
        c.SetNotices(notices);
        // Turns the outcome into a number: the socket error's code, -1 for a TLS failure, 0 for a
        // connect that succeeded. Only kInterrupted is right here.
        auto attempt = std::async(std::launch::async, [&] {
            try {
                c.Connect();
            } catch (const ESocketError& e) {
                return e.Code();
            } catch (const ETlsError&) {
                return -1;
            }
            return 0;
        });
        ASSERT_EQ(underWay.get_future().wait_for(3s), std::future_status::ready);
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
        const auto start = Clock::now();
        c.Disconnect();
        ASSERT_EQ(attempt.wait_for(3s), std::future_status::ready) << "iteration " << i;
        EXPECT_LT(MsSince(start), 1000);
        EXPECT_EQ(attempt.get(), wsa::kInterrupted);
        EXPECT_FALSE(c.Connected());
        for (const std::string& n : log.Take()) {
            EXPECT_NE(n, "Connected.");
        }
    }
}

TEST(TlsClient, CloseAtAnyMomentOfARealHandshake) {
    // Against a real TLS server the close lands before, in and after the handshake; the
    // Connect ends at once whichever it meets, and the client connects again afterwards.
    PeerProcess slave(TlsSlaveArgs("server", {"--ca", TestCerts().Pem("ca")}), "READY");
    std::mt19937 rng(11);
    // One client for all rounds, so anything an interrupted attempt left behind would show in the
    // next one.
    TlsClient c;
    Prepare(c, slave.Port(), SettingsFor({"ca", "client"}));
    int interrupted = 0, connected = 0;
    for (int i = 0; i < 30; ++i) {
        // A TLS failure is not caught here: the future carries it to get(), where it fails the
        // test. A close must never look like a fault of the certificates.
        auto attempt = std::async(std::launch::async, [&] {
            try {
                c.Connect();
            } catch (const ESocketError& e) {
                return e.Code();
            }
            return 0;
        });
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 15000));
        // May come before the Connect has begun. It then does nothing, and the Connect runs to its
        // end and returns 0.
        c.Disconnect();
        ASSERT_EQ(attempt.wait_for(3s), std::future_status::ready) << "iteration " << i;
        const int code = attempt.get();
        EXPECT_TRUE(code == 0 || code == wsa::kInterrupted) << code;
        (code == 0 ? connected : interrupted)++;
        c.Disconnect(); // a Connect that won the race is closed here
        EXPECT_FALSE(c.Connected());
    }
    c.Connect();
    EXPECT_EQ(ReadHolding(c, 1, 0, 1), ExpectedHolding(1, 0, 1));
    // How the rounds split depends on the machine's timing, so the counts are only noted in the
    // test report and not checked.
    RecordProperty("interrupted", interrupted);
    RecordProperty("connected", connected);
}

TEST(TlsClient, DestroyedWhileAnotherThreadWaitsAndWrites) {
    PeerProcess slave(TlsSlaveArgs(), "READY");
    for (int i = 0; i < 5; ++i) {
        auto c = std::make_unique<TlsClient>();
        Prepare(*c, slave.Port(), SettingsFor({}));
        c->Connect();
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            while (!stop.load()) {
                c->WaitReadable(1000);
                c->Connected();
                c->TakeInput();
            }
        });
        std::thread writer([&] {
            const std::string frame =
                HexStrToBytes(FrameHex(WorkMode::ModbusTcp, ReadRequestBody(1, 3, 0, 1), 1));
            while (!stop.load()) {
                try {
                    c->Write(frame);
                } catch (const ESocketError&) {
                }
                std::this_thread::sleep_for(1ms);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 10 * i));
        const auto start = Clock::now();
        c->Disconnect(); // wakes the reader's wait, ends the writer's
        EXPECT_LT(MsSince(start), 1000);
        // The threads use the client through a reference, so both are told to stop and joined
        // before it is destroyed.
        stop = true;
        reader.join();
        writer.join();
        c.reset();
    }
}

TEST(TlsClient, DiscardDropsLateAnswersAndWatchFollowsTheLink) {
    PeerProcess slave(TlsSlaveArgs(), "READY");
    TlsClient c;
    Prepare(c, slave.Port(), SettingsFor({}));
    c.Connect();
    const TlsClient::SocketWatch w = c.Watch();
    EXPECT_GE(w.fd, 0);
    EXPECT_TRUE(c.Watches(w));
    c.Write(HexStrToBytes(FrameHex(WorkMode::ModbusTcp, ReadRequestBody(1, 3, 0, 2), 9)));
    // The answer arrives unread; a discard takes it away and hands it over.
    std::this_thread::sleep_for(300ms);
    std::string dropped;
    // The count is in bytes: 13 for two registers, a 6-byte header and the body 01 03 04 03E8
    // 03E9.
    EXPECT_EQ(c.DiscardInput(&dropped), ExpectedHolding(9, 0, 2).size());
    EXPECT_EQ(dropped, ExpectedHolding(9, 0, 2));
    // Reads the same registers as the dropped answer, so only the transaction id, 10 instead of 9,
    // shows that the answer is the new one.
    EXPECT_EQ(ReadHolding(c, 10, 0, 2), ExpectedHolding(10, 0, 2));
    EXPECT_FALSE(c.WaitHangup(50));
    c.Disconnect();
    // The old watch belongs to the closed link and must no longer match.
    EXPECT_FALSE(c.Watches(w));
    EXPECT_TRUE(c.WaitHangup(0));
    EXPECT_EQ(c.Watch().fd, -1);
}

TEST(TlsClient, ServerCloseWithCloseNotifyKeepsTheBytesBeforeIt) {
    // s_server -www answers one HTTP request and closes with close_notify.
    const int port = FreeTcpPort();
    PeerProcess server(OpensslServerArgs(port, {}), "", port);
    NoticeLog log;
    TlsClient c;
    Prepare(c, port, SettingsFor({}), &log);
    c.Connect();
    log.Take();
    c.Write("GET / HTTP/1.0\r\n\r\n");
    const auto start = Clock::now();
    while (c.WaitReadable(100) || MsSince(start) < 5000) {
        if (!c.Connected()) {
            break;
        }
    }
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(log.Take(), (Strings{"Disconnected."}));
    // Taken only after the link is gone: input received before the close stays available.
    const std::string page = c.TakeInput();
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the page.
    EXPECT_EQ(page.rfind("HTTP/1.0 200 ok", 0), 0u) << page.substr(0, 40);
}

TEST(TlsClient, WriteBlockedOnAFullLinkEndsWhenAnotherThreadCloses) {
    // The server completes the handshake and then reads nothing.
    OneShotTlsServer stalled([](int, const StopEvent& stop) { stop.Sleep(10000); });
    TlsClient c;
    Prepare(c, stalled.Port(), SettingsFor({}));
    c.Connect();
    auto writing = std::async(std::launch::async, [&] {
        try {
            // 32 MiB, far more than the socket buffers on both sides hold, so the write has to
            // block.
            c.Write(std::string(32 << 20, 'x'));
        } catch (const ESocketError& e) {
            return e.Code();
        }
        return 0;
    });
    EXPECT_EQ(writing.wait_for(300ms), std::future_status::timeout); // the link is full
    const auto start = Clock::now();
    c.Disconnect();
    ASSERT_EQ(writing.wait_for(3s), std::future_status::ready);
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_EQ(writing.get(), wsa::kInterrupted);
}

TEST(TlsClient, ABrokenRecordAfterTheHandshakeIsALostLink) {
    // After the handshake the server writes bytes that are no TLS record onto the socket.
    std::atomic<bool> go{false};
    OneShotTlsServer broken([&](int fd, const StopEvent& stop) {
        while (!go.load() && !stop.IsSet()) {
            stop.Sleep(5);
        }
        const std::string junk(64, '\x17');
        // Written straight to the socket, past the TLS stream. The flag turns a write to a closed
        // link into an error instead of a signal that ends the process.
        [[maybe_unused]] ssize_t n = ::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
        // Holds the socket open, so the client loses the link through the bad bytes and not
        // through a close by the server.
        stop.Sleep(5000);
    });
    NoticeLog log;
    TlsClient c;
    Prepare(c, broken.Port(), SettingsFor({}), &log);
    c.Connect();
    log.Take();
    go = true;
    ASSERT_TRUE(c.WaitReadable(3000));
    const auto start = Clock::now();
    while (c.Connected() && MsSince(start) < 3000) {
        c.WaitReadable(100);
    }
    EXPECT_FALSE(c.Connected());
    EXPECT_TRUE(log.Take().empty()); // closed as a reset is: without notice
    EXPECT_THROW(c.Write("x"), ESocketError);
}
