// The TCP link that runs plain or over TLS by its settings, against pymodbus's TCP and TLS
// slaves.
#include "core/completeness.h"
#include "core/framing.h"
#include "core/hex.h"
#include "transport/link_notice_log.h"
#include "transport/loopback_peer.h"
#include "transport/slave_process.h"
#include "transport/socket_error.h"
#include "transport/tls_link.h"
#include "transport/tls_peers.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Sends one read of holding register 0 to unit 1 and gathers the reply piece by piece until the
// framing judge stops calling it Incomplete. After 5 s it gives up and returns what came, so a
// missing reply shows as a failed comparison and not as a hang.
std::string ReadOne(TcpOrTlsClient& c, int transId) {
    c.Write(HexStrToBytes(FrameHex(WorkMode::ModbusTcp, ReadRequestBody(1, 3, 0, 1), transId)));
    std::string got;
    const auto start = Clock::now();
    while (Clock::now() - start < 5s &&
           JudgeFrameBytes(WorkMode::ModbusTcp, got).State == FrameCompleteness::Incomplete) {
        got += c.ReadAvailable(50);
    }
    return BytesToHex(got);
}

// The expected reply as hex: transaction id, protocol 0000, length 0005, unit 01, function 03,
// byte count 02, value 03E8. The length counts the five bytes after it. Id 3 gives
// 00030000000501030203E8.
std::string Answer(int transId) {
    char id[8];
    std::snprintf(id, sizeof id, "%04X", transId);
    return std::string(id) + "0000000501030203E8"; // holding register 0 holds 1000
}

} // namespace

// Takes one client object through plain, TLS and plain again, with a fresh transaction id for each
// read so that a stale reply could not pass for the current one.
TEST(TcpOrTlsClient, SwitchesBetweenPlainAndTlsAtConnect) {
    SlaveProcess plain("tcp", "socket");
    PeerProcess secure(TlsSlaveArgs(), "READY");
    NoticeLog log;
    TcpOrTlsClient c;
    c.SetNotices(log.Notices());
    c.SetHost("127.0.0.1");
    c.SetConnectTimeout(5000);
    TlsSettings s;
    s.caFile = TestCerts().Pem("ca");
    c.SetTls(s);

    c.SetPort(static_cast<std::uint16_t>(plain.Port()));
    c.Connect();
    EXPECT_FALSE(c.LinkIsSecure());
    EXPECT_EQ(c.Negotiated().version, "");
    EXPECT_EQ(ReadOne(c, 1), Answer(1));
    // A change of kind waits for the next Connect; the standing link keeps its client.
    c.SetSecure(true);
    EXPECT_FALSE(c.LinkIsSecure());
    // Connecting over a standing link throws and leaves that link alone, which the read with id 2
    // then proves.
    EXPECT_THROW(c.Connect(), ESocketError);
    EXPECT_TRUE(c.Connected());
    EXPECT_EQ(ReadOne(c, 2), Answer(2));
    c.Disconnect();

    c.SetPort(static_cast<std::uint16_t>(secure.Port()));
    // Drops the notices of the plain connection and the refused attempt, so the list compared
    // below holds the TLS connection's alone.
    log.Take();
    c.Connect();
    EXPECT_TRUE(c.LinkIsSecure());
    // rfind with position 0 can match at the start only, so this is a prefix test that leaves the
    // minor version open.
    EXPECT_EQ(c.Negotiated().version.rfind("TLSv1.", 0), 0u);
    EXPECT_GE(c.Watch().fd, 0);
    EXPECT_TRUE(c.Watches(c.Watch()));
    EXPECT_EQ(ReadOne(c, 3), Answer(3));
    c.Disconnect();
    EXPECT_EQ(log.Take(),
              (std::vector<std::string>{"Connecting to 127.0.0.1.", "Connected.", "<connected>",
                                        "Disconnecting.", "<disconnected>", "Disconnected."}));

    c.SetSecure(false);
    c.SetPort(static_cast<std::uint16_t>(plain.Port()));
    c.Connect();
    EXPECT_FALSE(c.LinkIsSecure());
    EXPECT_EQ(ReadOne(c, 4), Answer(4));
}

TEST(TcpOrTlsClient, CloseFromAnotherThreadReachesTheHandshake) {
    // This peer sends nothing, so the client's TLS handshake cannot finish by itself and is still
    // running when Disconnect comes.
    TcpPeer silent([](PeerConn& conn) { conn.Pause(10000); });
    TcpOrTlsClient c;
    c.SetHost("127.0.0.1");
    c.SetPort(silent.Port());
    c.SetSecure(true);
    std::promise<void> underWay;
    LinkNotices n;
    n.status = [&](LinkStatus st, const std::string&) {
        if (st == LinkStatus::Connecting) {
            // Runs during the first Connect. A promise may be set once only, so a second
            // Connecting notice would throw here.
            underWay.set_value();
        }
    };
    c.SetNotices(n);
    // Yields the socket error's code, or 0 if Connect returned normally.
    auto attempt = std::async(std::launch::async, [&] {
        try {
            c.Connect();
        } catch (const ESocketError& e) {
            return e.Code();
        }
        return 0;
    });
    ASSERT_EQ(underWay.get_future().wait_for(3s), std::future_status::ready);
    // A second Connect meanwhile is refused, whichever kind it would be.
    c.SetSecure(false);
    try {
        c.Connect();
        ADD_FAILURE() << "a second connect ran";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.Code(), wsa::kAlreadyInProgress);
    }
    c.Disconnect();
    ASSERT_EQ(attempt.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(attempt.get(), wsa::kInterrupted);
}
