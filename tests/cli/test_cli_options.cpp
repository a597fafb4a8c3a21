// orvane-cli's command-line conventions: getopt_long's long options with and without '=',
// the short forms, "--", negative values, areas by name and by function code, slave 0 and 255,
// the serial line's defaults, and a usage error's two lines and exit status. The parser on its
// own, then the program against the pymodbus slave and orvane-slave.
#include "cli/cli_options.h"
#include "slave/program_process.h"
#include "transport/pty_pair.h"
#include "transport/slave_process.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#ifndef ORVANE_CLI_PROGRAM
#error "ORVANE_CLI_PROGRAM names the orvane-cli executable"
#endif

using namespace orvane;
using namespace orvane::cli;
using namespace orvane::test;

namespace {

// The expectation does not stop the test: a refused command line is recorded as a failure with the
// parser's message, and the caller still gets whatever was in o by then. Each call starts from a
// fresh CliOptions, so no setting carries over from one case to the next.
CliOptions Parsed(const std::vector<std::string>& args) {
    CliOptions o;
    std::string error;
    EXPECT_TRUE(ParseCliArgs(args, o, error)) << error;
    return o;
}

TEST(CliOptionsParse, LongWithAndWithoutEqualsShortAndClustered) {
    // Five spellings of one request, so one set of expectations serves them all. The abbreviations
    // hold only while they stay unique: --po can mean --port alone, but a new long option starting
    // with "po", "mo" or "time" would make its row ambiguous.
    const std::vector<std::vector<std::string>> same = {
        {"--mode", "rtu-tcp", "--host", "::1", "--port", "1502", "--slave", "17", "--timeout",
         "250", "read", "holding", "5", "3"},
        {"--mode=rtu-tcp", "--host=::1", "--port=1502", "--slave=17", "--timeout=250", "read",
         "holding", "5", "3"},
        {"-m", "rtu-tcp", "-H", "::1", "-p", "1502", "-a", "17", "-T", "250", "read", "3", "5",
         "3"},
        {"-mrtu-tcp", "-H::1", "-p1502", "-a17", "-T250", "read", "3", "5", "3"},
        // options after the command, and a unique abbreviation of a long option
        {"read", "holding", "5", "3", "--mo", "rtu-tcp", "--host", "::1", "--po=1502", "-a", "17",
         "--time", "250"},
    };
    for (const auto& args : same) {
        const CliOptions o = Parsed(args);
        EXPECT_EQ(o.Link.Mode, WorkMode::RtuOverTcp) << args[0];
        EXPECT_EQ(o.Link.Host, "::1");
        EXPECT_EQ(o.Link.Port, 1502);
        EXPECT_EQ(o.Link.Slave, 17);
        EXPECT_EQ(o.Link.TimeoutMs, 250);
        EXPECT_EQ(o.Cmd, Command::Read);
        // Areas count from 0 while function codes count from 1, so both "holding" and the "3"
        // right after read in the short rows give 2. The later 5 and 3 are the start and the
        // count.
        EXPECT_EQ(o.Area, 2);
        EXPECT_EQ(o.Start, 5);
        EXPECT_EQ(o.Count, 3);
    }
    const CliOptions r = Parsed(
        {"-F", "3,13", "-n", "4", "-i", "0.5", "-o", "json", "--dot=2", "read", "input", "0", "2"});
    // The list is split at the comma and keeps the order given.
    EXPECT_EQ(r.Formats, (std::vector<int>{3, 13}));
    EXPECT_EQ(r.Repeat, 4);
    EXPECT_DOUBLE_EQ(r.IntervalSeconds, 0.5);
    EXPECT_EQ(r.Output, OutputForm::Json);
    EXPECT_EQ(r.Dot, 2);
    const CliOptions s = Parsed({"-m", "rtu", "-D", "/dev/ttyS1", "-b", "9600", "-P", "n", "-d",
                                 "7", "-s", "2", "--ri=20", "write", "coil", "3", "1"});
    EXPECT_EQ(s.Link.Device, "/dev/ttyS1");
    EXPECT_EQ(s.Link.Baud, 9600);
    // The parity letter was given in lower case and is stored in upper case.
    EXPECT_EQ(s.Link.Parity, 'N');
    EXPECT_EQ(s.Link.DataBits, 7);
    EXPECT_EQ(s.Link.StopBits, 2);
    // Set through the abbreviation --ri, which also has to remain unique among the long options.
    EXPECT_EQ(s.Link.ReadIntervalMs, 20);
}

TEST(CliOptionsParse, DoubleDashEndsTheOptionsAndNegativeValuesNeedNone) {
    const CliOptions a = Parsed({"write", "register", "0", "-1", "-32768", "7"});
    // Negative values are stored as their 16-bit two's complement: -1 becomes 65535 (0xFFFF) and
    // -32768 becomes 0x8000, while 7 stays as it is. Without "--" the parser has to tell -1 from a
    // short option.
    EXPECT_EQ(a.Values, (std::vector<int>{0xFFFF, 0x8000, 7}));
    const CliOptions b = Parsed({"-p", "1502", "--", "write", "register", "0", "-1", "-5"});
    // With "--" the result is the same kind of value: -5 is 65536 - 5 = 65531, or 0xFFFB.
    EXPECT_EQ(b.Values, (std::vector<int>{0xFFFF, 0xFFFB}));
    EXPECT_EQ(b.Link.Port, 1502);
    // Options after the command also where POSIXLY_CORRECT asks getopt to stop at the first
    // argument.
    ::setenv("POSIXLY_CORRECT", "1", 1);
    // The environment belongs to the whole process and is inherited by programs started later, so
    // the variable is set for this one parse and removed directly after it.
    const CliOptions posix = Parsed({"read", "4", "0", "2", "-p", "1502", "--output=csv"});
    ::unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(posix.Link.Port, 1502);
    EXPECT_EQ(posix.Output, OutputForm::Csv);
    EXPECT_EQ(posix.Area, 3);
    // After "--" an option is a word of the command: here one too many for read.
    CliOptions c;
    std::string error;
    EXPECT_FALSE(ParseCliArgs({"--", "read", "holding", "0", "1", "--multiple"}, c, error));
    EXPECT_NE(error.find("read takes AREA START COUNT"), std::string::npos) << error;
}

TEST(CliOptionsParse, AreasByNameAndByFunctionCode) {
    // A name matches whatever its case, as "Holding" shows, and a function code is one more than
    // the area it selects.
    const std::pair<const char*, int> cases[] = {
        {"coils", 0}, {"discrete", 1}, {"holding", 2}, {"input", 3}, {"Holding", 2},
        {"1", 0},     {"2", 1},        {"3", 2},       {"4", 3},
    };
    for (const auto& [text, area] : cases) {
        EXPECT_EQ(Parsed({"read", text, "0", "1"}).Area, area) << text;
    }
    // 0 and 5 lie just outside the range of codes. "03" is refused although its number would be 3,
    // so a code has to be written as the single digit.
    for (const char* bad : {"0", "5", "registers", "03"}) {
        CliOptions o;
        std::string error;
        EXPECT_FALSE(ParseCliArgs({"read", bad, "0", "1"}, o, error)) << bad;
        EXPECT_NE(error.find("the function code 1, 2, 3, 4"), std::string::npos) << error;
    }
}

TEST(CliOptionsParse, SlaveZeroAndTheBroadcast) {
    // Modbus TCP and UDP: units 0 and 255 are ordinary.
    for (const char* mode : {"tcp", "udp"}) {
        for (const char* unit : {"0", "255"}) {
            const CliOptions o = Parsed({"-m", mode, "-a", unit, "read", "holding", "0", "1"});
            EXPECT_EQ(o.Link.Slave, std::stoi(unit));
            EXPECT_FALSE(o.Broadcast);
            // A write to the same units must not count as a broadcast either, because over Modbus
            // TCP and UDP it is answered like any other request.
            EXPECT_FALSE(Parsed({"-m", mode, "-a", unit, "write", "coil", "0", "1"}).Broadcast);
        }
    }
    // RTU and ASCII framing: 0 is the broadcast, for writes only.
    for (const char* mode : {"rtu", "ascii", "rtu-tcp", "ascii-udp"}) {
        // The device is needed by the rtu and ascii modes, which the parser refuses without one;
        // the network modes accept it too, so one prefix serves all four.
        const std::vector<std::string> link{"-m", mode, "-D", "/dev/null", "-a", "0"};
        // Takes the command by value and puts the options in front of that copy, which leaves link
        // unchanged for the next call.
        auto with = [&](std::vector<std::string> rest) {
            rest.insert(rest.begin(), link.begin(), link.end());
            return rest;
        };
        EXPECT_TRUE(Parsed(with({"write", "coil", "0", "1"})).Broadcast) << mode;
        EXPECT_TRUE(Parsed(with({"write", "register", "0", "1", "2"})).Broadcast);
        CliOptions o;
        std::string error;
        EXPECT_FALSE(ParseCliArgs(with({"read", "holding", "0", "1"}), o, error)) << mode;
        EXPECT_NE(error.find("slave 0 is the broadcast"), std::string::npos) << error;
        // The same modes with address 1: it is the address that makes a write a broadcast, not the
        // framing alone.
        EXPECT_FALSE(
            Parsed({"-m", mode, "-D", "x", "-a", "1", "write", "coil", "0", "1"}).Broadcast);
    }
    // A raw frame to address 0 in RTU framing is a broadcast too; in Modbus TCP it is not.
    EXPECT_TRUE(Parsed({"-m", "rtu", "-D", "x", "raw", "00 06 00 01 00 02"}).Broadcast);
    // No -m is given, so this also relies on Modbus TCP being the default mode. In the RTU case
    // before it no -a is given either: the frame's own first byte, 00, decides.
    EXPECT_FALSE(Parsed({"raw", "00 06 00 01 00 02"}).Broadcast);
}

TEST(CliOptionsParse, SerialDefaultsAreTheModbusSerialLines) {
    // Only the mode and the device are given, so the four values below are defaults. With the
    // start bit they make a character of 1 + 8 + 1 + 1 = 11 bits, the length Modbus prescribes for
    // RTU.
    const CliOptions o = Parsed({"-m", "rtu", "-D", "/dev/ttyS0", "read", "coils", "0", "1"});
    EXPECT_EQ(o.Link.Baud, 19200);
    EXPECT_EQ(o.Link.Parity, 'E');
    EXPECT_EQ(o.Link.DataBits, 8);
    EXPECT_EQ(o.Link.StopBits, 1);
}

struct UsageCase {
    // Without the program's name, which the test puts in front.
    std::vector<std::string> args;
    const char* error; // the whole first line after "orvane-cli: "
};

TEST(CliUsageErrors, TheErrorAndOneLinePointingToHelp) {
    // The texts are compared whole. A missing value is reported under the long name even when -p
    // was typed, and the list of candidates for --p changes with any new long option that starts
    // with p. 0 and 256 are the first numbers outside their ranges.
    const UsageCase cases[] = {
        {{"--bogus", "read", "coils", "0", "1"}, "unknown option --bogus"},
        {{"-x", "read", "coils", "0", "1"}, "unknown option -x"},
        {{"read", "coils", "0", "1", "--port"}, "--port needs a value"},
        {{"read", "coils", "0", "1", "-p"}, "--port needs a value"},
        {{"--multiple=1", "read", "coils", "0", "1"}, "--multiple takes no value"},
        {{"--p", "1", "read", "coils", "0", "1"},
         "ambiguous option --p: --port, --parity, --probe-timeout, --pcap"},
        {{"--port=0", "read", "coils", "0", "1"}, "--port takes a number 1-65535, not 0"},
        {{"-a", "256", "read", "coils", "0", "1"}, "--slave takes a number 0-255, not 256"},
        {{"read", "0", "0", "1"},
         "read takes AREA START COUNT (AREA: coils, discrete, holding, input, or the function "
         "code 1, 2, 3, 4)"},
        {{"-m", "rtu", "read", "coils", "0", "1"}, "the serial modes need --device"},
        {{"-m", "rtu", "-D", "/dev/null", "-a", "0", "read", "coils", "0", "1"},
         "slave 0 is the broadcast in this mode: it takes writes, which no slave answers; a "
         "read needs an address 1-255"},
        {{}, "no command given"},
    };
    for (const UsageCase& c : cases) {
        std::vector<std::string> args{ORVANE_CLI_PROGRAM};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult r = RunProgram(args);
        EXPECT_EQ(r.Status, 1) << c.error;
        // Equality instead of a search: a further line on stderr, or a missing one, fails the
        // case.
        EXPECT_EQ(r.Err, std::string("orvane-cli: ") + c.error +
                             "\nTry 'orvane-cli --help' for more information.\n");
        // A usage error leaves stdout empty, so a script that reads the output never takes the
        // message for data.
        EXPECT_EQ(r.Out, "");
    }
    // -h and -V as --help and --version, on stdout with status 0.
    const ProgramResult h = RunProgram({ORVANE_CLI_PROGRAM, "-h"});
    EXPECT_EQ(h.Status, 0);
    EXPECT_EQ(h.Out, RunProgram({ORVANE_CLI_PROGRAM, "--help"}).Out);
    for (const char* shown : {"-m, --mode MODE", "-p, --port PORT", "-a, --slave ADDR",
                              "-b, --baud BAUD", "(default 19200)", "(default E)", "\"--\""}) {
        EXPECT_NE(h.Out.find(shown), std::string::npos) << shown;
    }
    const ProgramResult v = RunProgram({ORVANE_CLI_PROGRAM, "-V"});
    EXPECT_EQ(v.Status, 0);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(v.Out.rfind("orvane-cli ", 0), 0u) << v.Out;
}

// The same reads by long options with '=', short options and "--", against both slaves.
class CliConventionsPeers : public ::testing::TestWithParam<bool> {
protected:
    // The parameter picks the slave: true starts pymodbus, false orvane-slave, and the other
    // pointer stays null. GoogleTest builds a new fixture for each test, so a register written in
    // one test is not seen by the next.
    void SetUp() override {
        if (GetParam()) {
            // The units are listed because the tests address 0 and 255 as well as the default one.
            pymodbus =
                std::make_unique<SlaveProcess>("tcp", "socket", std::string(), 1, "127.0.0.1",
                                               std::vector<std::string>{"--units", "0,1,255"});
            port = pymodbus->Port();
        } else {
            // Port 0 lets the system choose a free port, which is asked for afterwards. Register n
            // holds 1000 + n in the holding area and 2000 + n in the input area, so a value shows
            // both the area and the address it came from.
            ours = std::make_unique<ServerProcess>(std::vector<std::string>{
                ORVANE_SLAVE_PROGRAM, "--mode", "tcp", "--listen", "127.0.0.1:0", "--parent-death",
                "--holding", "0=1000,1001,1002", "--input", "0=2000,2001,2002"});
            port = ours->Port();
        }
    }
    // Runs the program to its end. The mode is never passed, so these tests use the default one.
    ProgramResult Cli(std::vector<std::string> args) {
        args.insert(args.begin(), ORVANE_CLI_PROGRAM);
        return RunProgram(args);
    }
    std::unique_ptr<SlaveProcess> pymodbus;
    std::unique_ptr<ServerProcess> ours;
    int port = 0;
};

TEST_P(CliConventionsPeers, EveryFormOfTheOptionsReadsTheSame) {
    const std::string p = std::to_string(port);
    const ProgramResult first =
        Cli({"--port", p, "--timeout", "5000", "read", "holding", "0", "3"});
    // Fatal, because the output of this run is the reference for all the forms below; comparing
    // them with a failed run would prove nothing.
    ASSERT_EQ(first.Status, 0) << first.Err;
    EXPECT_NE(first.Out.find("1002"), std::string::npos) << first.Out;
    const std::vector<std::vector<std::string>> forms = {
        {"--port=" + p, "--timeout=5000", "read", "holding", "0", "3"},
        {"-p", p, "-T", "5000", "read", "3", "0", "3"},
        {"-p" + p, "-T5000", "--", "read", "3", "0", "3"},
        {"read", "3", "0", "3", "-p", p, "-T", "5000"},
    };
    for (const auto& f : forms) {
        const ProgramResult r = Cli(f);
        EXPECT_EQ(r.Status, 0) << r.Err;
        // The whole output is compared, so the default form must not print anything that differs
        // between two runs, such as a time.
        EXPECT_EQ(r.Out, first.Out) << f[0];
    }
    // Function code 4 reads the input registers.
    const ProgramResult input = Cli({"-p", p, "-T", "5000", "read", "4", "0", "3"});
    ASSERT_EQ(input.Status, 0) << input.Err;
    EXPECT_EQ(input.Out, Cli({"-p", p, "-T", "5000", "read", "input", "0", "3"}).Out);
    // 2002 is register 2 of the input area; the holding area would have given 1002.
    EXPECT_NE(input.Out.find("2002"), std::string::npos) << input.Out;
}

TEST_P(CliConventionsPeers, UnitsZeroAndTwoFiftyFiveOverTcp) {
    const std::string p = std::to_string(port);
    for (const char* unit : {"0", "255"}) {
        const ProgramResult r =
            Cli({"-p", p, "-T", "5000", "-a", unit, "read", "holding", "1", "1", "-o", "csv"});
        EXPECT_EQ(r.Status, 0) << unit << " " << r.Err;
        EXPECT_NE(r.Out.find("1001"), std::string::npos) << r.Out;
        // The -2 stands without "--" and is sent as 65536 - 2 = 65534, the value looked for when
        // the register is read back. Status 0 also shows that the write to unit 0 was answered.
        const ProgramResult w =
            Cli({"-p", p, "-T", "5000", "-a", unit, "write", "register", "2", "-2"});
        EXPECT_EQ(w.Status, 0) << unit << " " << w.Err;
        // pymodbus keeps a set of values per unit, orvane-slave one for all: read the same unit
        const ProgramResult back =
            Cli({"-p", p, "-T", "5000", "-a", unit, "read", "holding", "2", "1"});
        EXPECT_NE(back.Out.find("65534"), std::string::npos) << back.Out;
    }
}

// GoogleTest accepts only letters, digits and underscores in these names, and each has to be
// unique within the suite.
std::string PeerName(const ::testing::TestParamInfo<bool>& i) {
    return i.param ? "Pymodbus" : "OrvaneSlave";
}
INSTANTIATE_TEST_SUITE_P(Peers, CliConventionsPeers, ::testing::Bool(), PeerName);

// Waits until the terminal at `path` has been set to `speed` by someone else; its settings.
bool SettingsOnceSet(const std::string& path, speed_t speed, termios& t) {
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, O_NONBLOCK keeps
    // the open from waiting for a carrier, and O_CLOEXEC keeps the descriptor out of started
    // programs.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The steady clock is not moved by changes of the system time, so the limit stays at ten
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        // Each round overwrites t, so on success it holds the settings from the very call in which
        // the speed matched. This proves a change only if the terminal had another speed before.
        seen = ::tcgetattr(fd, &t) == 0 && cfgetospeed(&t) == speed;
        if (!seen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ::close(fd);
    return seen;
}

TEST(CliSerialDefaults, SeenOnThePtyThatTheCliOpened) {
    PtyPair pty;
    // Nobody answers on the other end: the read waits its timeout, long enough to look.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Spawn returns while the program is still running. The timeout of 3000 ms is what keeps it on
    // the line while the settings are polled.
    const pid_t pid = detail::Spawn({ORVANE_CLI_PROGRAM, "-m", "rtu", "-D", pty.PathA(), "-T",
                                     "3000", "read", "holding", "0", "1"},
                                    null, null);
    ::close(null);
    termios t{};
    const bool seen = SettingsOnceSet(pty.PathA(), B19200, t);
    ::kill(pid, SIGTERM);
    // The program is ended and reaped before the fatal check below; a failure there leaves the
    // test at once and would skip any cleanup placed after it.
    detail::Wait(pid);
    ASSERT_TRUE(seen) << "the line was never set to 19200 baud";
    EXPECT_EQ(cfgetispeed(&t), B19200);
    // A clear CSTOPB means one stop bit; set, it would mean two.
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    // A Linux pty keeps the speed and the stop bits but forces 8 bits without parity
    // whatever is asked; the even parity default is shown by the parser's test.
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

} // namespace
