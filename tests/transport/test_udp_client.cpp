/*
 * Exercises UdpClient on loopback sockets and checks what its caller sees: notices, datagram
 * borders, timeouts, error codes and use from two threads. Most tests build a UdpPeer with a
 * script, let Prepare configure the client, call Connect, and then exchange datagrams. The script
 * either answers on the spot or stores what it got in an Inbox, which the test body polls while
 * the peer fills it. Objects that a script or a notice refers to are declared before the peer or
 * client that uses them, so they are destroyed after it.
 */
#include "transport/link_notice_log.h"
#include "transport/loopback_peer.h"
#include "transport/socket_error.h"
#include "transport/udp_client.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace orvane;
using namespace orvane::test;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

namespace {

// Whole milliseconds, cut off and not rounded: 199.9 ms reads as 199. The steady clock keeps a
// change of the system time out of the measurement.
long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Settings go in before Connect. The 1000 ms set here is what Receive() without an argument waits,
// so a test that needs another limit sets it after this call. Without a log the client gets no
// notice handlers.
void Prepare(UdpClient& c, const std::string& host, std::uint16_t port, LoopFamily f,
             NoticeLog* log = nullptr) {
    c.SetHost(host);
    c.SetPort(port);
    c.SetIPVersion(f == LoopFamily::V4 ? IPVersion::V4 : IPVersion::V6);
    c.SetReceiveTimeout(1000);
    if (log != nullptr) {
        c.SetNotices(log->Notices());
    }
}

void Echo(UdpPeer& p, const Datagram& d) {
    p.SendTo(d, d.bytes);
}

// Datagrams a peer got, in order.
struct Inbox {
    // Guards got, which the peer's script fills while the test body reads it.
    std::mutex m;
    std::vector<Datagram> got;
    // The returned script keeps a pointer to this Inbox, so the Inbox has to outlive the peer that
    // runs it.
    UdpPeer::Script Script() {
        return [this](UdpPeer&, const Datagram& d) {
            std::lock_guard lk(m);
            got.push_back(d);
        };
    }
    // Returns a copy of everything collected so far, not just the new part. After about 3 seconds
    // it gives back whatever is there, so callers check the size before they index.
    std::vector<Datagram> WaitFor(std::size_t n) {
        auto start = Clock::now();
        for (;;) {
            {
                std::lock_guard lk(m);
                if (got.size() >= n || MsSince(start) > 3000) {
                    return got;
                }
            }
            // The lock is already released here; sleeping with it held would keep the script from
            // storing the datagram being waited for.
            std::this_thread::sleep_for(2ms);
        }
    }
};

class UdpFamily : public ::testing::TestWithParam<LoopFamily> {};

} // namespace

TEST_P(UdpFamily, ConnectAndDisconnectEmitNoticesInOrder) {
    UdpPeer peer(Echo, GetParam());
    NoticeLog log;
    UdpClient c;
    Prepare(c, peer.Host(), peer.Port(), GetParam(), &log);
    EXPECT_FALSE(c.Connected());

    c.Connect();
    EXPECT_EQ(log.Take(), (Strings{"Connected.", "<connected>"}));
    EXPECT_TRUE(c.Connected());
    // On loopback the client's own address is the one it connects to, so both ends show the same
    // host.
    EXPECT_EQ(c.LocalHost(), peer.Host());
    EXPECT_NE(c.LocalPort(), 0);

    // Connect on a connected link closes it first.
    c.Connect();
    EXPECT_EQ(log.Take(), (Strings{"Disconnecting.", "<disconnected>", "Disconnected.",
                                   "Connected.", "<connected>"}));

    c.Disconnect();
    EXPECT_EQ(log.Take(), (Strings{"Disconnecting.", "<disconnected>", "Disconnected."}));
    EXPECT_FALSE(c.Connected());
    c.Disconnect();
    EXPECT_TRUE(log.Take().empty());
}

TEST_P(UdpFamily, OneDatagramPerSendAndPerReceive) {
    Inbox inbox;
    UdpPeer peer(inbox.Script(), GetParam());
    UdpClient c;
    Prepare(c, peer.Host(), peer.Port(), GetParam());
    c.Connect();

    std::string all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<char>(i));
    }
    // The length is given because the first byte is 0; built from the bare literal, the string
    // would be empty.
    const Strings sent = {std::string("\x00\x01\x00\x00\x00\x06\x01\x03\x00\x00\x00\x0A", 12), "A",
                          all};
    for (const auto& s : sent) {
        c.Send(s);
    }
    std::vector<Datagram> got = inbox.WaitFor(sent.size());
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(got[i].bytes, sent[i]) << i;
    }
    EXPECT_EQ(got[0].from.port, c.LocalPort());

    // Two answers queued: each receive takes exactly one.
    peer.SendTo(got[0], "first");
    peer.SendTo(got[0], "second");
    EXPECT_EQ(c.Receive(1000), "first");
    EXPECT_EQ(c.Receive(1000), "second");

    // One byte per 16-bit unit: 0xFF and 0x41 leave as the two bytes FF 41, with no UTF-8 encoding
    // and no high bytes.
    c.SendWide(std::u16string{0xFF, 0x41});
    // The Inbox still holds the three earlier datagrams, so the new one is the fourth.
    got = inbox.WaitFor(sent.size() + 1);
    ASSERT_EQ(got.size(), sent.size() + 1);
    EXPECT_EQ(got.back().bytes, "\xFF\x41");
    peer.SendTo(got[0], std::string("\x00\xFE", 2));
    EXPECT_EQ(c.ReceiveWide(1000), std::u16string(u"\x00\xFE", 2));
}

INSTANTIATE_TEST_SUITE_P(Loopback, UdpFamily, ::testing::Values(LoopFamily::V4, LoopFamily::V6),
                         [](const auto& info) {
                             return info.param == LoopFamily::V4 ? "IPv4" : "IPv6";
                         });

TEST(UdpClient, HostGivenByNameIsResolvedWithANoticeFirst) {
    UdpPeer peer(Echo);
    NoticeLog log;
    UdpClient c;
    Prepare(c, "localhost", peer.Port(), LoopFamily::V4, &log);
    c.Connect();
    EXPECT_EQ(log.Take(), (Strings{"Resolving hostname localhost.", "Connected.", "<connected>"}));
    c.Send("ping");
    EXPECT_EQ(c.Receive(1000), "ping");
}

TEST(UdpClient, ReceiveWaitsAtMostTheTimeoutForAnAnswer) {
    Inbox inbox; // takes requests, never answers
    UdpPeer peer(inbox.Script());
    UdpClient c;
    Prepare(c, peer.Host(), peer.Port(), LoopFamily::V4);
    c.SetReceiveTimeout(200);
    c.Connect();
    c.Send("request");
    auto start = Clock::now();
    EXPECT_EQ(c.Receive(), "");
    long long ms = MsSince(start);
    // The limit is 200 ms; 10 ms of slack allows for timer granularity and truncation, while the
    // upper bound is wide so that a loaded machine does not fail the test.
    EXPECT_GE(ms, 190);
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(c.Receive(0), "");
}

TEST(UdpClient, DatagramsFromAnotherAddressAreNeverTakenAsAnswers) {
    UdpPeer intruder(nullptr);
    UdpPeer slave([&](UdpPeer& p, const Datagram& d) {
        // Another socket on the same host answers first, then the slave itself.
        intruder.SendTo(d.from, "forged answer");
        // The pause lets the other socket's datagram arrive first. Without it the real answer
        // could win the race and the test would prove nothing.
        p.Pause(50);
        p.SendTo(d, "real answer");
    });
    UdpClient c;
    Prepare(c, slave.Host(), slave.Port(), LoopFamily::V4);
    c.Connect();
    c.Send("request");
    EXPECT_EQ(c.Receive(2000), "real answer");
    // The foreign datagram was not merely delayed behind the real one: it does not come out
    // afterwards either.
    EXPECT_EQ(c.Receive(100), "");
}

TEST(UdpClient, NobodyListeningRaisesSocketError10054) {
    UdpClient c;
    Prepare(c, "127.0.0.1", FreeUdpPort(), LoopFamily::V4);
    c.Connect();
    c.Send("request"); // the port-unreachable report comes back after the send
    try {
        std::string got = c.Receive(2000);
        FAIL() << "received " << got.size() << " bytes from nobody";
    } catch (const ESocketError& e) {
        // The expected text joins the Winsock number 10054 with the local system's wording for
        // ECONNRESET.
        EXPECT_EQ(std::string(e.what()), SocketErrorMessage(10054, strerror(ECONNRESET)));
    }
    // The link stays bound; the caller decides to re-open it.
    EXPECT_TRUE(c.Connected());
}

TEST(UdpClient, DiscardInputDropsLateAnswers) {
    std::atomic<int> n{0};
    UdpPeer peer([&](UdpPeer& p, const Datagram& d) {
        // The first request gets two answers, any later one gets "fresh", so the text received
        // tells which request was answered.
        if (++n == 1) {
            p.SendTo(d, "late 1");
            p.SendTo(d, "late 2");
        } else {
            p.SendTo(d, "fresh");
        }
    });
    UdpClient c;
    Prepare(c, peer.Host(), peer.Port(), LoopFamily::V4);
    c.Connect();
    c.Send("old request");
    auto start = Clock::now();
    std::size_t dropped = 0;
    while (dropped < 2 && MsSince(start) < 3000) {
        std::this_thread::sleep_for(5ms);
        // The two datagrams may arrive at different moments, so the counts of several calls are
        // added up. Sending the new request before both are gone could let "late 2" pass for its
        // answer.
        dropped += c.DiscardInput();
    }
    EXPECT_EQ(dropped, 2u);
    c.Send("new request");
    EXPECT_EQ(c.Receive(1000), "fresh");
}

TEST(UdpClient, LocalAddressAndPortAreBound) {
    Inbox inbox;
    UdpPeer peer(inbox.Script());
    UdpClient c;
    Prepare(c, peer.Host(), peer.Port(), LoopFamily::V4);
    const std::uint16_t local = FreeUdpPort();
    c.SetBoundIP("127.0.0.1");
    c.SetBoundPort(local);
    c.Connect();
    EXPECT_EQ(c.LocalPort(), local);
    c.Send("x");
    auto got = inbox.WaitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].from.port, local);
    EXPECT_EQ(got[0].from.host, "127.0.0.1");
}

TEST(UdpClient, FailuresRaiseTheirSocketErrors) {
    UdpPeer holder(nullptr);
    // Each row makes Connect fail in its own way. In the first, holder already occupies the port;
    // in the second, the local address is from a block reserved for documentation, which the host
    // is not expected to own.
    struct Case {
        const char* name;
        std::string host;
        std::string boundIP;
        std::uint16_t boundPort;
        int code;
    } cases[] = {
        {"address in use", "127.0.0.1", "127.0.0.1", holder.Port(), 10048},
        {"address not available", "127.0.0.1", "192.0.2.1", 0, 10049},
        {"no host", "", "", 0, 10039},
    };
    for (const auto& k : cases) {
        NoticeLog log;
        UdpClient c;
        Prepare(c, k.host, 502, LoopFamily::V4, &log);
        c.SetBoundIP(k.boundIP);
        c.SetBoundPort(k.boundPort);
        try {
            c.Connect();
            ADD_FAILURE() << k.name << ": connected";
        } catch (const ESocketError& e) {
            EXPECT_EQ(e.Code(), k.code) << k.name << ": " << e.what();
        }
        EXPECT_FALSE(c.Connected()) << k.name;
        EXPECT_TRUE(log.Take().empty()) << k.name;
    }
    // On a link that was never opened the two directions differ: Send throws 10057, while Receive
    // just returns without data.
    UdpClient closed;
    try {
        closed.Send("x");
        FAIL() << "sent on a closed link";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.Code(), 10057);
    }
    EXPECT_EQ(closed.Receive(1000), ""); // closed: at once, nothing
}

TEST(UdpClient, DisconnectFromAnotherThreadEndsAReceive) {
    Inbox inbox;
    UdpPeer peer(inbox.Script());
    NoticeLog log;
    UdpClient c;
    Prepare(c, peer.Host(), peer.Port(), LoopFamily::V4, &log);
    c.Connect();
    log.Take();

    std::atomic<bool> waiting{false};
    std::promise<std::pair<std::string, long long>> outcome;
    std::thread loop([&] {
        auto start = Clock::now();
        // Set right before the blocking call. The 100 ms sleep after the flag is seen gives the
        // thread time to be inside Receive when Disconnect comes.
        waiting = true;
        std::string got = c.Receive(10000);
        outcome.set_value({got, MsSince(start)});
    });
    while (!waiting) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(100ms);
    c.Disconnect();
    auto f = outcome.get_future();
    ASSERT_EQ(f.wait_for(2s), std::future_status::ready);
    auto [got, ms] = f.get();
    EXPECT_EQ(got, "");
    // Far below the 10000 ms asked for, so the disconnect ended the wait and not the timeout.
    EXPECT_LT(ms, 5000);
    loop.join();
    EXPECT_EQ(log.Take(), (Strings{"Disconnecting.", "<disconnected>", "Disconnected."}));
}

// The receive loop waits in short receives on its thread while the window thread sends one
// request after another and finally closes.
TEST(UdpClient, ReceiveLoopAndSenderOnTwoThreads) {
    UdpPeer peer(Echo);
    UdpClient c;
    Prepare(c, peer.Host(), peer.Port(), LoopFamily::V4);
    c.Connect();

    std::mutex m;
    Strings received;
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        while (!stop) {
            // A short wait bounds how long the loop needs to notice stop when nothing arrives.
            std::string d = c.Receive(50);
            if (!d.empty()) {
                std::lock_guard lk(m);
                received.push_back(d);
            }
        }
    });
    Strings sent;
    for (int i = 0; i < 20; ++i) {
        sent.push_back("request " + std::to_string(i));
        c.Send(sent.back());
        std::this_thread::sleep_for(2ms);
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
    // Closing comes before stop is set, so the loop may call Receive on a closed link; that
    // returns empty and the loop goes on to see the flag. After the join, received can be read
    // without the mutex.
    c.Disconnect();
    stop = true;
    loop.join();
    EXPECT_EQ(received, sent);
}
