// The server side of TLS links against pymodbus's TLS client (and our own TLS client): a small
// Modbus/TCP Security slave on loopback made of TlsServerStream, answering reads of holding
// registers (1000 + address) with frames of the core's MBAP framing.
#include "core/completeness.h"
#include "core/framing.h"
#include "core/hex.h"
#include "transport/loopback_peer.h"
#include "transport/tls_client.h"
#include "transport/tls_peers.h"
#include "transport/tls_server.h"

#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <list>
#include <mutex>
#include <thread>

using namespace orvane;
using namespace orvane::test;

namespace {

// What the slave saw of each client, in the order they came.
struct Seen {
    // Set together with peer and negotiated once the handshake succeeds; failure and failureText
    // are filled only when it does not.
    bool established = false;
    TlsPeer peer;
    TlsNegotiated negotiated;
    TlsFailure failure = TlsFailure::Other;
    std::string failureText;
};

// One thread runs every connection: Run polls, Service moves a connection on, and Answer turns
// request bytes into reply bytes. Connections belong to that thread alone, while seen_ is shared
// with the test and guarded by m_. Entries of seen_ are never removed, so a client's index stays
// good after its connection is gone.
class TlsTestSlave {
public:
    explicit TlsTestSlave(const TlsServerSettings& settings)
        : context_(TlsServerContext::Make(settings)) {
        fd_ = BoundLoopbackSocket(LoopFamily::V4, SOCK_STREAM);
        ::listen(fd_, 8);
        port_ = SockAddr::LocalOf(fd_).port;
        // Started last, because Run uses the listening socket at once and Port() reads port_
        // without a lock.
        thread_ = std::thread([this] { Run(); });
    }
    // The thread must be joined before the listening socket is closed, since Run polls and accepts
    // on it until it ends.
    ~TlsTestSlave() {
        stop_.Set();
        thread_.join();
        ::close(fd_);
    }
    TlsTestSlave(const TlsTestSlave&) = delete;
    TlsTestSlave& operator=(const TlsTestSlave&) = delete;

    int Port() const { return port_; }
    // Returns a copy made under the lock, so the test can examine it while the thread goes on
    // adding clients.
    std::vector<Seen> Clients() {
        std::lock_guard lk(m_);
        return seen_;
    }

private:
    struct Conn {
        int fd;
        std::unique_ptr<TlsServerStream> tls;
        // Decrypted bytes not yet taken as a whole request, and reply bytes the stream has not yet
        // accepted.
        std::string in, out;
        // An index and not a pointer, because seen_ may move its elements when it grows.
        std::size_t seen; // index into seen_
        bool done = false;
    };

    // Answers the whole requests in c.in: 03H with the holding registers, anything else with
    // exception 01H.
    static void Answer(Conn& c) {
        // Several requests may have arrived together, so the loop runs until no complete frame is
        // left. A partial one stays in c.in for the next read.
        for (;;) {
            const FrameJudgement j = JudgeFrameBytes(WorkMode::ModbusTcp, c.in);
            if (j.State != FrameCompleteness::Complete) {
                return;
            }
            const std::string frame = c.in.substr(0, j.Length);
            c.in.erase(0, j.Length);
            // Plain char may be signed; without the cast a byte such as E8H could turn negative
            // and spoil the sums below.
            const auto b = [&](std::size_t i) { return static_cast<unsigned char>(frame[i]); };
            const int transId = b(0) * 256 + b(1);
            char digits[8];
            std::snprintf(digits, sizeof digits, "%02X%02X", b(6), b(7));
            std::string body = digits;
            // A read request is 12 bytes: the 7-byte header, the function at 7, the start at 8 and
            // 9, the count at 10 and 11. The size test keeps b(11) inside the frame.
            if (b(7) == 3 && frame.size() >= 12) {
                const int start = b(8) * 256 + b(9), count = b(10) * 256 + b(11);
                std::snprintf(digits, sizeof digits, "%02X", count * 2);
                body += digits;
                // Start 100 and count 2 give the body 01 03 04 044C 044D, that is 1100 and 1101.
                for (int a = start; a < start + count; ++a) {
                    // The mask keeps a value to four digits: address 65535 gives 66535, which
                    // wraps to 999 (03E7).
                    std::snprintf(digits, sizeof digits, "%04X", (1000 + a) & 0xFFFF);
                    body += digits;
                }
            } else {
                // An exception reply repeats the function with its top bit set, so 06H becomes
                // 86H, followed by code 01.
                std::snprintf(digits, sizeof digits, "%02X%02X", b(6), b(7) | 0x80);
                body = std::string(digits) + "01";
            }
            c.out += HexStrToBytes(MbapHeader(transId, body) + body);
        }
    }

    // Moves one connection as far as it can go without waiting. Once the handshake succeeds it
    // goes straight on to reading, because a first request that came with the last handshake bytes
    // may already be inside the TLS layer, where poll cannot see it.
    void Service(Conn& c) {
        if (!c.tls->Established()) {
            const TlsServerStream::Io h = c.tls->Handshake();
            if (h == TlsServerStream::Io::Failed || h == TlsServerStream::Io::Closed) {
                std::lock_guard lk(m_);
                seen_[c.seen].failure = c.tls->Failure();
                seen_[c.seen].failureText = c.tls->FailureText();
                c.done = true;
                return;
            }
            // The handshake needs more from the socket; Run polls for what Events() names and
            // calls again.
            if (h != TlsServerStream::Io::Ok) {
                return;
            }
            std::lock_guard lk(m_);
            Seen& s = seen_[c.seen];
            s.established = true;
            s.peer = c.tls->Peer();
            s.negotiated = c.tls->Negotiated();
        }
        const TlsServerStream::Io r = c.tls->Read(c.in);
        // Answered before the read's result is looked at, so requests that came just ahead of a
        // close still get their reply.
        Answer(c);
        if (!c.out.empty()) {
            std::size_t written = 0;
            const TlsServerStream::Io w = c.tls->Write(c.out, written);
            // A write may take part of the data; the rest stays queued for a later call.
            c.out.erase(0, written);
            if (w == TlsServerStream::Io::Failed) {
                c.done = true;
            }
        }
        if (r == TlsServerStream::Io::Closed || r == TlsServerStream::Io::Failed) {
            c.tls->Shutdown();
            c.done = true;
        }
    }

    void Run() {
        std::list<Conn> conns;
        while (!stop_.IsSet()) {
            // Rebuilt each round because the events a stream waits for change. Slot 0 is the stop
            // event, slot 1 the listener, and connections follow from slot 2 in list order.
            std::vector<pollfd> fds{{stop_.fd(), POLLIN, 0}, {fd_, POLLIN, 0}};
            for (Conn& c : conns) {
                fds.push_back({c.fd, c.tls->Events(), 0});
            }
            // A timeout, a poll error and the stop event all go back to the loop's test of stop_.
            if (::poll(fds.data(), fds.size(), 1000) <= 0 || fds[0].revents != 0) {
                continue;
            }
            if (fds[1].revents != 0) {
                // Non-blocking, so that one slow client cannot hold up the thread that serves the
                // others.
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (c >= 0) {
                    std::size_t at = 0;
                    {
                        std::lock_guard lk(m_);
                        // Entered before the handshake, so refused clients are counted too.
                        seen_.emplace_back();
                        at = seen_.size() - 1;
                    }
                    conns.push_back(
                        {c, std::make_unique<TlsServerStream>(context_, c), "", "", at});
                    Service(conns.back()); // the hello may have come with the connection
                }
            }
            std::size_t i = 2;
            for (Conn& c : conns) {
                // A connection accepted in this round has no slot yet. With one older connection
                // fds has 3 entries, so the new one gets i = 3 and is skipped.
                if (i < fds.size() && fds[i].revents != 0) {
                    Service(c);
                }
                ++i;
            }
            // Finished connections are removed in a pass of their own, so the slot numbering above
            // is not disturbed.
            for (auto it = conns.begin(); it != conns.end();) {
                if (it->done) {
                    // The stream works on this descriptor, so it goes first; once closed, the
                    // number may be given to another socket.
                    it->tls.reset();
                    ::close(it->fd);
                    it = conns.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (Conn& c : conns) {
            c.tls.reset();
            ::close(c.fd);
        }
    }

    std::shared_ptr<const TlsServerContext> context_;
    int fd_ = -1;
    int port_ = 0;
    StopEvent stop_;
    std::mutex m_;
    std::vector<Seen> seen_;
    std::thread thread_;
};

// Giving a CA file is what turns client authentication on. Versions run from 1.2 up to v, so with
// the default a client may use either 1.2 or 1.3.
TlsServerSettings ServerSettings(bool clientAuth, TlsVersion v = TlsVersion::V1_3) {
    const CertFolder& c = TestCerts();
    TlsServerSettings s;
    s.certFile = c.Pem("server");
    s.keyFile = c.Key("server");
    if (clientAuth) {
        s.caFile = c.Pem("ca");
    }
    s.minVersion = TlsVersion::V1_2;
    s.maxVersion = v;
    return s;
}

// pymodbus's TLS client's output for the ops, with the client certificate `cert` (none when
// empty).
std::string PymodbusReads(int port, const std::string& cert, const std::string& tls,
                          const std::vector<std::string>& ops) {
    const CertFolder& c = TestCerts();
    std::vector<std::string> args{"/usr/bin/python3",
                                  PeersDir() + "/modbus_tls_client.py",
                                  "--port",
                                  std::to_string(port),
                                  "--ca",
                                  c.Pem("ca"),
                                  "--tls",
                                  tls};
    if (!cert.empty()) {
        args.insert(args.end(), {"--cert", c.Pem(cert), "--key", c.Key(cert)});
    }
    // The operations go last, after the options.
    args.insert(args.end(), ops.begin(), ops.end());
    return RunToEnd(args);
}

// The parameter is the TLS version, passed to the Python client and, in the first test, also
// expected in what the slave negotiated.
class TlsServerVersions : public ::testing::TestWithParam<const char*> {};

} // namespace

TEST_P(TlsServerVersions, PymodbusReadsWithAClientCertificateAndItsRoleIsKnown) {
    TlsTestSlave slave(ServerSettings(true));
    EXPECT_EQ(PymodbusReads(slave.Port(), "client", GetParam(),
                            {"read:holding:0:3", "read:holding:100:2", "wr:5:7"}),
              "connected\nok 1000 1001 1002\nok 1100 1101\nexception 1\n");
    // The slave records a client before it reads that client's first request, so the entry is
    // complete once the replies have been printed.
    const std::vector<Seen> seen = slave.Clients();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].established);
    EXPECT_TRUE(seen[0].peer.certificate);
    EXPECT_EQ(seen[0].peer.subject, "CN=Orvane demo client,O=Orvane demo");
    EXPECT_EQ(seen[0].peer.role, "Operator");
    EXPECT_EQ(seen[0].negotiated.version, std::string("TLSv") + GetParam());
}

TEST_P(TlsServerVersions, ClientsWithoutAnAcceptedCertificateAreRefused) {
    TlsTestSlave slave(ServerSettings(true));
    struct Case {
        const char* cert;
        TlsFailure want;
    } cases[] = {
        {"", TlsFailure::ClientCertificateNeeded},
        {"unknown-client", TlsFailure::NotTrusted},
    };
    // Both cases use the same slave, whose list keeps growing: one entry after the first case, two
    // after the second, with the current client at the back.
    std::size_t n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.cert);
        const std::string out =
            PymodbusReads(slave.Port(), k.cert, GetParam(), {"read:holding:0:1"});
        EXPECT_EQ(out.rfind("connect failed", 0), 0u) << out;
        const std::vector<Seen> seen = slave.Clients();
        ASSERT_EQ(seen.size(), ++n);
        EXPECT_FALSE(seen.back().established);
        EXPECT_EQ(seen.back().failure, k.want) << seen.back().failureText;
    }
}

// A missing role does not refuse a certificate; it is reported as an empty string. Without a CA
// file the slave accepts a client that has no certificate, and the peer's fields stay empty.
TEST_P(TlsServerVersions, CertificateWithoutRoleAndServerWithoutClientAuthentication) {
    {
        TlsTestSlave slave(ServerSettings(true));
        EXPECT_EQ(PymodbusReads(slave.Port(), "client-norole", GetParam(), {"read:holding:1:1"}),
                  "connected\nok 1001\n");
        ASSERT_EQ(slave.Clients().size(), 1u);
        EXPECT_TRUE(slave.Clients()[0].peer.certificate);
        EXPECT_EQ(slave.Clients()[0].peer.role, "");
    }
    TlsTestSlave open(ServerSettings(false));
    EXPECT_EQ(PymodbusReads(open.Port(), "", GetParam(), {"read:holding:2:1"}),
              "connected\nok 1002\n");
    ASSERT_EQ(open.Clients().size(), 1u);
    EXPECT_FALSE(open.Clients()[0].peer.certificate);
    EXPECT_EQ(open.Clients()[0].peer.subject, "");
}

INSTANTIATE_TEST_SUITE_P(Pymodbus, TlsServerVersions, ::testing::Values("1.2", "1.3"),
                         [](const auto& info) {
                             // GoogleTest allows no dots in test names, so 1.2 and 1.3 cannot be
                             // used as they are.
                             return std::string(info.param) == "1.2" ? "Tls12" : "Tls13";
                         });

TEST(TlsServer, OurClientResumesItsSessionWithTheServerSide) {
    for (TlsVersion v : {TlsVersion::V1_2, TlsVersion::V1_3}) {
        TlsTestSlave slave(ServerSettings(true, v));
        // Client and slave are new for each version, so the first round has no session to resume;
        // the second round reuses the same client.
        TlsClient c;
        c.SetPort(static_cast<std::uint16_t>(slave.Port()));
        c.SetConnectTimeout(5000);
        TlsSettings s;
        s.caFile = TestCerts().Pem("ca");
        s.certFile = TestCerts().Pem("client");
        s.keyFile = TestCerts().Key("client");
        c.SetTls(s);
        for (int round = 0; round < 2; ++round) {
            c.Connect();
            EXPECT_EQ(c.Negotiated().resumed, round == 1);
            c.Write(HexStrToBytes(FrameHex(WorkMode::ModbusTcp, ReadRequestBody(1, 3, 4, 1), 3)));
            std::string got;
            // The reply is 11 bytes, ending in 03EC, which is 1004 for address 4. Under TLS 1.3
            // session tickets come after the handshake, so reading here also gives the client the
            // chance to receive one before the next round.
            for (int i = 0; i < 100 && got.size() < 11; ++i) {
                got += c.ReadAvailable(50);
            }
            EXPECT_EQ(BytesToHex(got), "00030000000501030203EC");
            c.Disconnect();
        }
        const std::vector<Seen> seen = slave.Clients();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].peer.role, "Operator"); // known also on a resumed session
        EXPECT_TRUE(seen[1].negotiated.resumed);
    }
}

// Each case spoils one part of the settings. Make must throw by itself, with no socket opened and
// no client connected.
TEST(TlsServer, UnusableServerSettingsAreConfigurationFailures) {
    const CertFolder& c = TestCerts();
    struct Case {
        const char* what;
        std::string cert, key, ca;
    } cases[] = {
        {"no certificate", "", "", ""},
        {"missing certificate", c.Dir() + "/none.pem", c.Key("server"), ""},
        {"key of another certificate", c.Pem("server"), c.Key("client"), ""},
        {"missing CA file", c.Pem("server"), c.Key("server"), c.Dir() + "/none.pem"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TlsServerSettings s;
        s.certFile = k.cert;
        s.keyFile = k.key;
        s.caFile = k.ca;
        try {
            TlsServerContext::Make(s);
            ADD_FAILURE() << "made";
        } catch (const ETlsError& e) {
            EXPECT_EQ(e.Reason(), TlsFailure::Configuration);
        }
    }
}
