// The master against a misbehaving Modbus TCP slave of our own on loopback: answers in
// pieces, late, twice, with junk, with impossible lengths, half and then silence; a peer
// that closes or resets the connection; a refused connect; UDP with nobody listening.
// Every faulty exchange is followed by a normal request that must get the right values.
#include "core/hex.h"
#include "master_fixture.h"
#include "transport/loopback_peer.h"

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

using namespace orvane;
using namespace orvane::test;

namespace {

enum class Fault {
    None,
    TwoPieces,       // split after the MBAP header, 20 ms apart
    ByteByByte,      // one byte per segment, 2 ms apart
    Twice,           // the answer twice in one segment
    Late,            // after the response timeout
    JunkBefore,      // junk bytes ahead of the answer
    LengthZero,      // MBAP length field 0
    LengthFFFF,      // MBAP length field FFFFH
    HalfThenSilence, // half of the answer, then nothing
    CloseAfter,      // answer, then an orderly close
    ResetBefore,     // reset the connection instead of answering
};

std::uint16_t Be16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(b[at]) << 8) |
                                      static_cast<unsigned char>(b[at + 1]));
}

// Answer of a 03H request body (unit, fc, addr, qty) with registers 1000 + address.
std::string ReadAnswerPdu(const std::string& req, std::size_t at) {
    std::uint16_t addr = Be16(req, at + 2);
    std::uint16_t qty = Be16(req, at + 4);
    std::string pdu;
    pdu += req[at];
    pdu += '\x03';
    pdu += static_cast<char>(qty * 2);
    for (std::uint16_t i = 0; i < qty; ++i) {
        std::uint16_t v = static_cast<std::uint16_t>(1000 + addr + i);
        pdu += static_cast<char>(v >> 8);
        pdu += static_cast<char>(v & 0xFF);
    }
    return pdu;
}

std::string Mbap(const std::string& req, const std::string& pdu, int lengthField = -1) {
    std::string h = req.substr(0, 4);
    int len = lengthField >= 0 ? lengthField : static_cast<int>(pdu.size());
    h += static_cast<char>((len >> 8) & 0xFF);
    h += static_cast<char>(len & 0xFF);
    return h + pdu;
}

std::string WithCrc(const std::string& body) {
    return body + HexStrToBytes(HexCRC16(BytesToHex(body)));
}

// A Modbus TCP (or RTU over TCP) slave whose next answers follow a queue of faults.
class FaultSlave {
public:
    explicit FaultSlave(bool rtu) : rtu_(rtu), peer_([this](PeerConn& c) { Serve(c); }) {}
    void Next(Fault f) {
        std::lock_guard<std::mutex> lock(m_);
        faults_.push(f);
    }
    std::uint16_t Port() const { return peer_.Port(); }
    int Accepted() const { return peer_.Accepted(); }
    int Requests() const { return requests_; }

private:
    void Serve(PeerConn& c) {
        while (!c.Stopping()) {
            std::string req = c.ReadExactly(rtu_ ? 8 : 12, 60000);
            if (req.size() < (rtu_ ? 8u : 12u)) {
                return; // closed by the client or stopped
            }
            ++requests_;
            Fault f = Fault::None;
            {
                std::lock_guard<std::mutex> lock(m_);
                if (!faults_.empty()) {
                    f = faults_.front();
                    faults_.pop();
                }
            }
            std::string pdu = ReadAnswerPdu(req, rtu_ ? 0 : 6);
            std::string answer = rtu_ ? WithCrc(pdu) : Mbap(req, pdu);
            switch (f) {
            case Fault::None:
                c.Send(answer);
                break;
            case Fault::TwoPieces:
                c.SendInPieces(answer, rtu_ ? 4 : 6, 20);
                break;
            case Fault::ByteByByte:
                c.SendInPieces(answer, 1, 2);
                break;
            case Fault::Twice:
                c.Send(answer + answer);
                break;
            case Fault::Late:
                c.Pause(900);
                c.Send(answer);
                break;
            case Fault::JunkBefore:
                c.Send(std::string("\x55\xAA\x00", 3) + answer);
                break;
            case Fault::LengthZero:
                c.Send(Mbap(req, pdu, 0));
                break;
            case Fault::LengthFFFF:
                c.Send(Mbap(req, pdu, 0xFFFF));
                break;
            case Fault::HalfThenSilence:
                c.Send(answer.substr(0, answer.size() / 2));
                break;
            case Fault::CloseAfter:
                c.Send(answer);
                c.Pause(30);
                c.CloseGracefully();
                return;
            case Fault::ResetBefore:
                c.Reset();
                return;
            }
        }
    }

    bool rtu_;
    std::mutex m_;
    std::queue<Fault> faults_;
    std::atomic<int> requests_{0};
    TcpPeer peer_;
};

class MasterFaults : public ::testing::Test {
protected:
    void OpenTcp(int mode, std::uint16_t port) {
        master = std::make_unique<TModbusMaster>(view);
        master->Config.WorkMode = mode;
        master->Config.RequestTimeout = 500;
        master->Config.TcpSettings.IP = "127.0.0.1";
        master->Config.TcpSettings.Port = port;
        master->Config.TcpSettings.BoundIP = "127.0.0.1";
        master->Open();
    }
    void WaitOpen() {
        ASSERT_TRUE(WaitUntil([&] { return view.linkOpenButtons && master->LinkOpen(); }))
            << view.linkFailures.size();
    }
    void TearDown() override {
        if (master) {
            master->Close();
        }
        master.reset();
    }
    // A read of 2 registers from `begin`; waits until the wait for it has ended.
    void Read(int begin) {
        ASSERT_TRUE(master->ReadRequest(2, 1, 0, begin, 2).Accepted);
        ASSERT_TRUE(WaitUntil([&] { return !master->Waiting(); }, 4000));
    }
    bool Holds(int begin) {
        return master->ReadValueList[2]->GetNum(begin + 1) == TVariant::FromInt(1000 + begin) &&
               master->ReadValueList[2]->GetNum(begin + 2) == TVariant::FromInt(1001 + begin);
    }

    RecordingView view;
    std::unique_ptr<TModbusMaster> master;
};

struct FaultCase {
    const char* name;
    Fault fault;
    bool answered;           // the faulty exchange itself gets its values
    TRequestOutcome outcome; // how the wait for it ended
    AnswerNoteKind note;     // what the frame that ended it says
};

class MasterFaultTable : public MasterFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(MasterFaultTable, FaultThenNormalRequest) {
    const FaultCase& fc = GetParam();
    FaultSlave slave(false);
    OpenTcp(0, slave.Port());
    WaitOpen();
    slave.Next(fc.fault);
    Read(10);
    if (fc.answered) {
        EXPECT_TRUE(Holds(10));
        EXPECT_EQ(view.ToldNote(), ReadNoteOf(2, 11, 2));
    } else {
        EXPECT_EQ(view.ToldOutcome(), fc.outcome);
        EXPECT_EQ(view.ToldNote().Kind, fc.note);
    }
    // The next, normal request gets its own values: nothing stale is taken for them.
    Pump(fc.fault == Fault::Late ? 600 : 50);
    Read(20);
    EXPECT_TRUE(Holds(20));
    EXPECT_FALSE(master->ReadValueList[2]->GetNum(11) == TVariant::FromInt(1010));
    EXPECT_TRUE(master->LinkOpen());
}

const FaultCase kFaultCases[] = {
    {"TwoPieces", Fault::TwoPieces, true, TRequestOutcome::Accepted, AnswerNoteKind::ReadRegisters},
    {"ByteByByte", Fault::ByteByByte, true, TRequestOutcome::Accepted,
     AnswerNoteKind::ReadRegisters},
    {"Twice", Fault::Twice, true, TRequestOutcome::Accepted, AnswerNoteKind::ReadRegisters},
    {"Late", Fault::Late, false, TRequestOutcome::Timeout, AnswerNoteKind::None},
    {"LengthZero", Fault::LengthZero, false, TRequestOutcome::LengthFailure,
     AnswerNoteKind::LengthFailure},
    {"LengthFFFF", Fault::LengthFFFF, false, TRequestOutcome::LengthFailure,
     AnswerNoteKind::LengthFailure},
    {"HalfThenSilence", Fault::HalfThenSilence, false, TRequestOutcome::Timeout,
     AnswerNoteKind::None},
};

INSTANTIATE_TEST_SUITE_P(Faults, MasterFaultTable, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MasterFaults, JunkAheadOfAnAnswerNeverHangsAndTheNextRequestIsRight) {
    FaultSlave slave(false);
    OpenTcp(0, slave.Port());
    WaitOpen();
    slave.Next(Fault::JunkBefore);
    Read(10); // junk on a TCP stream: the answer may be lost, but the wait ends
    Read(20);
    EXPECT_TRUE(Holds(20));
}

TEST_F(MasterFaults, RtuOverTcpInPiecesIsAccepted) {
    FaultSlave slave(true);
    OpenTcp(4, slave.Port());
    WaitOpen();
    slave.Next(Fault::TwoPieces);
    Read(10);
    EXPECT_TRUE(Holds(10));
    slave.Next(Fault::ByteByByte);
    Read(30);
    EXPECT_TRUE(Holds(30));
}

// The window thread takes answers itself while it is idle. When it is busy (here: asleep for a
// second), the receive loop takes what has waited unclaimed and hands it over: the answer's
// arrival is stamped when the loop took it, not when the window got round to it, and it is
// logged once and judged once.
TEST_F(MasterFaults, AnswerWhileTheWindowThreadIsBusyIsTakenByTheLoop) {
    struct Times : TMasterObserver {
        std::vector<std::int64_t> micros;
        std::vector<TRequestOutcome> outcomes;
        void RequestEnded(int, TRequestOutcome outcome, int, std::int64_t responseMicros) override {
            outcomes.push_back(outcome);
            micros.push_back(responseMicros);
        }
    } times;
    FaultSlave slave(false);
    OpenTcp(0, slave.Port());
    WaitOpen();
    master->Config.RequestTimeout = 3000;
    master->SetObserver(&times);
    Read(10); // the window thread watches the link from now on
    ASSERT_TRUE(Holds(10));
    const std::size_t linesBefore = view.traffic.size();
    ASSERT_TRUE(master->ReadRequest(2, 1, 0, 40, 2).Accepted);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_TRUE(WaitUntil([&] { return !master->Waiting(); }, 4000));
    EXPECT_TRUE(Holds(40));
    ASSERT_EQ(times.outcomes.size(), 2u);
    EXPECT_EQ(times.outcomes.back(), TRequestOutcome::Accepted);
    EXPECT_LT(times.micros.back(), 900000) << "taken only when the window thread woke";
    std::vector<std::string> received;
    for (std::size_t i = linesBefore; i < view.traffic.size(); ++i) {
        if (view.traffic[i].pane == TPane::RecInOut) {
            received.push_back(view.traffic[i].text);
        }
    }
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].size(), 2 * 13u);
    master->SetObserver(nullptr);
}

TEST_F(MasterFaults, PeerCloseShowsTheDisconnectedState) {
    FaultSlave slave(false);
    OpenTcp(0, slave.Port());
    WaitOpen();
    slave.Next(Fault::CloseAfter);
    Read(10);
    EXPECT_TRUE(Holds(10));
    // The next request's loop notices the close.
    master->ReadRequest(2, 1, 0, 20, 2);
    ASSERT_TRUE(WaitUntil([&] { return !view.linkOpenButtons; }, 4000));
    EXPECT_TRUE(view.LastLinkClosed("127.0.0.1:" + std::to_string(slave.Port())));
    EXPECT_EQ(view.glyph, 0);
    EXPECT_FALSE(master->LinkOpen());
}

TEST_F(MasterFaults, ResetDuringAWaitShowsTheClosedStateAndReconnectRecovers) {
    FaultSlave slave(false);
    OpenTcp(0, slave.Port());
    WaitOpen();
    slave.Next(Fault::ResetBefore);
    master->ReadRequest(2, 1, 0, 10, 2);
    // The loop sees the reset at once: the closed state, the wait ended without a timeout.
    ASSERT_TRUE(WaitUntil([&] { return !view.linkOpenButtons && !master->Waiting(); }, 4000));
    const std::string name = "127.0.0.1:" + std::to_string(slave.Port());
    EXPECT_TRUE(view.LastLinkClosed(name));
    EXPECT_EQ(view.glyph, 0);
    EXPECT_FALSE(view.sendEnabled);
    EXPECT_TRUE(master->LinkLost());
    Pump(700); // longer than the response timeout
    ASSERT_FALSE(view.ends.empty());
    EXPECT_EQ(view.ends.back().Outcome, TRequestOutcome::LinkClosed);
    for (const TRequestEnd& end : view.ends) {
        EXPECT_NE(end.Outcome, TRequestOutcome::Timeout);
    }
    // The reconnect of automatic reading runs off this thread and brings the link back.
    master->Reconnect();
    WaitOpen();
    ASSERT_TRUE(WaitUntil([&] { return master->SendAllowed(); }));
    EXPECT_FALSE(master->LinkLost());
    Read(20);
    EXPECT_TRUE(Holds(20));
    EXPECT_GE(slave.Accepted(), 2);
}

TEST_F(MasterFaults, UserCloseAfterAResetAlwaysEndsInTheClosedState) {
    FaultSlave slave(false);
    OpenTcp(0, slave.Port());
    WaitOpen();
    slave.Next(Fault::ResetBefore);
    master->ReadRequest(2, 1, 0, 10, 2);
    Pump(20); // the reset may or may not have been seen yet
    view.linkStates.clear();
    view.linkOpenButtons = true;
    view.glyph = 1;
    master->Close();
    ASSERT_TRUE(WaitUntil([&] { return !view.linkStates.empty(); }));
    Pump(50);
    EXPECT_TRUE(view.LastLinkClosed("127.0.0.1:" + std::to_string(slave.Port())));
    EXPECT_FALSE(view.linkOpenButtons);
    EXPECT_EQ(view.glyph, 0);
    EXPECT_FALSE(master->Waiting());
    EXPECT_FALSE(master->LinkLost()); // the user's close: no automatic reconnect
}

TEST_F(MasterFaults, RefusedConnectIsReported) {
    ReservedTcpPort refused;
    OpenTcp(0, refused.Port());
    ASSERT_TRUE(WaitUntil([&] { return !view.connectPending && !view.linkFailures.empty(); }));
    const TLinkFailure& f = view.linkFailures.back();
    EXPECT_EQ(f.Link, "127.0.0.1:" + std::to_string(refused.Port()));
    EXPECT_FALSE(f.Serial || f.WhileSending || f.WhileReceiving || f.Lost);
    EXPECT_EQ(f.Errno, ECONNREFUSED);
    // The socket layer's own report: the number and the system's text.
    EXPECT_EQ(f.Message.rfind("Socket Error # 10061", 0), 0u) << f.Message;
    EXPECT_NE(f.Message.find("Connection refused"), std::string::npos) << f.Message;
    EXPECT_EQ(view.glyph, 0);
    EXPECT_FALSE(master->LinkOpen());
    EXPECT_FALSE(view.linkOpenButtons);
}

TEST_F(MasterFaults, CloseDuringAConnectReturnsPromptly) {
    FullBacklogListener silent;
    master = std::make_unique<TModbusMaster>(view);
    master->Config.WorkMode = 0;
    master->Config.TCPConnectTimeout = 10000;
    master->Config.TcpSettings.IP = "127.0.0.1";
    master->Config.TcpSettings.Port = silent.Port();
    master->Open();
    Pump(100);
    EXPECT_TRUE(view.connectPending);
    master->Close();
    // The connect was aborted: it ends long before its own 10 s limit.
    ASSERT_TRUE(WaitUntil([&] { return !view.connectPending; }));
    EXPECT_FALSE(master->LinkOpen());
}

TEST_F(MasterFaults, DestroyingTheMasterWhileWaitingNeverHangs) {
    FaultSlave slave(false);
    OpenTcp(0, slave.Port());
    WaitOpen();
    slave.Next(Fault::HalfThenSilence);
    master->ReadRequest(2, 1, 0, 10, 2);
    Pump(30);
    master.reset(); // the loop is waiting on the link
    SUCCEED();
}

TEST_F(MasterFaults, UdpWithNobodyListeningReportsAndTimesOut) {
    master = std::make_unique<TModbusMaster>(view);
    master->Config.WorkMode = 1;
    master->Config.RequestTimeout = 500;
    master->Config.UdpSettings.IP = "127.0.0.1";
    master->Config.UdpSettings.Port = FreeUdpPort();
    master->Config.UdpSettings.BoundIP = "127.0.0.1";
    master->Open();
    ASSERT_TRUE(WaitUntil([&] { return view.linkOpenButtons && master->LinkOpen(); }));
    master->ReadRequest(2, 1, 0, 0, 2);
    // The port-unreachable report re-opens the link during the wait; the send buttons stay
    // off while the request is outstanding, so automatic reading sends nothing meanwhile.
    ASSERT_TRUE(WaitUntil([&] { return view.CountNotices("Connected.") >= 2; }, 4000));
    Pump(20);
    EXPECT_TRUE(master->Waiting());
    EXPECT_FALSE(view.sendEnabled);
    EXPECT_FALSE(master->SendAllowed());
    ASSERT_TRUE(WaitUntil([&] { return !master->Waiting(); }, 4000));
    EXPECT_EQ(view.ToldOutcome(), TRequestOutcome::Timeout);
    EXPECT_TRUE(view.sendEnabled);
    // The reset the loop met and recovered from (the receive pane's "connection broken,
    // retrying" line).
    int resets = 0;
    for (const TLinkFailure& f : view.linkFailures) {
        resets += (f.WhileReceiving || f.WhileSending) &&
                          f.Message.find("Socket Error # 10054") != std::string::npos
                      ? 1
                      : 0;
    }
    EXPECT_GE(resets, 1);
    EXPECT_TRUE(master->LinkOpen()); // the loop re-opened the link and kept waiting
}

TEST_F(MasterFaults, SerialStreamWithoutRequestIsLoggedAndNeverKept) {
    PtyPair pty;
    master = std::make_unique<TModbusMaster>(view);
    master->Config.WorkMode = 2;
    master->Config.RtuSettings.Comm = pty.PathA();
    master->Config.RtuSettings.BaudText = "115200";
    master->Config.RtuSettings.RI = 5;
    master->Open();
    ASSERT_TRUE(WaitUntil([&] { return master->LinkOpen() && view.linkOpenButtons; }));
    PtyPeer peer(pty.PathB());
    std::string chunk(4096, '\x5A');
    for (int i = 0; i < 40; ++i) { // 160 KiB nobody asked for
        peer.WriteAll(chunk);
        Pump(2);
    }
    auto logged = [&] {
        std::size_t digits = 0;
        for (const auto& l : view.traffic) {
            digits += l.pane == TPane::RecInOut ? l.text.size() : 0;
        }
        return digits / 2;
    };
    ASSERT_TRUE(WaitUntil([&] { return logged() >= 40 * chunk.size(); }));
    EXPECT_EQ(logged(), 40 * chunk.size()); // every byte once
    EXPECT_TRUE(master->ReadStringCopy().empty());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
