#include "transport/link_notice_log.h"
#include "transport/loopback_peer.h"
#include "transport/socket_error.h"
#include "transport/tcp_client.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>

using namespace orvane;
using namespace orvane::test;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

namespace {

std::string Msg(int code, int err) {
    return SocketErrorMessage(code, strerror(err));
}

long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

void Prepare(TcpClient& c, const std::string& host, std::uint16_t port, LoopFamily f,
             NoticeLog* log = nullptr) {
    c.SetHost(host);
    c.SetPort(port);
    c.SetIPVersion(f == LoopFamily::V4 ? IPVersion::V4 : IPVersion::V6);
    c.SetConnectTimeout(3000);
    if (log != nullptr) {
        c.SetNotices(log->Notices());
    }
}

// Polls the way the receive loop does until `want` bytes have been collected or 3 s passed.
std::string Collect(TcpClient& c, std::size_t want) {
    std::string got;
    auto start = Clock::now();
    while (got.size() < want && MsSince(start) < 3000) {
        if (c.WaitReadable(50) && c.Connected()) {
            got += c.TakeInput();
        }
    }
    return got;
}

// Waits until the socket has something to read (the peer's bytes, close or reset).
void AwaitPeerEvent(TcpClient& c) {
    ASSERT_TRUE(c.WaitReadable(3000));
}

void Echo(PeerConn& conn) {
    for (;;) {
        std::string in = conn.Read(5000);
        if (in.empty() || !conn.Send(in)) {
            return;
        }
    }
}

class TcpFamily : public ::testing::TestWithParam<LoopFamily> {};

} // namespace

TEST(SocketError, MessageIsWinsockNumberCrLfAndSystemText) {
    struct Case {
        int err;
        int code;
    } cases[] = {
        {ECONNRESET, 10054},     {ECONNABORTED, 10053},  {ECONNREFUSED, 10061},
        {ETIMEDOUT, 10060},      {EHOSTUNREACH, 10065},  {ENETUNREACH, 10051},
        {EADDRINUSE, 10048},     {EADDRNOTAVAIL, 10049}, {ESHUTDOWN, 10058},
        {ENOTCONN, 10057},       {EPIPE, 10054},         {EINTR, 10004},
        {ENOENT, wsa::kUnknown},
    };
    for (const auto& c : cases) {
        ESocketError e = ESocketError::FromErrno(c.err);
        EXPECT_EQ(e.Code(), c.code) << strerror(c.err);
        EXPECT_EQ(std::string(e.what()),
                  "Socket Error # " + std::to_string(c.code) + "\r\n" + strerror(c.err));
    }
    EXPECT_TRUE(ESocketError::FromErrno(ECONNRESET).IsConnectionLost());
    EXPECT_TRUE(ESocketError::FromErrno(ECONNABORTED).IsConnectionLost());
    EXPECT_TRUE(ESocketError::FromErrno(ESHUTDOWN).IsConnectionLost());
    EXPECT_FALSE(ESocketError::FromErrno(ECONNREFUSED).IsConnectionLost());
}

TEST(TcpClient, DefaultsAreTheLinkObjectsDesignValues) {
    TcpClient c;
    EXPECT_EQ(c.Host(), "127.0.0.1");
    EXPECT_EQ(c.Port(), 502);
    EXPECT_EQ(c.ConnectTimeout(), 0);
    EXPECT_EQ(c.ReadTimeout(), 0);
    EXPECT_FALSE(c.Connected());
    EXPECT_NO_THROW(c.Disconnect());
}

TEST_P(TcpFamily, ConnectAndDisconnectEmitNoticesInOrder) {
    TcpPeer peer(Echo, GetParam());
    NoticeLog log;
    TcpClient c;
    Prepare(c, peer.Host(), peer.Port(), GetParam(), &log);

    c.Connect();
    EXPECT_EQ(log.Take(),
              (Strings{"Connecting to " + peer.Host() + ".", "Connected.", "<connected>"}));
    EXPECT_TRUE(c.Connected());
    EXPECT_EQ(c.LocalHost(), peer.Host());
    EXPECT_NE(c.LocalPort(), 0);

    c.Disconnect();
    EXPECT_EQ(log.Take(), (Strings{"Disconnecting.", "<disconnected>", "Disconnected."}));
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.LocalPort(), 0);

    c.Disconnect(); // closed: nothing happens
    EXPECT_TRUE(log.Take().empty());

    // The same object connects again.
    c.Connect();
    EXPECT_TRUE(c.Connected());
}

TEST_P(TcpFamily, WriteAndReadRoundTripAllByteValues) {
    TcpPeer peer(Echo, GetParam());
    TcpClient c;
    Prepare(c, peer.Host(), peer.Port(), GetParam());
    c.Connect();

    std::string all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<char>(i));
    }
    c.Write(all);
    EXPECT_EQ(Collect(c, all.size()), all);

    // Wide byte text: one code unit per byte both ways.
    const std::u16string frame = {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0xFF};
    c.WriteWide(frame);
    std::string back = Collect(c, frame.size());
    EXPECT_EQ(BytesToWide8(back), frame);
}

INSTANTIATE_TEST_SUITE_P(Loopback, TcpFamily, ::testing::Values(LoopFamily::V4, LoopFamily::V6),
                         [](const auto& info) {
                             return info.param == LoopFamily::V4 ? "IPv4" : "IPv6";
                         });

TEST(TcpClient, HostGivenByNameIsResolvedWithANotice) {
    TcpPeer peer(Echo);
    NoticeLog log;
    TcpClient c;
    Prepare(c, "localhost", peer.Port(), LoopFamily::V4, &log);
    c.Connect();
    Strings n = log.Take();
    ASSERT_EQ(n.size(), 4u);
    EXPECT_EQ(n[0], "Resolving hostname localhost.");
    EXPECT_EQ(n[2], "Connected.");
    EXPECT_EQ(n[3], "<connected>");
}

TEST(TcpClient, AnswerInPiecesCollectsInTheInputBuffer) {
    std::promise<void> firstSeen;
    std::promise<void> secondSent;
    TcpPeer peer([&](PeerConn& conn) {
        conn.ReadExactly(1, 3000);
        conn.Send("ABCDEF");
        firstSeen.get_future().wait();
        conn.Send("GHIJKLM");
        secondSent.set_value();
        conn.ReadExactly(1, 3000);
    });
    TcpClient c;
    Prepare(c, peer.Host(), peer.Port(), LoopFamily::V4);
    c.Connect();
    c.Write("?");

    ASSERT_TRUE(c.WaitReadable(3000));
    ASSERT_TRUE(c.Connected());
    EXPECT_EQ(c.InputBufferSize(), 6u);
    firstSeen.set_value();
    // The buffer keeps the first piece while the second arrives.
    secondSent.get_future().wait();
    auto start = Clock::now();
    while (c.InputBufferSize() < 13 && MsSince(start) < 3000) {
        c.WaitReadable(50);
        ASSERT_TRUE(c.Connected());
    }
    EXPECT_EQ(c.InputBufferSize(), 13u);
    EXPECT_EQ(c.TakeInput(), "ABCDEFGHIJKLM");
    EXPECT_EQ(c.InputBufferSize(), 0u);
    EXPECT_FALSE(c.WaitReadable(0));
    c.Write("!");
}

TEST(TcpClient, DiscardInputDropsStaleBytesBeforeANewRequest) {
    TcpPeer peer([](PeerConn& conn) {
        conn.ReadExactly(1, 3000);
        conn.Send("late answer");
        // The next request gets its own answer.
        if (conn.ReadExactly(3, 3000) == "req") {
            conn.Send("fresh");
        }
        conn.ReadExactly(1, 3000);
    });
    TcpClient c;
    Prepare(c, peer.Host(), peer.Port(), LoopFamily::V4);
    c.Connect();
    c.Write("x");
    AwaitPeerEvent(c);
    ASSERT_TRUE(c.Connected()); // part of it in the buffer, perhaps part still on the socket
    EXPECT_EQ(c.DiscardInput(), std::string("late answer").size());
    EXPECT_EQ(c.InputBufferSize(), 0u);
    c.Write("req");
    EXPECT_EQ(Collect(c, 5), "fresh");
    EXPECT_EQ(c.DiscardInput(), 0u);
}

TEST(TcpClient, OrderlyCloseByThePeerIsNoticedByTheConnectedQuery) {
    TcpPeer peer([](PeerConn& conn) {
        conn.ReadExactly(1, 3000);
        conn.Send("last words");
        conn.CloseGracefully();
    });
    NoticeLog log;
    TcpClient c;
    Prepare(c, peer.Host(), peer.Port(), LoopFamily::V4, &log);
    c.Connect();
    log.Take();
    c.Write("?");

    std::string got;
    auto start = Clock::now();
    bool up = true;
    while (up && MsSince(start) < 3000) {
        c.WaitReadable(50);
        up = c.Connected();
    }
    EXPECT_FALSE(up);
    // Only the status notice, not the disconnected notice.
    EXPECT_EQ(log.Take(), (Strings{"Disconnected."}));
    // What came with the close is still there to take.
    EXPECT_EQ(c.TakeInput(), "last words");
    EXPECT_FALSE(c.Connected());
    c.Disconnect();
    EXPECT_TRUE(log.Take().empty());
    EXPECT_THROW(c.Write("x"), ESocketError);
}

TEST(TcpClient, ResetByThePeerClosesQuietlyUnderTheQuery) {
    TcpPeer peer([](PeerConn& conn) {
        conn.ReadExactly(1, 3000);
        conn.Reset();
    });
    NoticeLog log;
    TcpClient c;
    Prepare(c, peer.Host(), peer.Port(), LoopFamily::V4, &log);
    c.Connect();
    log.Take();
    c.Write("?");
    AwaitPeerEvent(c);
    EXPECT_FALSE(c.Connected());
    EXPECT_TRUE(log.Take().empty());
    try {
        c.Write("next request");
        FAIL() << "write on a closed link";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.Code(), 10057);
    }
}

TEST(TcpClient, WriteAfterAResetRaisesSocketError10054) {
    TcpPeer peer([](PeerConn& conn) { conn.Reset(); });
    TcpClient c;
    Prepare(c, peer.Host(), peer.Port(), LoopFamily::V4);
    // The peer resets as soon as it accepts: on a busy machine the reset can already be there
    // when the connect finishes or when the wait looks, and is then reported there, with the
    // same text. A write to the reset connection never succeeds.
    try {
        c.Connect();
        AwaitPeerEvent(c); // the reset has arrived; nobody polled
        c.Write("request");
        FAIL() << "write to a reset connection";
    } catch (const ESocketError& e) {
        EXPECT_EQ(std::string(e.what()), Msg(10054, ECONNRESET));
        EXPECT_NE(std::string(e.what()).find("Socket Error # 10054"), std::string::npos);
    }
}

// The receive loop's wait while another thread takes the bytes: it passes over bytes and
// comes back for the peer's close, a reset, and at once for a closed link.
TEST(TcpClient, WaitHangupComesForClosesAndResetsButNotForBytes) {
    enum class End { Close, Reset };
    for (const End end : {End::Close, End::Reset}) {
        SCOPED_TRACE(end == End::Close ? "orderly close" : "reset");
        TcpPeer peer([end](PeerConn& conn) {
            conn.ReadExactly(1, 3000);
            conn.Send("answer");
            conn.ReadExactly(1, 3000);
            if (end == End::Close) {
                conn.CloseGracefully();
            } else {
                conn.Reset();
            }
        });
        TcpClient c;
        Prepare(c, peer.Host(), peer.Port(), LoopFamily::V4);
        c.Connect();
        c.Write("?");
        ASSERT_TRUE(c.WaitReadable(3000));
        EXPECT_FALSE(c.WaitHangup(100)); // bytes wait, nothing ended
        EXPECT_TRUE(c.Connected());
        EXPECT_EQ(c.TakeInput(), "answer");
        c.Write("!");
        EXPECT_TRUE(c.WaitHangup(3000));
        EXPECT_FALSE(c.Connected());
        const auto start = Clock::now();
        EXPECT_TRUE(c.WaitHangup(3000)); // closed: at once
        EXPECT_LT(MsSince(start), 1000);
    }
}

// A watch keeps its descriptor open after the link has closed (no other file can take its
// number), reads as ready then, and belongs only to the link it was taken of.
TEST(TcpClient, WatchOutlivesItsLinkAndKnowsWhenItIsNoLongerCurrent) {
    TcpPeer peer([](PeerConn& conn) { conn.WaitClientClosed(10000); });
    TcpClient c;
    Prepare(c, peer.Host(), peer.Port(), LoopFamily::V4);
    EXPECT_EQ(c.Watch().fd, -1);
    c.Connect();
    TcpClient::SocketWatch first = c.Watch();
    ASSERT_GE(first.fd, 0);
    EXPECT_TRUE(c.Watches(first));
    pollfd idle{first.fd, POLLIN, 0};
    EXPECT_EQ(::poll(&idle, 1, 0), 0);

    c.Disconnect();
    EXPECT_FALSE(c.Watches(first));
    EXPECT_NE(::fcntl(first.fd, F_GETFD), -1);
    pollfd closed{first.fd, POLLIN, 0};
    EXPECT_EQ(::poll(&closed, 1, 0), 1);

    c.Connect();
    const TcpClient::SocketWatch second = c.Watch();
    EXPECT_NE(second.fd, first.fd);
    EXPECT_FALSE(c.Watches(first));
    EXPECT_TRUE(c.Watches(second));
    c.Disconnect();
}

TEST(TcpClient, ConnectFailuresRaiseTheirSocketErrors) {
    ReservedTcpPort refused;
    TcpPeer listening(nullptr);
    struct Case {
        const char* name;
        std::string host;
        std::uint16_t port;
        std::string boundIP;
        std::uint16_t boundPort;
        int code;
    } cases[] = {
        {"refused", "127.0.0.1", refused.Port(), "", 0, 10061},
        // A local port held by a listener cannot be bound.
        {"address in use", "127.0.0.1", listening.Port(), "127.0.0.1", listening.Port(), 10048},
        // A documentation address (TEST-NET-1) is not an address of this computer.
        {"address not available", "127.0.0.1", listening.Port(), "192.0.2.1", 0, 10049},
        {"no host", "", 502, "", 0, 10039},
    };
    for (const auto& k : cases) {
        NoticeLog log;
        TcpClient c;
        Prepare(c, k.host, k.port, LoopFamily::V4, &log);
        c.SetBoundIP(k.boundIP);
        c.SetBoundPort(k.boundPort);
        try {
            c.Connect();
            ADD_FAILURE() << k.name << ": connected";
        } catch (const ESocketError& e) {
            EXPECT_EQ(e.Code(), k.code) << k.name << ": " << e.what();
            EXPECT_EQ(
                std::string(e.what()).rfind("Socket Error # " + std::to_string(k.code) + "\r\n", 0),
                0u)
                << k.name;
        }
        EXPECT_FALSE(c.Connected()) << k.name;
        for (const auto& n : log.Take()) {
            EXPECT_NE(n, "Connected.") << k.name;
        }
    }
}

TEST(TcpClient, RefusedConnectLeavesTheClientReadyForTheNextTry) {
    ReservedTcpPort refused;
    TcpPeer peer(Echo);
    TcpClient c;
    Prepare(c, "127.0.0.1", refused.Port(), LoopFamily::V4);
    EXPECT_THROW(c.Connect(), ESocketError);
    c.SetPort(peer.Port());
    c.Connect();
    EXPECT_TRUE(c.Connected());
    try {
        c.Connect();
        FAIL() << "second connect";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.Code(), 10056);
    }
    EXPECT_TRUE(c.Connected());
}

TEST(TcpClient, ConnectToAPeerThatNeverAnswersTimesOut) {
    FullBacklogListener silent;
    TcpClient c;
    Prepare(c, silent.Host(), silent.Port(), LoopFamily::V4);
    c.SetConnectTimeout(300);
    auto start = Clock::now();
    try {
        c.Connect();
        FAIL() << "connected to a full backlog";
    } catch (const ESocketError& e) {
        EXPECT_EQ(std::string(e.what()), Msg(10060, ETIMEDOUT));
    }
    EXPECT_GE(MsSince(start), 250);
    EXPECT_FALSE(c.Connected());
}

TEST(TcpClient, LocalAddressAndPortAreBound) {
    TcpPeer peer(Echo);
    TcpClient c;
    Prepare(c, peer.Host(), peer.Port(), LoopFamily::V4);
    const std::uint16_t local = FreeTcpPort();
    c.SetBoundIP("127.0.0.1");
    c.SetBoundPort(local);
    c.Connect();
    EXPECT_EQ(c.LocalPort(), local);
    c.Write("x");
    EXPECT_EQ(Collect(c, 1), "x");
    ASSERT_EQ(peer.Remotes().size(), 1u);
    EXPECT_EQ(peer.Remotes()[0].port, local);
    EXPECT_EQ(peer.Remotes()[0].host, "127.0.0.1");
}

TEST(TcpClient, DisconnectFromAnotherThreadEndsAWaitForInput) {
    TcpPeer peer([](PeerConn& conn) { conn.WaitClientClosed(10000); });
    NoticeLog log;
    TcpClient c;
    Prepare(c, peer.Host(), peer.Port(), LoopFamily::V4, &log);
    c.Connect();
    log.Take();

    std::atomic<bool> waiting{false};
    std::promise<long long> waited;
    std::thread loop([&] {
        auto start = Clock::now();
        waiting = true;
        bool r = c.WaitReadable(10000);
        waited.set_value(r ? -1 : MsSince(start));
    });
    while (!waiting) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(100ms);
    auto closeStart = Clock::now();
    c.Disconnect();
    EXPECT_LT(MsSince(closeStart), 1000);
    auto f = waited.get_future();
    ASSERT_EQ(f.wait_for(2s), std::future_status::ready);
    long long ms = f.get();
    EXPECT_GE(ms, 0) << "the wait reported input";
    EXPECT_LT(ms, 5000);
    loop.join();
    // The notices ran on the thread that closed.
    EXPECT_EQ(log.Threads(), std::vector<std::thread::id>(3, std::this_thread::get_id()));
    EXPECT_EQ(log.Take(), (Strings{"Disconnecting.", "<disconnected>", "Disconnected."}));
    EXPECT_FALSE(c.WaitReadable(1000)); // closed: at once
}

TEST(TcpClient, DisconnectFromAnotherThreadAbortsAConnectInProgress) {
    FullBacklogListener silent;
    TcpPeer peer(Echo);
    NoticeLog log;
    TcpClient c;
    Prepare(c, silent.Host(), silent.Port(), LoopFamily::V4, &log);
    c.SetConnectTimeout(20000);

    std::promise<std::string> outcome;
    std::thread connector([&] {
        try {
            c.Connect();
            outcome.set_value("connected");
        } catch (const ESocketError& e) {
            outcome.set_value(e.what());
        }
    });
    // Wait until the connect is under way.
    auto start = Clock::now();
    while (log.Take().empty() && MsSince(start) < 3000) {
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(100ms);
    c.Disconnect();
    auto f = outcome.get_future();
    ASSERT_EQ(f.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(f.get(), Msg(10004, EINTR));
    connector.join();
    EXPECT_TRUE(log.Take().empty()); // never connected, so no notices
    EXPECT_FALSE(c.Connected());

    c.SetPort(peer.Port());
    c.Connect();
    EXPECT_TRUE(c.Connected());
}

TEST(TcpClient, DisconnectFromAnotherThreadEndsAWriteBlockedOnAFullBuffer) {
    // The peer never reads, so the system's buffers fill up and the write waits.
    TcpPeer peer([](PeerConn& conn) { conn.Pause(20000); });
    TcpClient c;
    Prepare(c, peer.Host(), peer.Port(), LoopFamily::V4);
    c.Connect();
    std::promise<std::string> outcome;
    std::thread writer([&] {
        try {
            c.Write(std::string(64 << 20, 'x'));
            outcome.set_value("written");
        } catch (const ESocketError& e) {
            outcome.set_value(e.what());
        }
    });
    auto f = outcome.get_future();
    EXPECT_EQ(f.wait_for(300ms), std::future_status::timeout);
    c.Disconnect();
    ASSERT_EQ(f.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(f.get().rfind("Socket Error # ", 0), 0u);
    writer.join();
    peer.Stop();
}

// The link handlers call back into the client from its notices: a write on "Connected.", a
// Disconnect (a no-op on the closed link) on "Disconnected.".
TEST(TcpClient, NoticeHandlersMayCallBackIntoTheClient) {
    TcpPeer peer([](PeerConn& conn) {
        if (conn.ReadExactly(5, 3000) == "hello") {
            conn.CloseGracefully();
        }
    });
    TcpClient c;
    Prepare(c, peer.Host(), peer.Port(), LoopFamily::V4);
    Strings seen;
    LinkNotices n;
    n.status = [&](LinkStatus status, const std::string& text) {
        seen.push_back(text);
        if (status == LinkStatus::Connected) {
            c.Write("hello");
        }
        if (text == "Disconnected.") {
            c.Disconnect();
            EXPECT_FALSE(c.Connected());
        }
    };
    c.SetNotices(n);
    c.Connect();
    auto start = Clock::now();
    while (c.Connected() && MsSince(start) < 3000) {
        c.WaitReadable(50);
    }
    EXPECT_EQ(seen, (Strings{"Connecting to 127.0.0.1.", "Connected.", "Disconnected."}));
}

// A close from another thread while the connecting thread still delivers "Connected." does
// not wait for it; the connecting thread closes the link right after its notices, so the
// notices keep their order.
TEST(TcpClient, DisconnectDuringTheConnectedNoticesIsCarriedOutAfterThem) {
    TcpPeer peer(Echo);
    NoticeLog log;
    TcpClient c;
    Prepare(c, peer.Host(), peer.Port(), LoopFamily::V4);
    LinkNotices n = log.Notices();
    auto record = n.connected;
    n.connected = [&, record] {
        record();
        std::thread closer([&] { c.Disconnect(); });
        closer.join(); // returns at once: the close is left to this thread
        EXPECT_TRUE(c.Connected());
    };
    c.SetNotices(n);
    c.Connect();
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(log.Take(), (Strings{"Connecting to 127.0.0.1.", "Connected.", "<connected>",
                                   "Disconnecting.", "<disconnected>", "Disconnected."}));
}

// A receive loop thread polls while the window thread writes requests and finally closes:
// every answer arrives whole and in order, and the loop ends with the close.
TEST(TcpClient, ReceiveLoopAndWriterOnTwoThreads) {
    TcpPeer peer(Echo);
    TcpClient c;
    Prepare(c, peer.Host(), peer.Port(), LoopFamily::V4);
    c.Connect();

    std::mutex m;
    std::string received;
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        while (!stop) {
            if (c.WaitReadable(50) && c.Connected()) {
                std::string batch = c.TakeInput();
                std::lock_guard lk(m);
                received += batch;
            }
        }
    });
    std::string sent;
    for (int i = 0; i < 50; ++i) {
        std::string req = "request " + std::to_string(i) + ";";
        c.Write(req);
        sent += req;
    }
    auto start = Clock::now();
    for (;;) {
        {
            std::lock_guard lk(m);
            if (received.size() >= sent.size() || MsSince(start) > 3000) {
                break;
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    c.Disconnect();
    stop = true;
    loop.join();
    EXPECT_EQ(received, sent);
}

TEST(WideBytes, EightBitTextConversion) {
    EXPECT_EQ(WideToBytes8(std::u16string(u"\x00\x7F\x80\xFF", 4)),
              std::string("\x00\x7F\x80\xFF", 4));
    // A unit above FFH cannot be sent as one byte.
    EXPECT_EQ(WideToBytes8(u"A\u4E2DB"), "A?B");
    EXPECT_EQ(BytesToWide8(std::string("\x00\xFF", 2)), std::u16string(u"\x00\xFF", 2));
}
