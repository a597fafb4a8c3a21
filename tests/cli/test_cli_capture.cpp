// orvane-cli --pcap: the capture of a run read back by tshark, in all eight work modes against
// the independent pymodbus slave and orvane-slave (serial modes over pty pairs): every request
// and answer of repeated reads, writes, exception replies and raw frames, the link's events,
// a scan's probes; a run ended by a signal leaves a file tshark reads; a file that cannot be
// written ends the run before it starts.
#include "log/capture_check.h"
#include "master/master_fixture.h" // kModeCases, PtyPair, SlaveProcess
#include "slave/program_process.h"
#include "slave/slave_peer.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#ifndef ORVANE_CLI_PROGRAM
#error "ORVANE_CLI_PROGRAM names the orvane-cli executable"
#endif

using namespace orvane;
using namespace orvane::test;
namespace fs = std::filesystem;

namespace {

const char* const kModeOption[] = {"tcp",     "udp",     "rtu",       "ascii",
                                   "rtu-tcp", "rtu-udp", "ascii-tcp", "ascii-udp"};

#define REQUIRE_TSHARK()                                                                           \
    do {                                                                                           \
        if (!HaveTshark()) {                                                                       \
            GTEST_SKIP() << "tshark is not installed (scripts/setup.sh test installs it)";         \
        }                                                                                          \
    } while (0)

class Folder {
public:
    Folder() {
        char name[] = "/tmp/orvane-cli-capture-XXXXXX";
        path_ = ::mkdtemp(name) != nullptr ? name : "/tmp";
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (fs::path(path_) / name).string(); }

private:
    std::string path_;
};

std::vector<std::string> EventsOf(const std::string& file, int port) {
    std::vector<std::string> out;
    for (const CapturedPacket& p : ReadCapture(file, port)) {
        if (p.Event()) {
            out.push_back(p.Comment);
        }
    }
    return out;
}

// The link options of a mode's slave, the port tshark takes as the slave's (0: serial).
struct Link {
    std::vector<std::string> Args;
    int Port = 0;
};

class CliCaptureModes : public ::testing::TestWithParam<ModeCase> {
protected:
    ProgramResult Cli(const Link& link, const std::vector<std::string>& args) {
        std::vector<std::string> all{ORVANE_CLI_PROGRAM};
        all.insert(all.end(), link.Args.begin(), link.Args.end());
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram(all);
    }
    Folder dir;
};

TEST_P(CliCaptureModes, PymodbusRunsReadBackByTshark) {
    REQUIRE_TSHARK();
    const ModeCase& c = GetParam();
    const WorkMode mode = WorkModeFromInt(c.mode);
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<SlaveProcess> slave;
    Link link;
    if (std::string(c.transport) == "serial") {
        pty = std::make_unique<PtyPair>();
        slave = std::make_unique<SlaveProcess>("serial", c.framer, pty->PathB());
        link.Args = {
            "--mode", kModeOption[c.mode], "--device", pty->PathA(), "--baud", "115200", "--ri",
            "5"};
    } else {
        slave = std::make_unique<SlaveProcess>(c.transport, c.framer);
        link.Port = slave->Port();
        link.Args = {"--mode", kModeOption[c.mode], "--port", std::to_string(link.Port)};
    }
    link.Args.insert(link.Args.end(), {"--timeout", "5000"});

    // Repeated reads: three requests, three answers, between the link's open and close.
    const std::string reads = dir.File("reads.pcapng");
    ProgramResult r = Cli(
        link, {"--pcap", reads, "read", "holding", "0", "4", "--repeat", "3", "--interval", "0"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    ExpectExchanges(reads, link.Port, mode, {{1, 3}, {1, 3}, {1, 3}});
    EXPECT_EQ(EventsOf(reads, link.Port), (std::vector<std::string>{"link opened", "link closed"}));

    // A write, an exception reply, a raw frame: one run each.
    const std::string write = dir.File("write.pcapng");
    r = Cli(link, {"--pcap", write, "write", "register", "2", "77", "88"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    ExpectExchanges(write, link.Port, mode, {{1, 16}});
    const std::string exception = dir.File("exception.pcapng");
    r = Cli(link, {"--pcap", exception, "read", "input", "198", "4"});
    ASSERT_EQ(r.Status, 4) << r.Err;
    ExpectExchanges(exception, link.Port, mode, {{1, 4, true}});
    const std::string raw = dir.File("raw.pcapng");
    r = Cli(link, {"--pcap", raw, "raw", "01 01 00 00 00 10"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::vector<CapturedPacket> frames = ExpectExchanges(raw, link.Port, mode, {{1, 1}});
    if (EnvelopeOf(mode) == Envelope::AsciiLrc && frames.size() == 2) {
        // ASCII: the bytes as they went, the request as framed by hand: ":010100000010EE\r\n".
        EXPECT_EQ(frames[0].Payload, "3a30313031303030303030313045450d0a");
        // The answer is the bytes the slave sent, printed by orvane-cli in hex too.
        std::string hex;
        for (char ch : r.Out) {
            if (std::isxdigit(static_cast<unsigned char>(ch))) {
                hex += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
        }
        EXPECT_EQ(frames[1].Payload, hex);
    }
}

TEST_P(CliCaptureModes, OrvaneSlaveRunReadBackByTshark) {
    REQUIRE_TSHARK();
    const ModeCase& c = GetParam();
    const WorkMode mode = WorkModeFromInt(c.mode);
    auto slave = StartOurSlave(kSlaveModes[c.mode], {"--unit", "7"});
    Link link;
    if (IsSerialMode(mode)) {
        link.Args = {
            "--mode", kModeOption[c.mode], "--device", slave->Where(), "--baud", "115200", "--ri",
            "5"};
    } else {
        link.Port = slave->Port();
        link.Args = {"--mode", kModeOption[c.mode], "--port", std::to_string(link.Port)};
    }
    link.Args.insert(link.Args.end(), {"--timeout", "5000", "--slave", "7"});
    const std::string file = dir.File("ours.pcapng");
    const ProgramResult r =
        Cli(link, {"--pcap", file, "read", "coils", "0", "20", "--repeat", "2", "--interval", "0"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    ExpectExchanges(file, link.Port, mode, {{7, 1}, {7, 1}});
}

INSTANTIATE_TEST_SUITE_P(EightModes, CliCaptureModes, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A scan's probes: every request, the answers of the units that are there.
TEST(CliCapture, ScanProbesAreCaptured) {
    REQUIRE_TSHARK();
    auto slave = StartOurSlave(kSlaveModes[0], {"--unit", "2,4"});
    Folder dir;
    const std::string file = dir.File("scan.pcapng");
    const ProgramResult r =
        RunProgram({ORVANE_CLI_PROGRAM, "--port", std::to_string(slave->Port()), "--pcap", file,
                    "scan", "--from", "1", "--to", "5", "--probe-timeout", "100"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    ExpectCleanCapture(file, slave->Port());
    std::vector<std::string> sentUnits, answeredUnits;
    for (const CapturedPacket& p : ReadCapture(file, slave->Port())) {
        if (!p.Event()) {
            (p.Sent() ? sentUnits : answeredUnits).push_back(p.MbapUnit);
        }
    }
    EXPECT_EQ(sentUnits, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(answeredUnits, (std::vector<std::string>{"2", "4"}));
}

// Ctrl-C (SIGINT) or SIGTERM in the middle of endless reads: the file holds whole packets
// up to the end, the link's close among them.
TEST(CliCapture, InterruptedRunLeavesAValidFile) {
    REQUIRE_TSHARK();
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        SlaveProcess slave("tcp", "socket");
        Folder dir;
        const std::string file = dir.File("interrupted.pcapng");
        ServerProcess cli({ORVANE_CLI_PROGRAM, "--port", std::to_string(slave.Port()), "--pcap",
                           file, "read", "holding", "0", "2", "--repeat", "0", "--interval",
                           "0.005"});
        // The first record has arrived: the run is under way; let it make some more.
        ::poll(nullptr, 0, 300);
        ::kill(cli.Pid(), signal);
        EXPECT_EQ(cli.WaitForExit(), 0);
        ExpectCleanCapture(file, slave.Port());
        const std::vector<CapturedPacket> all = ReadCapture(file, slave.Port());
        ASSERT_GE(all.size(), 6u);
        EXPECT_EQ(all.front().Comment, "link opened");
        EXPECT_EQ(all.back().Comment, "link closed");
        std::size_t sent = 0, received = 0;
        for (const CapturedPacket& p : all) {
            if (!p.Event()) {
                (p.Sent() ? sent : received) += 1;
                EXPECT_EQ(p.Function, "3");
            }
        }
        // The last request may have been given up unanswered.
        EXPECT_TRUE(sent == received || sent == received + 1) << sent << " " << received;
    }
}

// Answers that come after the response timeout are in the capture like any bytes received:
// the master passes them over as late, the file keeps them, each after its request.
TEST(CliCapture, LateAnswersAreCaptured) {
    REQUIRE_TSHARK();
    for (int m : {0, 4}) { // Modbus TCP, RTU over TCP
        SCOPED_TRACE(kSlaveModes[m].name);
        auto slave = StartOurSlave(kSlaveModes[m], {"--delay", "300"});
        Folder dir;
        const std::string file = dir.File("late.pcapng");
        const ProgramResult r =
            RunProgram({ORVANE_CLI_PROGRAM, "--mode", kModeOption[m], "--port",
                        std::to_string(slave->Port()), "--timeout", "100", "--pcap", file, "read",
                        "holding", "0", "2", "--repeat", "2", "--interval", "0.6"});
        EXPECT_EQ(r.Status, 3) << r.Err; // no answer within the timeout
        // The first answer came during the pause; the run ended before the second.
        ExpectExchanges(file, slave->Port(), WorkModeFromInt(m), {{1, 3}, {1, 3}}, true);
    }
}

// An answer sent in two pieces, 50 ms apart: two packets as the traffic log has two lines,
// neither a whole frame, so both are plain data; together they are the answer's bytes.
TEST(CliCapture, AnswerInPiecesIsEveryByteReceived) {
    REQUIRE_TSHARK();
    auto slave = StartOurSlave(kSlaveModes[0], {"--split"});
    Folder dir;
    const std::string file = dir.File("split.pcapng");
    const ProgramResult r = RunProgram({ORVANE_CLI_PROGRAM, "--port", std::to_string(slave->Port()),
                                        "--pcap", file, "raw", "01 03 00 00 00 02"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    ExpectCleanCapture(file, slave->Port());
    std::vector<CapturedPacket> frames;
    for (const CapturedPacket& p : ReadCapture(file, slave->Port())) {
        if (!p.Event()) {
            frames.push_back(p);
        }
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].Dissector, "mbtcp");
    std::string answer;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].Direction, "1");
        EXPECT_EQ(frames[i].Dissector, "data");
        EXPECT_EQ(frames[i].Comment, "Modbus TCP: not one whole frame");
        answer += frames[i].Payload;
    }
    std::string printed; // orvane-cli prints the answer's bytes in hex
    for (char ch : r.Out) {
        if (std::isxdigit(static_cast<unsigned char>(ch))) {
            printed += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
    }
    EXPECT_EQ(answer, printed);
    EXPECT_EQ(answer.size(), 2u * 13u); // MBAP header, unit, function, byte count, 2 registers
}

// A link that cannot be opened: the capture holds the failure with its reason.
TEST(CliCapture, FailedOpenIsALinkEvent) {
    REQUIRE_TSHARK();
    int port = 0;
    {
        auto slave = StartOurSlave(kSlaveModes[0], {});
        port = slave->Port();
    } // gone: nobody listens on the port now
    Folder dir;
    const std::string file = dir.File("refused.pcapng");
    const ProgramResult r = RunProgram({ORVANE_CLI_PROGRAM, "--port", std::to_string(port),
                                        "--pcap", file, "read", "holding", "0", "1"});
    EXPECT_EQ(r.Status, 2) << r.Err;
    ExpectCleanCapture(file, port);
    const std::vector<CapturedPacket> all = ReadCapture(file, port);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].Comment.rfind("link failed: ", 0), 0u) << all[0].Comment;
}

// A file that cannot be written: a clear message and status 1, and no request is sent.
TEST(CliCapture, UnwritableFileEndsTheRunBeforeItStarts) {
    auto slave = StartOurSlave(kSlaveModes[0], {});
    Folder dir;
    for (const std::string& path : {std::string("/nonexistent-folder/x.pcapng"), dir.File("")}) {
        const ProgramResult r =
            RunProgram({ORVANE_CLI_PROGRAM, "--port", std::to_string(slave->Port()), "--pcap", path,
                        "read", "holding", "0", "1"});
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(r.Out, "");
        EXPECT_NE(r.Err.find("orvane-cli: cannot write the capture " + path + ": "),
                  std::string::npos)
            << r.Err;
    }
    const ProgramResult r =
        RunProgram({ORVANE_CLI_PROGRAM, "--pcap", "", "read", "holding", "0", "1"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("--pcap needs a file name"), std::string::npos) << r.Err;
}

} // namespace
