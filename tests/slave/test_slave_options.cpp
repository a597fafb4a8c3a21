// orvane-slave's command line and what it adds: getopt_long's forms, --unit lists and ranges,
// --server-id and the 11H answer (seen by pymodbus and by mbpoll -u), the serial line's
// defaults on the pty it makes, a usage error's two lines, and a map file's faulty lines each
// named with its reason.
#include "core/slave_data.h"
#include "slave/slave_options.h"
#include "slave_peer.h"
#include "transport/pty_pair.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace orvane;
using namespace orvane::slave;
using namespace orvane::test;
using Lines = std::vector<std::string>;

namespace {

// EXPECT_EQ and not ASSERT_EQ, because ASSERT_EQ returns without a value and this function has to
// return one. After a failed parse the caller therefore goes on with whatever s holds, and the
// failure carries the parser's own message.
SlaveSettings Parsed(const std::vector<std::string>& args) {
    SlaveSettings s;
    std::string error;
    EXPECT_EQ(ParseSlaveArgs(args, s, error), ParseResult::Run) << error;
    return s;
}

TEST(SlaveOptionsParse, LongWithAndWithoutEqualsAndShortForms) {
    // Four spellings of one set of options. The second row gives the parity as a small o, which
    // still has to come out as 'O'. In the last row the values are glued to their letters, and
    // -vu4 is -v, which takes no value, followed by -u with 4.
    const std::vector<std::vector<std::string>> same = {
        {"--mode", "rtu", "--device", "/dev/ttyS3", "--baud", "9600", "--parity", "O",
         "--data-bits", "7", "--stop-bits", "2", "--unit", "4", "--verbose"},
        {"--mode=rtu", "--device=/dev/ttyS3", "--baud=9600", "--parity=o", "--data-bits=7",
         "--stop-bits=2", "--unit=4", "--verbose"},
        {"-m", "rtu", "-D", "/dev/ttyS3", "-b", "9600", "-P", "O", "-d", "7", "-s", "2", "-u", "4",
         "-v"},
        {"-mrtu", "-D/dev/ttyS3", "-b9600", "-PO", "-d7", "-s2", "-vu4"},
    };
    for (const auto& args : same) {
        const SlaveSettings s = Parsed(args);
        EXPECT_EQ(s.Engine.Mode, WorkMode::ModbusRtu) << args[0];
        EXPECT_EQ(s.Link.Kind, LinkKind::Device);
        EXPECT_EQ(s.Link.Device, "/dev/ttyS3");
        EXPECT_EQ(s.Link.Baud, 9600);
        EXPECT_EQ(s.Link.Parity, 'O');
        EXPECT_EQ(s.Link.DataBits, 7);
        EXPECT_EQ(s.Link.StopBits, 2);
        EXPECT_EQ(s.Engine.Units, (std::vector<int>{4}));
        EXPECT_TRUE(s.Verbose);
    }
    const SlaveSettings l = Parsed({"-m", "tcp", "-l", "[::1]:1502", "--server-id=pump 3"});
    EXPECT_EQ(l.Link.Host, "::1");
    EXPECT_EQ(l.Link.Port, 1502);
    EXPECT_EQ(l.Engine.Serve.ServerId, "pump 3");
    // "--" ends the options: what follows is no option, and orvane-slave takes no argument.
    SlaveSettings s;
    std::string error;
    EXPECT_EQ(ParseSlaveArgs({"-m", "tcp", "-l", "0", "--", "--verbose"}, s, error),
              ParseResult::Error);
    EXPECT_EQ(error, "unexpected argument --verbose");
    EXPECT_EQ(ParseSlaveArgs({"-h"}, s, error), ParseResult::Help);
    EXPECT_EQ(ParseSlaveArgs({"-V"}, s, error), ParseResult::Version);
}

TEST(SlaveOptionsParse, SerialDefaultsAreTheModbusSerialLines) {
    const SlaveSettings s = Parsed({"--mode", "ascii", "--pty"});
    EXPECT_EQ(s.Link.Baud, 19200);
    EXPECT_EQ(s.Link.Parity, 'E');
    EXPECT_EQ(s.Link.DataBits, 8);
    EXPECT_EQ(s.Link.StopBits, 1);
}

TEST(SlaveOptionsParse, UnitListsAndRanges) {
    // The units stay in the order they are first named and are not sorted. In 2,2,1-3 the first 2
    // is taken, the second is dropped, and the range then adds only 1 and 3, so the result is 2,
    // 1, 3.
    const std::pair<const char*, std::vector<int>> good[] = {
        {"1", {1}},
        {"1,5-7", {1, 5, 6, 7}},
        {"7-7,3", {7, 3}},
        {"2,2,1-3", {2, 1, 3}}, // each once
        {"250-255", {250, 251, 252, 253, 254, 255}},
    };
    for (const auto& [text, units] : good) {
        std::vector<int> got;
        std::string error;
        EXPECT_TRUE(ParseUnitList(text, got, error)) << text << ": " << error;
        EXPECT_EQ(got, units) << text;
    }
    // Zero is the broadcast address in Modbus, so no slave can have it as its own, and 256 does
    // not fit the address byte. The rest have an empty item, a range that is open, backwards or
    // doubled, or a character that does not belong.
    for (const char* bad : {"", "0", "256", "5-3", "1,", ",1", "1-", "-3", "a", "1-2-3", "1;2"}) {
        std::vector<int> got;
        std::string error;
        EXPECT_FALSE(ParseUnitList(bad, got, error)) << bad;
        EXPECT_EQ(error.rfind("--unit takes addresses 1-255 and ranges such as 1,5-7, not ", 0), 0u)
            << error;
    }
}

TEST(SlaveServe, ReportServerId) {
    SlaveData data;
    ServeOptions options;
    // The byte after the function code counts what follows it: 0DH = 13 for the 12 bytes of
    // orvane-slave and the run indicator FFH.
    EXPECT_EQ(ServePdu(data, "\x11", options), std::string("\x11\x0D") + "orvane-slave\xFF");
    options.ServerId = "pump 3";
    EXPECT_EQ(ServePdu(data, "\x11", options), std::string("\x11\x07") + "pump 3\xFF");
    options.ServerId.clear();
    EXPECT_EQ(ServePdu(data, "\x11", options), std::string("\x11\x01\xFF"));
    options.ServerId.assign(kMaxServerIdBytes, 'x');
    // One function code, one count, 250 bytes of ID and the run indicator make 253, so a longer ID
    // would not fit a Modbus PDU.
    const std::string longest = ServePdu(data, "\x11", options);
    EXPECT_EQ(longest.size(), 253u); // the largest PDU
    EXPECT_EQ(static_cast<unsigned char>(longest[1]), kMaxServerIdBytes + 1);
    // The request is the function code alone.
    EXPECT_EQ(ServePdu(data, std::string("\x11\x00", 2), options), std::string("\x91\x03"));
}

TEST(SlaveUsageErrors, TheErrorAndOneLinePointingToHelp) {
    // As with getopt_long, the beginning of a long name will do if it is unambiguous, so --d is
    // refused with the options it could mean. For 1,300 the message names just the faulty item
    // 300, and a server ID of 251 bytes is one over the limit.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"-m", "tcp", "--listen"}, "--listen needs a value"},
        {{"-m", "tcp", "-l", "0", "--split=1"}, "--split takes no value"},
        {{"-m", "tcp", "-l", "0", "--d", "1"},
         "ambiguous option --d: --device, --data-bits, --discrete, --delay, --drop-every"},
        {{"-m", "tcp", "-l", "0", "-u", "1,300"},
         "--unit takes addresses 1-255 and ranges such as 1,5-7, not 300"},
        {{"-m", "tcp", "-l", "0", "stray"}, "unexpected argument stray"},
        {{"-l", "0"}, "--mode is required"},
        {{"-m", "tcp", "-l", "0", "--server-id", std::string(251, 'x')},
         "--server-id takes at most 250 bytes, not 251"},
    };
    for (const auto& [args, message] : cases) {
        std::vector<std::string> all{ORVANE_SLAVE_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        const ProgramResult r = RunProgram(all);
        EXPECT_EQ(r.Status, 1) << message;
        EXPECT_EQ(r.Err, std::string("orvane-slave: ") + message +
                             "\nTry 'orvane-slave --help' for more information.\n");
    }
    const ProgramResult help = RunProgram({ORVANE_SLAVE_PROGRAM, "-h"});
    EXPECT_EQ(help.Status, 0);
    for (const char* shown : {"-u, --unit LIST", "--server-id TEXT", "-l, --listen",
                              "(default 19200)", "(default E)", "11H (report server ID)"}) {
        EXPECT_NE(help.Out.find(shown), std::string::npos) << shown;
    }
}

// Looks up by c.mode, such as tcp, not by c.name, and returns a reference into kSlaveModes. A
// misspelt name throws, which gtest reports as a failure of that test.
const SlaveModeCase& Mode(const std::string& name) {
    for (const auto& c : kSlaveModes) {
        if (name == c.mode) {
            return c;
        }
    }
    throw std::runtime_error("no mode " + name);
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char two[3];
    for (const char c : bytes) {
        // Without the cast a byte from 80H up would be sign-extended where char is signed, and 80H
        // would be formatted as FFFFFF80. The buffer holds two digits and the closing NUL, so a p
        // becomes 70.
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
        out += two;
    }
    return out;
}

// pymodbus's report_slave_id in every framing: the ID and the run indicator.
class SlaveServerId : public ::testing::TestWithParam<SlaveModeCase> {};

TEST_P(SlaveServerId, SeenByPymodbus) {
    auto slave = StartOurSlave(GetParam(), {"--server-id", "pump station 3", "-u", "1,5-7"});
    const Lines got = PymodbusOps(GetParam(), *slave, {"serverid"}, 6);
    ASSERT_EQ(got.size(), 1u);
    // This pymodbus keeps the run indicator at the end of its identifier bytes.
    EXPECT_EQ(got[0].rfind("ok " + Hex("pump station 3"), 0), 0u) << got[0];
    EXPECT_EQ(got[0].substr(got[0].size() - 3), " on") << got[0];
}

// gtest takes letters, digits and underscores in a test's name, so this is the case's name and not
// its mode, which can have a hyphen as in rtu-tcp.
std::string ModeName(const ::testing::TestParamInfo<SlaveModeCase>& i) {
    return i.param.name;
}
INSTANTIATE_TEST_SUITE_P(EightModes, SlaveServerId, ::testing::ValuesIn(kSlaveModes), ModeName);

TEST(SlaveUnitList, ServesTheListedUnitsOnly) {
    auto slave = StartOurSlave(Mode("tcp"), {"--holding", "0=42", "--unit", "1,5-7"});
    for (int unit : {1, 5, 6, 7}) {
        EXPECT_EQ(PymodbusOps(Mode("tcp"), *slave, {"read:holding:0:1"}, unit), Lines{"ok 42"})
            << unit;
    }
    // 2 and 4 lie in the gap of the list and 8 is just past its range. Silence has to be waited
    // for, so the last argument keeps the client's timeout to one second.
    for (int unit : {2, 4, 8}) {
        EXPECT_EQ(PymodbusOps(Mode("tcp"), *slave, {"read:holding:0:1"}, unit, 1), Lines{"none"})
            << unit;
    }
}

TEST(SlaveServerIdMbpoll, AnsweredToMbpollU) {
    // mbpoll asks for 11H on a serial line only; it opens the pty at the serial defaults.
    auto slave = StartOurSlave(Mode("rtu"), {"--server-id", "pump 3", "--unit", "9"});
    // -u asks for the server ID, -1 makes it a single poll and -o 2 waits two seconds for the
    // answer. The address, 19200 baud and even parity have to agree with what the slave uses.
    const ProgramResult r = RunProgram({"/usr/bin/mbpoll", "-m", "rtu", "-a", "9", "-b", "19200",
                                        "-P", "even", "-u", "-1", "-o", "2", slave->Where()});
    ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
    // mbpoll reads the first byte as an ID and the next as the run status, the rest as data.
    EXPECT_NE(r.Out.find("Length: 7"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Id    : 0x70"), std::string::npos) << r.Out; // 'p'
    EXPECT_NE(r.Out.find("Status: On"), std::string::npos) << r.Out;
}

TEST(SlaveSerialDefaults, SeenOnTheDeviceItServes) {
    PtyPair pty;
    // The test opens the same path as the slave. Line settings belong to the terminal and not to a
    // descriptor, so tcgetattr on the second descriptor reads what the slave set. O_NOCTTY keeps
    // the pty from becoming the test's controlling terminal.
    ServerProcess slave(
        {ORVANE_SLAVE_PROGRAM, "--mode", "rtu", "--device", pty.PathA(), "--parent-death"});
    // The slave has set the line up once it tells where it serves.
    const int fd = ::open(pty.PathA().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << pty.PathA();
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(cfgetispeed(&t), B19200);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    // A Linux pty forces 8 bits without parity whatever is asked; the even parity default is
    // shown by the parser's test.
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

TEST(SlaveMapErrors, EveryFaultyLineNamedWithItsReason) {
    // mkstemp writes the chosen name over the six X, so the path must be a writable array. It also
    // creates and opens the file; only the name is needed, hence the close.
    char path[] = "/tmp/orvane-map-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        // The block ends the stream's life, so the text is flushed and the file closed before the
        // slave reads it.
        std::ofstream out(path, std::ios::binary);
        out << "\xEF\xBB\xBF; a map with a fault on four lines\r\n"
               "[holding]\r\n"
               "0 = 1 70000\r\n"
               "range = 5-2\r\n"
               "[registers]\r\n"
               "0 = 1\r\n" // under an unknown section: not judged again
               "[coils]\r\n"
               "0 = 1 0 2\r\n"
               "1 = 1\r\n";
    }
    const std::string p = path;
    const ProgramResult r = RunProgram({ORVANE_SLAVE_PROGRAM, "-m", "tcp", "-l", "0", "--map", p});
    ::unlink(path);
    EXPECT_EQ(r.Status, 1);
    // The program's name stands before the first message only, and the pointer to the help comes
    // once, after the last.
    EXPECT_EQ(r.Err, "orvane-slave: " + p + ", line 3: a register holds -32768..65535: 70000\n" +
                         p + ", line 4: a range is FIRST-LAST within 0-65535: 5-2\n" + p +
                         ", line 5: unknown section [registers] (coils, discrete, holding, "
                         "input)\n" +
                         p + ", line 8: a coil or input is 0 or 1: 2\n" +
                         "Try 'orvane-slave --help' for more information.\n");
    const ProgramResult missing =
        RunProgram({ORVANE_SLAVE_PROGRAM, "-m", "tcp", "-l", "0", "--map", "/nonexistent/m.ini"});
    EXPECT_EQ(missing.Status, 1);
    EXPECT_NE(missing.Err.find("cannot read the map file /nonexistent/m.ini: No such file"),
              std::string::npos)
        << missing.Err;
}

} // namespace
