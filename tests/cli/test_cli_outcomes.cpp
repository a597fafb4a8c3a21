// orvane-cli's exit status and message come from how the master says a request ended:
// - an exception reply to any function (raw frames included) exits 4 and names its code,
//   over Modbus TCP and RTU over TCP, against orvane-slave (--exception) and pymodbus (a
//   gateway's 0BH for a unit it does not serve);
// - an answer that does not fit the request exits 5 and says how, against a scripted slave;
//   each such exchange is followed by a normal read with the right values;
// - a refused connection gives the system's text, never a Winsock number.
#include "cli/cli_master.h"
#include "core/framing.h"
#include "core/hex.h"
#include "master/master_fixture.h" // SlaveProcess
#include "slave/program_process.h"
#include "slave/slave_peer.h"
#include "transport/loopback_peer.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#ifndef ORVANE_CLI_PROGRAM
#error "ORVANE_CLI_PROGRAM names the orvane-cli executable"
#endif

using namespace orvane;
using namespace orvane::test;

namespace {

struct Raw {
    const char* function; // as the message names it
    const char* body;     // after the unit identifier
};

// One request of each function, well formed.
const Raw kRaw[] = {
    {"01", "01 00 00 00 01"},
    {"02", "02 00 00 00 01"},
    {"03", "03 00 00 00 01"},
    {"04", "04 00 00 00 01"},
    {"05", "05 00 00 FF 00"},
    {"06", "06 00 00 00 01"},
    {"07", "07"},
    {"08", "08 00 00 12 34"},
    {"0B", "0B"},
    {"0C", "0C"},
    {"0F", "0F 00 00 00 01 01 01"},
    {"10", "10 00 00 00 01 02 00 01"},
    {"11", "11"},
    {"14", "14 07 06 00 01 00 00 00 01"},
    {"15", "15 09 06 00 01 00 00 00 01 00 05"},
    {"16", "16 00 00 FF FF 00 00"},
    {"17", "17 00 00 00 01 00 00 00 01 02 00 05"},
    {"18", "18 00 00"},
    {"2B", "2B 0E 01 00"},
    {"42", "42 00 00"}, // no function of the protocol
};

struct Peer {
    const char* name;
    const char* mode;   // orvane-cli --mode
    const char* framer; // pymodbus framer
};
const Peer kPeers[] = {{"ModbusTcp", "tcp", "socket"}, {"RtuOverTcp", "rtu-tcp", "rtu"}};

class CliExceptions : public ::testing::TestWithParam<Peer> {};

TEST_P(CliExceptions, EveryExceptionReplyExitsFourAndNamesItsCode) {
    const SlaveModeCase ours{GetParam().name, GetParam().mode, "tcp", GetParam().framer};
    auto slave = StartOurSlave(ours, {"--exception", "3"});
    const std::string port = std::to_string(slave->Port());
    for (const Raw& r : kRaw) {
        const ProgramResult p =
            RunProgram({ORVANE_CLI_PROGRAM, "--mode", GetParam().mode, "--port", port, "--timeout",
                        "3000", "raw", std::string("01 ") + r.body});
        EXPECT_EQ(p.Status, 4) << r.function << ": " << p.Err;
        EXPECT_NE(p.Err.find(std::string("function ") + r.function +
                             "H: exception 03H: illegal data value"),
                  std::string::npos)
            << r.function << ": " << p.Err;
        EXPECT_FALSE(p.Out.empty()) << r.function; // the answer is printed
    }
    // The read commands exit 4 the same way.
    const ProgramResult read = RunProgram(
        {ORVANE_CLI_PROGRAM, "--mode", GetParam().mode, "--port", port, "read", "coils", "0", "4"});
    EXPECT_EQ(read.Status, 4) << read.Err;
    const ProgramResult write = RunProgram({ORVANE_CLI_PROGRAM, "--mode", GetParam().mode, "--port",
                                            port, "write", "register", "0", "5", "6"});
    EXPECT_EQ(write.Status, 4) << write.Err;
    EXPECT_NE(write.Err.find("function 10H: exception 03H"), std::string::npos) << write.Err;
}

TEST_P(CliExceptions, PymodbusGatewayExceptionsExitFour) {
    SlaveProcess slave("tcp", GetParam().framer, {}, 1, "127.0.0.1", {"--gateway"});
    const std::string port = std::to_string(slave.Port());
    int answered = 0;
    for (const Raw& r : kRaw) {
        // Unit 5 is not served: pymodbus answers as a gateway whose target failed (0BH), or
        // refuses a function it does not know (01H).
        const ProgramResult p =
            RunProgram({ORVANE_CLI_PROGRAM, "--mode", GetParam().mode, "--port", port, "--timeout",
                        "1500", "raw", std::string("05 ") + r.body});
        if (p.Status == 3) {
            // pymodbus cannot frame every function code over RTU (it drops what it cannot
            // frame): no answer is no exception.
            EXPECT_EQ(std::string(GetParam().framer), "rtu") << r.function << ": " << p.Err;
            continue;
        }
        ++answered;
        EXPECT_EQ(p.Status, 4) << r.function << ": " << p.Err;
        const bool gateway = p.Err.find("exception 0BH: gateway target device failed to respond") !=
                             std::string::npos;
        const bool illegal = p.Err.find("exception 01H: illegal function") != std::string::npos;
        EXPECT_TRUE(gateway || illegal) << r.function << ": " << p.Err;
        EXPECT_NE(p.Err.find(std::string("function ") + r.function + "H:"), std::string::npos)
            << p.Err;
    }
    EXPECT_GE(answered, 15);
}

INSTANTIATE_TEST_SUITE_P(Peers, CliExceptions, ::testing::ValuesIn(kPeers),
                         [](const auto& info) { return std::string(info.param.name); });

// A slave of our own over TCP that answers the k-th request with script(k, request PDU)
// (unit identifier first); an empty answer is the right one for a holding-register read
// (1000 + address).
class ScriptedSlave {
public:
    using Script = std::function<std::string(int, const std::string&)>;
    ScriptedSlave(WorkMode mode, Script script)
        : mode_(mode), script_(std::move(script)), peer_([this](PeerConn& c) { Serve(c); }) {}
    int Port() const { return peer_.Port(); }

private:
    void Serve(PeerConn& c) {
        std::string buf;
        while (!c.Stopping()) {
            bool closed = false;
            buf += c.Read(50, &closed);
            if (closed) {
                return;
            }
            const bool mbap = EnvelopeOf(mode_) == Envelope::Mbap;
            const std::size_t head = mbap ? 6 : 0;
            const std::size_t need = mbap ? 12 : 8; // reads: 6-byte PDU
            while (buf.size() >= need) {
                const std::string pdu = buf.substr(head, 6);
                const int id = mbap ? static_cast<unsigned char>(buf[0]) * 256 +
                                          static_cast<unsigned char>(buf[1])
                                    : 0;
                buf.erase(0, need);
                std::string answer = script_(n_++, pdu);
                if (answer.empty()) {
                    const int address = static_cast<unsigned char>(pdu[2]) * 256 +
                                        static_cast<unsigned char>(pdu[3]);
                    const int qty = static_cast<unsigned char>(pdu[5]);
                    answer = pdu.substr(0, 2) + static_cast<char>(2 * qty);
                    for (int i = 0; i < qty; ++i) {
                        const int v = 1000 + address + i;
                        answer += static_cast<char>(v >> 8);
                        answer += static_cast<char>(v & 0xFF);
                    }
                }
                c.Send(HexStrToBytes(FrameHex(mode_, BytesToHex(answer), id)));
            }
        }
    }

    WorkMode mode_;
    Script script_;
    int n_ = 0;
    TcpPeer peer_;
};

class CliMismatch : public ::testing::TestWithParam<Peer> {};

TEST_P(CliMismatch, AnswersThatDoNotFitExitFiveAndSayHow) {
    struct Case {
        std::string answer; // unit identifier and PDU
        int status;
        const char* message;
    };
    const std::vector<Case> cases = {
        // a read of 10 registers answered with 2, and with 5 (half)
        {HexStrToBytes("010304000A000B"), 5,
         "the answer to function 03H carries byte count 4 where 20 was expected"},
        {HexStrToBytes("01030A00010002000300040005"), 5,
         "the answer to function 03H carries byte count 10 where 20 was expected"},
        // one register more than asked
        {HexStrToBytes("010316") + std::string(22, '\x01'), 5,
         "the answer to function 03H carries byte count 22 where 20 was expected"},
    };
    const WorkMode mode =
        std::string(GetParam().mode) == "tcp" ? WorkMode::ModbusTcp : WorkMode::RtuOverTcp;
    for (const Case& c : cases) {
        // The faulty answer first, then right ones.
        ScriptedSlave slave(
            mode, [&](int k, const std::string&) { return k == 0 ? c.answer : std::string(); });
        const std::string port = std::to_string(slave.Port());
        const ProgramResult bad =
            RunProgram({ORVANE_CLI_PROGRAM, "--mode", GetParam().mode, "--port", port, "--timeout",
                        "3000", "read", "holding", "0", "10"});
        EXPECT_EQ(bad.Status, c.status) << bad.Err;
        EXPECT_NE(bad.Err.find(c.message), std::string::npos) << bad.Err;
        const ProgramResult good =
            RunProgram({ORVANE_CLI_PROGRAM, "--mode", GetParam().mode, "--port", port, "--output",
                        "csv", "read", "holding", "7", "2"});
        EXPECT_EQ(good.Status, 0) << good.Err;
        EXPECT_NE(good.Out.find(",1007,"), std::string::npos) << good.Out;
        EXPECT_NE(good.Out.find(",1008"), std::string::npos) << good.Out;
    }
}

TEST_P(CliMismatch, AnotherFunctionIsToldAsSuch) {
    const bool mbap = std::string(GetParam().mode) == "tcp";
    const WorkMode mode = mbap ? WorkMode::ModbusTcp : WorkMode::RtuOverTcp;
    ScriptedSlave slave(mode, [](int k, const std::string&) {
        return k == 0 ? HexStrToBytes("010404000A000B") : std::string();
    });
    const std::string port = std::to_string(slave.Port());
    const ProgramResult bad = RunProgram({ORVANE_CLI_PROGRAM, "--mode", GetParam().mode, "--port",
                                          port, "--timeout", "400", "read", "holding", "0", "2"});
    if (mbap) {
        // With the request's identifier it is the slave's answer: at once.
        EXPECT_EQ(bad.Status, 5) << bad.Err;
        EXPECT_NE(bad.Err.find("function code 04H answered to 03H"), std::string::npos) << bad.Err;
    } else {
        // Perhaps another request's: the wait goes on, and its end says what came.
        EXPECT_EQ(bad.Status, 3) << bad.Err;
        EXPECT_NE(bad.Err.find("that fits the request (an answer of function 04H came to "
                               "function 03H)"),
                  std::string::npos)
            << bad.Err;
    }
    const ProgramResult good = RunProgram({ORVANE_CLI_PROGRAM, "--mode", GetParam().mode, "--port",
                                           port, "read", "holding", "3", "1"});
    EXPECT_EQ(good.Status, 0) << good.Err;
    EXPECT_NE(good.Out.find("1003"), std::string::npos) << good.Out;
}

INSTANTIATE_TEST_SUITE_P(Peers, CliMismatch, ::testing::ValuesIn(kPeers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliLinkFailure, RefusedConnectionGivesTheSystemsText) {
    // A port nothing listens on: take a free one and close it.
    int port = 0;
    {
        TcpPeer probe([](PeerConn&) {});
        port = probe.Port();
    }
    const ProgramResult p = RunProgram(
        {ORVANE_CLI_PROGRAM, "--port", std::to_string(port), "read", "holding", "0", "1"});
    EXPECT_EQ(p.Status, 2) << p.Err;
    EXPECT_NE(p.Err.find("cannot open 127.0.0.1:" + std::to_string(port) + ": Connection refused"),
              std::string::npos)
        << p.Err;
    EXPECT_EQ(p.Err.find("10061"), std::string::npos) << p.Err;
    EXPECT_EQ(p.Err.find("Socket Error"), std::string::npos) << p.Err;
}

TEST(CliLinkFailure, MissingSerialDeviceGivesTheSystemsText) {
    const ProgramResult p = RunProgram({ORVANE_CLI_PROGRAM, "--mode", "rtu", "--device",
                                        "/dev/orvane-no-such-port", "read", "holding", "0", "1"});
    EXPECT_EQ(p.Status, 2) << p.Err;
    EXPECT_NE(p.Err.find("cannot open /dev/orvane-no-such-port: No such file or directory"),
              std::string::npos)
        << p.Err;
    for (unsigned char c : p.Err) {
        EXPECT_LT(c, 0x80) << p.Err; // no Chinese text cut into the message
    }
}

} // namespace

namespace {

TEST(CliLinkFailure, PermissionHintIsASentenceWithTheGroupAndTheCommand) {
    struct Case {
        const char* group;
        int error;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"dialout", EACCES,
         "Permission denied. Add your user to the group dialout that owns the device "
         "(sudo usermod -aG dialout USER) and log in again."},
        {"uucp", EACCES,
         "Permission denied. Add your user to the group uucp that owns the device "
         "(sudo usermod -aG uucp USER) and log in again."},
        {"", EACCES,
         "Permission denied. Add your user to the group dialout that owns the device "
         "(sudo usermod -aG dialout USER) and log in again."},
        {"root", EACCES,
         "Permission denied. The device is for root only; a udev rule can give it to the "
         "dialout group."},
        {"dialout", ENOENT, "No such file or directory"},
        {"dialout", EBUSY, "Device or resource busy"},
    };
    for (const Case& c : cases) {
        TLinkFailure f;
        f.Serial = true;
        f.Errno = c.error;
        f.SystemText = std::strerror(c.error);
        f.Group = c.group;
        EXPECT_EQ(cli::LinkFailureText(f), c.text) << c.group << " " << c.error;
    }
    TLinkFailure lock;
    lock.Serial = true;
    lock.Errno = EBUSY;
    lock.LockHolder = 4242;
    EXPECT_EQ(cli::LinkFailureText(lock), "the port is in use by process 4242");
}

} // namespace

namespace {

// A register's characters that start like a formula ("=1", "@A", "+B") are written to CSV
// with the apostrophe the value history's writer puts in front; numbers stay numbers.
TEST(CliCsv, CellsThatWouldRunAsFormulasAreGuarded) {
    const SlaveModeCase ours{"ModbusTcp", "tcp", "tcp", "socket"};
    auto slave = StartOurSlave(ours, {"--holding", "0=0x3D31,0x4041,0x2B42,0x3132"});
    const ProgramResult p =
        RunProgram({ORVANE_CLI_PROGRAM, "--port", std::to_string(slave->Port()), "read", "holding",
                    "0", "4", "--format", "21", "--output", "csv"});
    ASSERT_EQ(p.Status, 0) << p.Err;
    const std::string check = "import csv, sys\n"
                              "rows = list(csv.reader(sys.argv[1].splitlines()))\n"
                              "assert rows[1][3:] == ['15665', \"'=1\", '16449', \"'@A\","
                              " '11074', \"'+B\", '12594', '12'], rows[1]\n";
    const ProgramResult r = RunProgram({"/usr/bin/python3", "-c", check, p.Out});
    EXPECT_EQ(r.Status, 0) << r.Err << "\n" << p.Out;
}

} // namespace

namespace {

// A slave that closes the connection instead of answering: exit 2, said as what happened.
TEST(CliLinkFailure, SlaveClosingDuringTheWaitIsALinkFailure) {
    TcpPeer peer([](PeerConn& c) {
        bool closed = false;
        while (!c.Stopping() && c.Read(50, &closed).empty() && !closed) {
        }
        c.CloseGracefully();
    });
    const ProgramResult p = RunProgram({ORVANE_CLI_PROGRAM, "--port", std::to_string(peer.Port()),
                                        "--timeout", "3000", "read", "holding", "0", "1"});
    EXPECT_EQ(p.Status, 2) << p.Err;
    EXPECT_NE(p.Err.find("the link to 127.0.0.1:" + std::to_string(peer.Port()) +
                         " closed during the wait"),
              std::string::npos)
        << p.Err;
}

} // namespace
