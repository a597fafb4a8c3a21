// orvane-cli against the independent pymodbus slave in all eight work modes (serial ones over
// socat pty pairs): every area read, every display format's text equal to the window's cell
// text for the same registers, writes read back, and the exit status of each kind of failure.
#include "core/formats.h"
#include "core/hash_table.h"
#include "core/hex.h"
#include "master/master_fixture.h" // kModeCases, PtyPair, SlaveProcess
#include "slave/program_process.h"
#include "slave/slave_peer.h"
#include "transport/loopback_peer.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#ifndef ORVANE_CLI_PROGRAM
#error "ORVANE_CLI_PROGRAM names the orvane-cli executable"
#endif

using namespace orvane;
using namespace orvane::test;

namespace {

// Indexed by the mode number of a ModeCase, the same number WorkModeFromInt takes, so the order
// must follow the work modes: mode 4 gives "rtu-tcp". A reordered entry would start the program in
// another framing than its slave.
const char* const kModeOption[] = {"tcp",     "udp",     "rtu",       "ascii",
                                   "rtu-tcp", "rtu-udp", "ascii-tcp", "ascii-udp"};

// The newline that ends the last line adds no empty element: "a\nb\n" gives two lines. Empty text
// gives an empty vector, so callers check the status or the size before they take back() or an
// index.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        out.push_back(line);
    }
    return out;
}

// Empty fields are kept, also at the end of the line: "a\t\tb" gives three fields and an empty
// line gives one. The column number of a cell therefore holds even where cells before it are
// empty. On the last field the length passed to substr is far too large, and substr cuts it at the
// end of the line.
std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t next = line.find(sep, at);
        out.push_back(line.substr(at, next - at));
        if (next == std::string::npos) {
            return out;
        }
        at = next + 1;
    }
}

class CliModes : public ::testing::TestWithParam<ModeCase> {
protected:
    // Runs before each test, so each one has a slave of its own and the writes of one test do not
    // show in another. The pty pair must exist before the slave starts, because the slave is given
    // one end (PathB) and the program the other (PathA).
    void SetUp() override {
        const ModeCase& c = GetParam();
        if (std::string(c.transport) == "serial") {
            pty = std::make_unique<PtyPair>();
            slave = std::make_unique<SlaveProcess>("serial", c.framer, pty->PathB());
            link = {
                "--mode", kModeOption[c.mode], "--device", pty->PathA(), "--baud", "115200", "--ri",
                "5"};
        } else {
            slave = std::make_unique<SlaveProcess>(c.transport, c.framer);
            link = {"--mode", kModeOption[c.mode],          "--host", "127.0.0.1",
                    "--port", std::to_string(slave->Port())};
        }
        // A generous response timeout: a loaded machine must not turn an answer into a
        // timeout. The timeout case sets its own, later on the command line.
        link.insert(link.end(), {"--timeout", "5000"});
    }
    // The link options come before the arguments of the test, so an option repeated in args stands
    // later on the command line and takes the place of the fixture's.
    ProgramResult Cli(const std::vector<std::string>& args) {
        std::vector<std::string> all{ORVANE_CLI_PROGRAM};
        all.insert(all.end(), link.begin(), link.end());
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram(all);
    }

    // Declared before the slave on purpose: members are destroyed in reverse order, so the slave
    // that uses the pty goes first. It stays null in the TCP and UDP modes.
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<SlaveProcess> slave;
    std::vector<std::string> link;
};

// The pymodbus slave's registers (1000 + address, 2000 + address) as the value store holds
// them after a read from `start`: keyed by number.
void FillRegisters(THashTable& table, int base, int start, int count) {
    for (int i = 0; i < count; ++i) {
        // The key is one above the protocol address. With base 1000 and start 3, the first entry
        // is key 4 with the value 1003, which is what the slave holds at address 3.
        table.PutNum(static_cast<std::uint32_t>(start + i + 1),
                     TVariant::FromInt(base + start + i));
    }
}

// The registers travel from the slave through orvane-cli, while the expected texts are computed
// here from a table filled with the same values. A difference is then either a wrong read or a
// format the command line shows otherwise than GridCellText does.
TEST_P(CliModes, EveryFormatShowsTheGridsCellText) {
    std::string codes;
    // Builds "1,2,3" and so on up to 21, so one command prints all the formats side by side.
    for (int code = 1; code <= 21; ++code) {
        codes += (code > 1 ? "," : "") + std::to_string(code);
    }
    for (const auto& [area, base, areaCode] :
         {std::tuple{"holding", 1000, 4}, std::tuple{"input", 2000, 3}}) {
        const int start = 3;
        // Counted from the first row, nine registers make groups of 4, 4 and 1, so row 9 starts a
        // group whose other three registers were not read.
        const int count = 9; // ends with a cut-off group of the four-register formats
        const ProgramResult r = Cli({"read", area, std::to_string(start), std::to_string(count),
                                     "--format", codes, "--dot", "2"});
        ASSERT_EQ(r.Status, 0) << r.Err;
        const std::vector<std::string> lines = Lines(r.Out);
        // The header line and one line for each register. This must be an ASSERT, since the loop
        // below indexes the lines by row, with the header at index 0.
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(count + 1)) << r.Out;
        THashTable table(256);
        FillRegisters(table, base, start, count);
        for (int row = 1; row <= count; ++row) {
            // Row 1 has number 4, the key FillRegisters gave to address 3, and its first cell must
            // show 3.
            const std::int64_t number = start + row;
            const std::vector<std::string> cells =
                Split(lines[static_cast<std::size_t>(row)], '\t');
            // Four fixed columns (address, unsigned, hex, binary) and then one for each format
            // code. The check also guards the indexes below, which go up to 3 + 21 = 24.
            ASSERT_EQ(cells.size(), 4U + 21U) << lines[static_cast<std::size_t>(row)];
            // The protocol address, as given on the command line.
            EXPECT_EQ(cells[0], std::to_string(number - 1));
            const RegisterRowTexts fixed = RegisterFixedTexts(table, number);
            EXPECT_EQ(cells[1], fixed.Dec);
            EXPECT_EQ(cells[2], fixed.Hex);
            // The grid's binary text without its leading blank.
            EXPECT_EQ(" " + cells[3], fixed.Bin);
            for (int code = 1; code <= 21; ++code) {
                // Text output leaves out control characters (a two-character cell of
                // 03E8H holds 03H), so that a cell stays on its line.
                std::string want = GridCellText(table, number, row, count + 1, code, 2);
                // The cast matters where char is signed: the byte E8H would be -24, count as less
                // than 20H and be erased from the expected text, although it is no control
                // character.
                std::erase_if(want, [](char ch) {
                    return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F;
                });
                EXPECT_EQ(cells[static_cast<std::size_t>(3 + code)], want)
                    << area << " row " << row << " code " << code;
            }
        }
    }
}

// The steps build on each other: the first reads see the slave's initial bits, then come the
// writes, and the last reads expect the written values.
TEST_P(CliModes, ReadsBitsWritesAndReadsBack) {
    ProgramResult r = Cli({"read", "coils", "0", "6"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "Address\tValue\n0\t1\n1\t0\n2\t0\n3\t1\n4\t0\n5\t0\n");
    // The reference number is the address plus one, with the digit of the area in front: coil 0 is
    // 00001, and holding register 5 further down is 40006.
    r = Cli({"read", "coils", "0", "2", "--reference"});
    EXPECT_EQ(r.Out, "Address\tValue\n00001\t1\n00002\t0\n");
    r = Cli({"read", "discrete", "10", "3", "--output", "csv"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    ASSERT_EQ(Lines(r.Out).size(), 2U) << r.Out;
    EXPECT_EQ(Lines(r.Out)[0], "time,status,reason,10,11,12");
    // The first CSV field is the time, which differs from run to run, so the comparison starts at
    // the first comma. The empty field after "ok" is the reason, which a good read does not have.
    EXPECT_EQ(Lines(r.Out)[1].substr(Lines(r.Out)[1].find(',')), ",ok,,1,0,1");
    r = Cli({"read", "discrete", "10", "3", "--output", "json"});
    EXPECT_NE(r.Out.find(R"("values":[{"address":10,"value":1},{"address":11,"value":0},)"),
              std::string::npos)
        << r.Out;

    struct Write {
        std::vector<std::string> args;
    };
    // Covers one value and several, for registers and coils, and one register written with
    // --multiple. The value -2 is stored as 65536 - 2 = 65534 (FFFEH) and 0x10 as 16, as the reads
    // below expect. A successful write prints nothing.
    for (const Write& w :
         {Write{{"write", "register", "5", "4321"}},
          Write{{"write", "register", "7", "-2", "0x10", "--multiple"}},
          Write{{"write", "register", "20", "77", "--multiple"}},
          Write{{"write", "coil", "1", "1"}}, Write{{"write", "coil", "2", "1", "0", "1", "1"}}}) {
        r = Cli(w.args);
        EXPECT_EQ(r.Status, 0) << w.args[1] << " " << w.args[2] << ": " << r.Err;
        EXPECT_EQ(r.Out, "");
    }
    r = Cli({"read", "holding", "5", "4", "--output", "json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(
        r.Out.find(R"("start":5,"count":4,"status":"ok","values":[{"address":5,"value":4321,)"),
        std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find(R"({"address":7,"value":65534,"hex":"0xFFFE")"), std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find(R"({"address":8,"value":16,)"), std::string::npos) << r.Out;
    r = Cli({"read", "holding", "5", "1", "--output", "json", "--reference"});
    EXPECT_NE(r.Out.find(R"({"address":5,"reference":"40006","value":4321,)"), std::string::npos)
        << r.Out;
    r = Cli({"read", "holding", "20", "1", "--output", "csv"});
    EXPECT_EQ(Lines(r.Out).back().substr(Lines(r.Out).back().find(',')), ",ok,,77");
    r = Cli({"read", "coils", "0", "6", "--output", "csv"});
    // Coils 0 to 5 began as 1,0,0,1,0,0. The write to coil 1 set it, and the four values from coil
    // 2 on put 1,0,1,1 into coils 2 to 5, which gives 1,1,1,0,1,1.
    EXPECT_EQ(Lines(r.Out).back().substr(Lines(r.Out).back().find(',')), ",ok,,1,1,1,0,1,1");
}

// Each failure has a status of its own: 4 for an exception reply, 3 for no answer, 1 for arguments
// that are refused. The first read is accepted by the program, as a count of 5 is allowed, and it
// is the slave that rejects the addresses.
TEST_P(CliModes, ExitStatusOfEachFailure) {
    ProgramResult r = Cli({"read", "holding", "198", "5"});
    EXPECT_EQ(r.Status, 4) << r.Err;
    EXPECT_NE(r.Err.find("exception reply to function 03H: exception 02H: illegal data address"),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(r.Out, "");
    // No answer comes for slave address 7, so the command waits out its whole timeout; 300 ms here
    // replaces the 5000 ms of the fixture and keeps the test short.
    r = Cli({"--slave", "7", "--timeout", "300", "read", "holding", "0", "1"});
    EXPECT_EQ(r.Status, 3) << r.Err;
    EXPECT_NE(r.Err.find("no answer from slave 7 within 300 ms"), std::string::npos) << r.Err;
    r = Cli({"read", "holding", "0", "126"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("COUNT is 1-125 for this area, not 126"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("Try 'orvane-cli --help'"), std::string::npos);
    // raw: the envelope of the mode around the body, the answer printed
    r = Cli({"raw", "01 03 00 02 00 01"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    const std::string body = "0103"
                             "0203EA"; // 1002
    // The answer 01 03 02 03 EA carries 1002, the value at address 2. In the binary envelopes
    // these bytes stand unchanged inside the frame, so a search finds them whatever surrounds
    // them. In ASCII the printed hex is that of the characters sent, so the expected frame is
    // built with FrameHex. Converting to bytes and back gives both sides the same spelling.
    EXPECT_NE(BytesToHex(HexStrToBytes(r.Out))
                  .find(EnvelopeOf(WorkModeFromInt(GetParam().mode)) == Envelope::AsciiLrc
                            ? BytesToHex(HexStrToBytes(
                                  FrameHex(WorkModeFromInt(GetParam().mode), "01030203EA", 0)))
                            : std::string("01030203EA")),
              std::string::npos)
        << r.Out << body;
}

// GoogleTest makes this text part of the test's name, so the names in the table must be unique and
// hold only letters, digits and underscores.
std::string ModeName(const ::testing::TestParamInfo<ModeCase>& i) {
    return i.param.name;
}
INSTANTIATE_TEST_SUITE_P(EightModes, CliModes, ::testing::ValuesIn(kModeCases), ModeName);

// Our own slave, which corrupts or splits its answers on demand, in every framing.
class CliOurSlave : public ::testing::TestWithParam<SlaveModeCase> {
protected:
    // A generous response timeout where an answer is expected; a short one where the wait
    // ends only by the timeout (a failed check on a serial line).
    ProgramResult ReadFrom(const std::vector<std::string>& slaveOptions, const char* timeout) {
        // The registers 0 to 2 hold 1, 2 and 3, the values the split-answer test expects. The
        // slave is a local object here, so it lives until the program has ended and is gone when
        // the result is returned.
        std::vector<std::string> options{"--holding", "0=1,2,3"};
        options.insert(options.end(), slaveOptions.begin(), slaveOptions.end());
        auto ours = StartOurSlave(GetParam(), options);
        std::vector<std::string> args{ORVANE_CLI_PROGRAM, "--mode", GetParam().mode, "--timeout",
                                      timeout};
        if (IsSerial(GetParam())) {
            // The pieces of a split answer come 50 ms apart: a silence of RI inside a frame
            // ends it, so RI stays above that gap.
            args.insert(args.end(), {"--device", ours->Where(), "--ri", "100"});
        } else {
            args.insert(args.end(), {"--port", std::to_string(ours->Port())});
        }
        args.insert(args.end(), {"read", "holding", "0", "3", "--output", "csv"});
        return RunProgram(args);
    }
};

// Every answer is spoilt, so no good one can follow. The status must be 5 and not the 3 of a
// missing answer, even where the wait runs to the timeout, and no record may reach the standard
// output.
TEST_P(CliOurSlave, AnswerThatFailsItsCheck) {
    const ProgramResult r = ReadFrom({"--bad-check-every", "1"}, "1000");
    EXPECT_EQ(r.Status, 5) << r.Err;
    EXPECT_EQ(r.Out, "");
}

TEST_P(CliOurSlave, AnswerInTwoPiecesIsOneAnswer) {
    const ProgramResult r = ReadFrom({"--split"}, "5000");
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Lines(r.Out).back().substr(Lines(r.Out).back().find(',')), ",ok,,1,2,3");
}

std::string SlaveModeName(const ::testing::TestParamInfo<SlaveModeCase>& i) {
    return i.param.name;
}
INSTANTIATE_TEST_SUITE_P(EightModes, CliOurSlave, ::testing::ValuesIn(kSlaveModes), SlaveModeName);

// The args leave out the program's name, and the message is only a part of the expected error
// text.
struct LinkCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
};

// GoogleTest finds this overload because it stands in the namespace of LinkCase; without it a
// failure would print the parameter as raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class CliLinkAndUsage : public ::testing::TestWithParam<LinkCase> {};

TEST_P(CliLinkAndUsage, StatusAndMessage) {
    // Must live until the program has ended: while it holds the port, no other process can start
    // to listen there and turn the refusal into a connection.
    ReservedTcpPort refused; // bound, not listening: a connect to it is refused
    std::vector<std::string> args{ORVANE_CLI_PROGRAM};
    for (const std::string& a : GetParam().args) {
        // The table is filled before any port is known, so it holds a marker that is replaced here
        // by the number of the reserved port.
        args.push_back(a == "@REFUSED@" ? std::to_string(refused.Port()) : a);
    }
    const ProgramResult r = RunProgram(args);
    EXPECT_EQ(r.Status, GetParam().status) << r.Err;
    EXPECT_NE(r.Err.find(GetParam().message), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, "");
    // Messages are plain English, also where the link's own texts are the window's Chinese.
    EXPECT_TRUE(std::all_of(r.Err.begin(), r.Err.end(), [](char c) {
        // Without the cast, a byte of a Chinese text would be negative where char is signed, and
        // the check would pass on it.
        return static_cast<unsigned char>(c) < 0x80;
    })) << r.Err;
}

// Status 2 stands for a link that cannot be opened, 1 for a command line that is refused. Many
// wrong values lie just past their limit, such as 2001 coils, 126 registers, format 22 or register
// value 65536. The case UdpBadHost gives no port, so its message also checks the default, 502.
const LinkCase kLinkCases[] = {
    {"TcpRefused",
     {"--port", "@REFUSED@", "read", "holding", "0", "1"},
     2,
     "cannot open 127.0.0.1:"},
    {"NoSerialDevice",
     {"--mode", "rtu", "--device", "/nonexistent/tty", "read", "coils", "0", "1"},
     2,
     "cannot open /nonexistent/tty"},
    {"UdpBadHost",
     {"--mode", "ascii-udp", "--host", "256.0.0.1", "read", "coils", "0", "1"},
     2,
     "cannot open 256.0.0.1:502"},
    {"SerialWithoutDevice", {"--mode", "ascii", "read", "coils", "0", "1"}, 1, "need --device"},
    {"NoCommand", {"--mode", "tcp"}, 1, "no command given"},
    {"UnknownMode", {"--mode", "modbus", "read", "coils", "0", "1"}, 1, "unknown mode modbus"},
    {"BadArea", {"read", "registers", "0", "1"}, 1, "read takes AREA START COUNT"},
    {"CoilCount", {"read", "coils", "0", "2001"}, 1, "COUNT is 1-2000 for this area, not 2001"},
    {"RegisterCount", {"read", "input", "0", "126"}, 1, "COUNT is 1-125 for this area, not 126"},
    {"FormatOfCoils",
     {"read", "coils", "0", "8", "--format", "13"},
     1,
     "--format is for registers"},
    {"BadFormat", {"read", "holding", "0", "8", "--format", "22"}, 1, "display-format codes 1-21"},
    {"BadCoilValue", {"write", "coil", "0", "2"}, 1, "a coil is 0 or 1, not 2"},
    {"BadRegisterValue", {"write", "register", "0", "65536"}, 1, "-32768..65535, not 65536"},
    {"BadRaw", {"raw", "0103 0"}, 1, "raw takes the frame body as hex pairs"},
    {"ScanFromZero", {"scan", "--from", "0"}, 1, "--from takes a slave address 1-247"},
    {"UnknownOption", {"--speed", "3", "read", "coils", "0", "1"}, 1, "unknown option --speed"},
};

std::string LinkName(const ::testing::TestParamInfo<LinkCase>& i) {
    return i.param.name;
}
INSTANTIATE_TEST_SUITE_P(Cases, CliLinkAndUsage, ::testing::ValuesIn(kLinkCases), LinkName);

// The header comes once and is followed by one record for each read, hence four lines. The summary
// goes to the error output, so the CSV stays whole; its check stops before the response times,
// which vary.
TEST(CliRepeat, RecordsOfEachReadAndTheSummary) {
    SlaveProcess slave("tcp", "socket");
    const ProgramResult r = RunProgram({ORVANE_CLI_PROGRAM, "--port", std::to_string(slave.Port()),
                                        "--timeout", "5000", "read", "input", "0", "2", "--repeat",
                                        "3", "--interval", "0.05", "--output", "csv"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::vector<std::string> lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 4U) << r.Out;
    EXPECT_EQ(lines[0], "time,status,reason,0,1");
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(lines[i].substr(lines[i].find(',')), ",ok,,2000,2001");
    }
    EXPECT_NE(r.Err.find("requests 3, answers 3, timeouts 0, errors 0, response time min "),
              std::string::npos)
        << r.Err;
}

TEST(CliRepeat, InterruptEndsTheRunWithItsSummary) {
    SlaveProcess slave("udp", "socket");
    char errFile[] = "/tmp/orvane-cli-err-XXXXXX";
    // Only the name of the file is needed, for the process to write its error output to, so the
    // descriptor is closed at once.
    const int fd = ::mkstemp(errFile);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ServerProcess cli({ORVANE_CLI_PROGRAM, "--mode", "udp", "--port", std::to_string(slave.Port()),
                       "--timeout", "5000", "read", "holding", "0", "1", "--repeat", "0",
                       "--interval", "0.01"},
                      errFile);
    // The first record's header line has arrived: the run is under way. SIGTERM ends it as
    // Ctrl-C does, with the summary.
    EXPECT_EQ(cli.Where(), "Address\tUnsigned\tHex\tBinary");
    // The file is read only after this returns, since the summary is written at the end of the
    // run. An interrupted endless run still counts as a success, with status 0.
    EXPECT_EQ(cli.Terminate(), 0);
    std::ifstream in(errFile);
    std::stringstream err;
    err << in.rdbuf();
    ::unlink(errFile);
    // The number of requests depends on how long the run lasted, so it is not compared. Zero
    // timeouts and errors show that the interrupt itself is not counted as a failed read.
    EXPECT_NE(err.str().find("orvane-cli: requests "), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(", timeouts 0, errors 0, response time min "), std::string::npos)
        << err.str();
}

} // namespace

namespace {

// CSV and JSON stay well-formed when a two-character cell holds a quote, a comma, a backslash
// or a control character: an independent parser (Python's csv and json) reads them back.
TEST(CliOutput, AwkwardCellsSurviveCsvAndJson) {
    // As two characters each, the registers are a quote and a comma (222CH, 8748), a backslash and
    // a line feed (5C0AH, 23562), and AB (4142H, 16706). The script expects the line feed in the
    // JSON cell but only the backslash in the CSV one.
    auto ours = StartOurSlave(kSlaveModes[0], {"--holding", "0=0x222C,0x5C0A,0x4142"});
    const std::string port = std::to_string(ours->Port());
    const ProgramResult json = RunProgram({ORVANE_CLI_PROGRAM, "--port", port, "read", "holding",
                                           "0", "3", "--format", "21", "--output", "json"});
    ASSERT_EQ(json.Status, 0) << json.Err;
    const ProgramResult csv = RunProgram({ORVANE_CLI_PROGRAM, "--port", port, "read", "holding",
                                          "0", "3", "--format", "21", "--output", "csv"});
    ASSERT_EQ(csv.Status, 0) << csv.Err;
    // The JSON cell keeps every character; CSV and text leave out the control characters.
    const std::string check =
        "import csv, json, sys\n"
        "j = json.loads(sys.argv[1])\n"
        "cells = [v['formats']['21'] for v in j['values']]\n"
        "assert cells == ['\",', '\\\\\\n', 'AB'], cells\n"
        "rows = list(csv.reader(sys.argv[2].splitlines()))\n"
        "assert rows[0] == ['time', 'status', 'reason', '0', '0 Chars (AB)', '1',"
        " '1 Chars (AB)', '2', '2 Chars (AB)'], rows[0]\n"
        "assert rows[1][1:] == ['ok', '', '8748', '\",', '23562', '\\\\', '16706', 'AB'], "
        "rows[1]\n";
    // With -c, sys.argv[0] is "-c" itself, so the two outputs arrive as argv[1] and argv[2]. A
    // failed assert ends Python with a status other than 0 and puts the differing cells into the
    // error output shown below.
    const ProgramResult r = RunProgram({"/usr/bin/python3", "-c", check, json.Out, csv.Out});
    EXPECT_EQ(r.Status, 0) << r.Err << "\n" << json.Out << csv.Out;
}

} // namespace
