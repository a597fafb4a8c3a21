// orvane-cli's outputs for scripts and the protocol's limits, each against pymodbus (a slave
// with the whole address range, cli_peer_slave.py) and orvane-slave:
// - a repeated read whose slave stops answering gives every read its record (CSV, JSON);
// - limits 125/2000 read and 123/1968 write are taken, 126/2001/124/1969 refused;
// - units 0 and 255 over Modbus TCP; a broadcast write on a pty is carried out and ends at once;
// - tags: read tags, write tag and the --tags columns, over the same raw registers.
#include "slave/program_process.h"
#include "slave/slave_peer.h"
#include "transport/pty_pair.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

#ifndef ORVANE_CLI_PROGRAM
#error "ORVANE_CLI_PROGRAM names the orvane-cli executable"
#endif
#ifndef ORVANE_CLI_PEER
#error "ORVANE_CLI_PEER names the pymodbus slave of these tests"
#endif
#ifndef ORVANE_TAGS_FILE
#error "ORVANE_TAGS_FILE names the tag file of every type"
#endif

using namespace orvane::test;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        out.push_back(line);
    }
    return out;
}

// The last line of an output ("" for none).
std::string Last(const std::string& out) {
    const std::vector<std::string> lines = Lines(out);
    return lines.empty() ? std::string() : lines.back();
}

// The text after the first field (the time), which differs from run to run.
std::string AfterTime(const std::string& line, char sep = ',') {
    return line.substr(line.find(sep));
}

// Which slave serves a case: pymodbus or orvane-slave.
enum class Peer { Pymodbus, Ours };

struct Slave {
    std::unique_ptr<PtyPair> pty; // serial: the slave serves PathB, the master opens PathA
    std::unique_ptr<ServerProcess> process;
    std::vector<std::string> link; // orvane-cli's link options
};

// transport: tcp, udp or serial (RTU on a pty); extra: the slave's data options, given to
// pymodbus as --holding START=V,... and to orvane-slave as is.
Slave Start(Peer peer, const std::string& transport, const std::vector<std::string>& extra = {}) {
    Slave s;
    std::vector<std::string> args;
    if (peer == Peer::Pymodbus) {
        args = {"/usr/bin/python3", ORVANE_CLI_PEER, "--transport",
                transport,          "--framer",      transport == "serial" ? "rtu" : "socket"};
        if (transport == "serial") {
            s.pty = std::make_unique<PtyPair>();
            args.insert(args.end(), {"--device", s.pty->PathB()});
        }
    } else {
        args = {ORVANE_SLAVE_PROGRAM, "--mode", transport == "serial" ? "rtu" : transport,
                "--parent-death"};
        if (transport == "serial") {
            args.push_back("--pty");
        } else {
            args.insert(args.end(), {"--listen", "127.0.0.1:0"});
        }
    }
    args.insert(args.end(), extra.begin(), extra.end());
    s.process = std::make_unique<ServerProcess>(args);
    const std::string where = s.process->Where();
    if (transport == "serial") {
        const std::string device = peer == Peer::Ours ? where : s.pty->PathA();
        s.link = {"--mode", "rtu", "--device", device, "--baud", "19200", "--ri", "5"};
    } else {
        const std::string port = where.substr(where.find_last_of(": ") + 1);
        s.link = {"--mode", transport, "--port", port};
    }
    return s;
}

ProgramResult Cli(const Slave& s, const std::vector<std::string>& args) {
    std::vector<std::string> all{ORVANE_CLI_PROGRAM};
    all.insert(all.end(), s.link.begin(), s.link.end());
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(all);
}

std::string PeerName(const ::testing::TestParamInfo<Peer>& i) {
    return i.param == Peer::Pymodbus ? "Pymodbus" : "OrvaneSlave";
}

class CliScripts : public ::testing::TestWithParam<Peer> {};

// The slave ends after the first reads: every read still has its record, the later ones with
// status timeout and the reason; the exit status is that of the first failure.
TEST_P(CliScripts, RepeatedReadsWithFailuresHaveNoHoles) {
    for (const std::string form : {"csv", "json"}) {
        Slave s = Start(GetParam(), "udp");
        std::thread stop([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            s.process->Terminate();
        });
        const ProgramResult r = Cli(s, {"--timeout", "250", "read", "holding", "0", "2", "-n", "6",
                                        "-i", "0.25", "-o", form});
        stop.join();
        EXPECT_EQ(r.Status, 3) << r.Err;
        std::vector<std::string> lines = Lines(r.Out);
        if (form == "csv") {
            ASSERT_EQ(lines.size(), 7U) << r.Out;
            EXPECT_EQ(lines[0], "time,status,reason,0,1");
            lines.erase(lines.begin());
        }
        ASSERT_EQ(lines.size(), 6U) << r.Out;
        EXPECT_NE(lines.front().find(form == "csv" ? ",ok,," : R"("status":"ok","values":[{)"),
                  std::string::npos)
            << lines.front();
        EXPECT_EQ(AfterTime(lines.back()),
                  form == "csv"
                      ? ",timeout,no answer from slave 1 within 250 ms,,"
                      : R"(,"slave":1,"area":"holding","start":0,"count":2,"status":"timeout",)"
                        R"("reason":"no answer from slave 1 within 250 ms","values":[]})")
            << r.Out;
        for (const std::string& line : lines) {
            EXPECT_EQ(line.rfind(form == "csv" ? "20" : R"({"time":"20)", 0), 0U) << line;
        }
    }
}

// Read: the protocol's 125 registers and 2000 bits; write: 123 registers, 1968 coils. One
// more is a usage error before anything is sent.
TEST_P(CliScripts, ProtocolLimits) {
    // orvane-slave holds addresses 0-999 unless told otherwise: 2000 bits asked for.
    auto zeros = [](int n) {
        std::string list = "0=0";
        for (int i = 1; i < n; ++i) {
            list += ",0";
        }
        return list;
    };
    Slave s = Start(GetParam(), "tcp",
                    GetParam() == Peer::Ours
                        ? std::vector<std::string>{"--coils", zeros(2000), "--discrete",
                                                   zeros(2000), "--holding", zeros(125)}
                        : std::vector<std::string>{});
    auto values = [](int n, const char* v) { return std::vector<std::string>(n, v); };
    ProgramResult r = Cli(s, {"read", "holding", "0", "125", "-o", "csv"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(Lines(r.Out)[0].find(",123,124"), std::string::npos);
    r = Cli(s, {"read", "discrete", "0", "2000", "-o", "json"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find(R"({"address":1999,"value":0}]})"), std::string::npos);
    std::vector<std::string> w{"write", "register", "0", "--multiple"};
    const std::vector<std::string> regs = values(123, "7");
    w.insert(w.end(), regs.begin(), regs.end());
    r = Cli(s, w);
    EXPECT_EQ(r.Status, 0) << r.Err;
    r = Cli(s, {"read", "holding", "121", "3", "-o", "csv"});
    EXPECT_EQ(AfterTime(Last(r.Out)), ",ok,,7,7,0");
    w = {"write", "coil", "0"};
    const std::vector<std::string> coils = values(1968, "1");
    w.insert(w.end(), coils.begin(), coils.end());
    r = Cli(s, w);
    EXPECT_EQ(r.Status, 0) << r.Err;
    r = Cli(s, {"read", "coils", "1966", "3", "-o", "csv"});
    EXPECT_EQ(AfterTime(Last(r.Out)), ",ok,,1,1,0");

    struct Refused {
        std::vector<std::string> args;
        const char* message;
    };
    std::vector<std::string> tooManyRegs{"write", "register", "0"};
    const std::vector<std::string> regs124 = values(124, "1");
    tooManyRegs.insert(tooManyRegs.end(), regs124.begin(), regs124.end());
    std::vector<std::string> tooManyCoils{"write", "coil", "0"};
    const std::vector<std::string> coils1969 = values(1969, "1");
    tooManyCoils.insert(tooManyCoils.end(), coils1969.begin(), coils1969.end());
    for (const Refused& c : {Refused{{"read", "input", "0", "126"}, "COUNT is 1-125"},
                             Refused{{"read", "coils", "0", "2001"}, "COUNT is 1-2000"},
                             Refused{tooManyRegs, "at most 123 values"},
                             Refused{tooManyCoils, "at most 1968 values"}}) {
        r = Cli(s, c.args);
        EXPECT_EQ(r.Status, 1) << c.message;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
    }
}

// Over Modbus TCP units 0 and 255 are ordinary units.
TEST_P(CliScripts, UnitsZeroAnd255OverTcp) {
    Slave s = Start(GetParam(), "tcp",
                    GetParam() == Peer::Pymodbus ? std::vector<std::string>{"--units", "0,255"}
                                                 : std::vector<std::string>{});
    for (const char* unit : {"0", "255"}) {
        const ProgramResult w = Cli(s, {"-a", unit, "write", "register", "3", "4242"});
        EXPECT_EQ(w.Status, 0) << unit << ": " << w.Err;
        const ProgramResult r = Cli(s, {"-a", unit, "read", "holding", "3", "1", "-o", "json"});
        EXPECT_EQ(r.Status, 0) << unit << ": " << r.Err;
        EXPECT_NE(r.Out.find(std::string(R"("slave":)") + unit +
                             R"(,"area":"holding","start":3,"count":1,"status":"ok",)"
                             R"("values":[{"address":3,"value":4242,)"),
                  std::string::npos)
            << r.Out;
    }
}

// Slave 0 on an RTU line: the write is sent, carried out by the slave, and orvane-cli exits
// 0 without waiting for an answer (its response timeout here is a minute); raw as well.
TEST_P(CliScripts, BroadcastWriteOnAPty) {
    Slave s = Start(GetParam(), "serial");
    const auto before = std::chrono::steady_clock::now();
    ProgramResult r = Cli(s, {"-T", "60000", "-a", "0", "write", "coil", "5", "1"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    r = Cli(s, {"-T", "60000", "-a", "0", "raw", "00 06 00 09 12 34"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60));
    r = Cli(s, {"read", "coils", "4", "3", "-o", "csv"});
    EXPECT_EQ(AfterTime(Last(r.Out)), ",ok,,0,1,0") << r.Err;
    r = Cli(s, {"read", "holding", "9", "1", "-o", "csv"});
    EXPECT_EQ(AfterTime(Last(r.Out)), ",ok,,4660") << r.Err;
    r = Cli(s, {"-a", "0", "read", "coils", "0", "1"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("slave 0 is the broadcast"), std::string::npos) << r.Err;
}

INSTANTIATE_TEST_SUITE_P(Peers, CliScripts, ::testing::Values(Peer::Pymodbus, Peer::Ours),
                         PeerName);

// The tag file's start values, as `read tags` shows them (text: name, area, address, value,
// unit); orvane-slave serves them from the file itself.
const char* const kTagLines[] = {
    "Voltage L1\tholding\t0\t230.5\tV",
    "Temperature\tholding\t2\t-41.0\t°C",
    "Energy\tholding\t4\t3054198.96\tkWh",
    "Position\tholding\t12\t2\tmm",
    "Float BA DC\tholding\t24\t-70.25\t",
    "Pi\tholding\t28\t3.141592653589793\t",
    "Double HG FE DC BA\tholding\t40\t3.141592653589793\t",
    "Frequency\tinput\t1\t50\tHz",
    "Alarm\tcoils\t5\t1\t",
    "Limit\tdiscrete\t3\t0\t",
};

// pymodbus data options holding the raw registers and bits orvane-slave serves for the file.
std::vector<std::string> RawOptionsOf(const Slave& ours) {
    std::vector<std::string> out;
    for (const auto& [area, count] : {std::pair{"coils", 8}, std::pair{"discrete", 8},
                                      std::pair{"holding", 44}, std::pair{"input", 4}}) {
        // orvane-slave serves only the tagged addresses: read them one by one.
        std::string list;
        for (int a = 0; a < count; ++a) {
            const ProgramResult r = Cli(ours, {"read", area, std::to_string(a), "1", "-o", "csv"});
            const std::string last = r.Status == 0 ? Last(r.Out) : std::string(",0");
            const std::string value = last.substr(last.rfind(',') + 1);
            list += (a > 0 ? "," : "") + value;
        }
        out.insert(out.end(), {std::string("--") + area, "0=" + list});
    }
    return out;
}

TEST(CliTags, ReadTagsAndWriteTagOnBothSlaves) {
    Slave ours = Start(Peer::Ours, "tcp", {"--tags", ORVANE_TAGS_FILE});
    Slave theirs = Start(Peer::Pymodbus, "tcp", RawOptionsOf(ours));
    std::string oursOut;
    for (Slave* s : {&ours, &theirs}) {
        const ProgramResult r = Cli(*s, {"--tags", ORVANE_TAGS_FILE, "read", "tags"});
        ASSERT_EQ(r.Status, 0) << r.Err;
        for (const char* line : kTagLines) {
            EXPECT_NE(r.Out.find(std::string("\n") + line + "\n"), std::string::npos)
                << line << "\n"
                << r.Out;
        }
        if (s == &ours) {
            oursOut = r.Out;
        } else {
            EXPECT_EQ(r.Out, oursOut); // the same raw registers give the same values
        }
        // The named ones, in the order named; JSON numbers and units.
        ProgramResult j =
            Cli(*s, {"--tags", ORVANE_TAGS_FILE, "read", "tags", "Pi", "voltage l1", "-o", "json"});
        ASSERT_EQ(j.Status, 0) << j.Err;
        EXPECT_EQ(AfterTime(j.Out), R"(,"slave":1,"tags":[{"name":"Pi","area":"holding",)"
                                    R"("address":28,"value":3.141592653589793,"unit":"",)"
                                    R"("status":"ok"},{"name":"Voltage L1","area":"holding",)"
                                    R"("address":0,"value":230.5,"unit":"V","status":"ok"}]})"
                                    "\n");
        // write tag: 10H for a u32 (scale 0.01: 12.34 kWh is the raw 1234), 06H for a u16,
        // 05H for a coil; read back raw and as tags.
        for (const auto& [name, value] :
             {std::pair{"Energy", "12.34"}, std::pair{"Voltage L1", "231"},
              std::pair{"Valve", "true"}}) {
            const ProgramResult w =
                Cli(*s, {"--tags", ORVANE_TAGS_FILE, "write", "tag", name, value});
            EXPECT_EQ(w.Status, 0) << name << ": " << w.Err;
        }
        ProgramResult raw = Cli(*s, {"read", "holding", "4", "2", "-o", "csv"});
        EXPECT_EQ(AfterTime(Last(raw.Out)), ",ok,,0,1234");
        raw = Cli(*s, {"read", "holding", "0", "1", "-o", "csv"});
        EXPECT_EQ(AfterTime(Last(raw.Out)), ",ok,,2310");
        raw = Cli(*s, {"--tags", ORVANE_TAGS_FILE, "read", "tags", "Valve", "Energy", "-o", "csv"});
        ASSERT_EQ(Lines(raw.Out).size(), 3U) << raw.Out;
        EXPECT_EQ(Lines(raw.Out)[0], "time,name,area,address,value,unit,status,reason");
        EXPECT_EQ(AfterTime(Lines(raw.Out)[1]), ",Valve,coils,1,1,,ok,");
        EXPECT_EQ(AfterTime(Lines(raw.Out)[2]), ",Energy,holding,4,12.34,kWh,ok,");
        // Writes the tag's type cannot take are refused before anything is sent.
        for (const auto& [name, value, message] :
             {std::tuple{"Frequency", "50", "cannot be written"},
              std::tuple{"Voltage L1", "abc", "takes a number, not abc"},
              std::tuple{"Voltage L1", "7000", "does not fit tag Voltage L1"},
              std::tuple{"Nothing", "1", "the tag file holds no tag Nothing"}}) {
            const ProgramResult w =
                Cli(*s, {"--tags", ORVANE_TAGS_FILE, "write", "tag", name, value});
            EXPECT_EQ(w.Status, 1) << name << " " << value;
            EXPECT_NE(w.Err.find(message), std::string::npos) << w.Err;
        }
    }
}

// --tags on a plain read: the tag columns beside the values in text, CSV and JSON.
TEST(CliTags, TagColumnsInEveryOutput) {
    Slave s = Start(Peer::Ours, "tcp", {"--tags", ORVANE_TAGS_FILE});
    ProgramResult r = Cli(s, {"--tags", ORVANE_TAGS_FILE, "read", "holding", "0", "6"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    std::vector<std::string> lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 7U) << r.Out;
    EXPECT_EQ(lines[0], "Address\tUnsigned\tHex\tBinary\tName\tEngineering value\tUnit");
    EXPECT_EQ(lines[1], "0\t2305\t0x0901\t0000 1001 0000 0001\tVoltage L1\t230.5\tV");
    EXPECT_EQ(lines[6], "5\t22136\t0x5678\t0101 0110 0111 1000\t\t\t"); // inside Energy
    r = Cli(s, {"--tags", ORVANE_TAGS_FILE, "read", "holding", "0", "6", "-o", "csv"});
    lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 2U) << r.Out;
    EXPECT_EQ(lines[0], "time,status,reason,0,1,2,3,4,5,Voltage L1 [V],Word BA,Temperature [°C],"
                        "Signed BA,Energy [kWh]");
    EXPECT_EQ(AfterTime(lines[1]), ",ok,,2305,13330,65534,65279,4660,22136,230.5,4660,-41.0,-2,"
                                   "3054198.96");
    r = Cli(s, {"--tags", ORVANE_TAGS_FILE, "read", "holding", "4", "1", "-o", "json"});
    // Energy needs two registers; one read does not carry its value.
    EXPECT_NE(r.Out.find(R"({"address":4,"value":4660,"hex":"0x1234","bin":"0001 0010 0011 0100",)"
                         R"("tag":{"name":"Energy","value":null,"unit":"kWh"}})"),
              std::string::npos)
        << r.Out;
    r = Cli(s, {"--tags", ORVANE_TAGS_FILE, "read", "holding", "20", "2", "-o", "json"});
    EXPECT_NE(r.Out.find(R"("tag":{"name":"Flow","value":-40.125,"unit":"m³/h"}})"),
              std::string::npos)
        << r.Out;
}

// A faulty tag file: every fault with its line, exit 1, nothing sent.
TEST(CliTags, FaultyFileNamesEveryLine) {
    char path[] = "/tmp/orvane-cli-tags-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = "area,address,name,type\n"
                             "holding,0,A,u16\n"
                             "holding,1,B,u61\n"
                             "holding,0,C,u16\n";
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    for (const std::vector<std::string>& cmd :
         {std::vector<std::string>{"read", "tags"}, {"read", "holding", "0", "1"}}) {
        std::vector<std::string> args{ORVANE_CLI_PROGRAM, "--port", "1", "--tags", path};
        args.insert(args.end(), cmd.begin(), cmd.end());
        const ProgramResult r = RunProgram(args);
        EXPECT_EQ(r.Status, 1);
        EXPECT_NE(r.Err.find(std::string(path) + ": line 3: "), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find(std::string(path) + ": line 4: "), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("cannot open"), std::string::npos) << r.Err;
    }
    ::unlink(path);
    const ProgramResult r =
        RunProgram({ORVANE_CLI_PROGRAM, "--tags", "/nonexistent/tags.csv", "read", "tags"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("/nonexistent/tags.csv: the tag file cannot be read"), std::string::npos);
}

} // namespace
