// orvane-cli's scan and statistics summary, run as a program against pymodbus slaves in all
// eight work modes: exactly the served units are listed, the summary's figures are the probes'
// outcomes, no answer at all gives status 3, Ctrl-C (SIGTERM) ends a scan with status 0, and
// the scan's usage errors give status 1.
#include "master/master_fixture.h" // kModeCases, PtyPair, SlaveProcess
#include "slave/program_process.h"

#include <gtest/gtest.h>
#include <sstream>

#ifndef ORVANE_CLI_PROGRAM
#error "ORVANE_CLI_PROGRAM names the orvane-cli executable"
#endif

using namespace orvane;
using namespace orvane::test;

namespace {

const char* const kModeOption[] = {"tcp",     "udp",     "rtu",       "ascii",
                                   "rtu-tcp", "rtu-udp", "ascii-tcp", "ascii-udp"};

// The first field (the address) of each line of stdout.
std::vector<int> Addresses(const std::string& out) {
    std::vector<int> found;
    std::stringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        found.push_back(std::stoi(line.substr(0, line.find('\t'))));
    }
    return found;
}

struct Link {
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<SlaveProcess> slave;
    std::vector<std::string> args{ORVANE_CLI_PROGRAM};

    Link(const ModeCase& c, const std::vector<std::string>& extra) {
        if (std::string(c.transport) == "serial") {
            pty = std::make_unique<PtyPair>();
            slave = std::make_unique<SlaveProcess>("serial", c.framer, pty->PathB(), 1, "127.0.0.1",
                                                   extra);
            args.insert(args.end(), {"--mode", kModeOption[c.mode], "--device", pty->PathA(),
                                     "--baud", "115200", "--ri", "5"});
        } else {
            slave =
                std::make_unique<SlaveProcess>(c.transport, c.framer, "", 1, "127.0.0.1", extra);
            args.insert(args.end(), {"--mode", kModeOption[c.mode], "--host", "127.0.0.1", "--port",
                                     std::to_string(slave->Port())});
        }
    }
    std::vector<std::string> With(std::vector<std::string> more) const {
        std::vector<std::string> all = args;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
};

class CliScan : public ::testing::TestWithParam<ModeCase> {};

} // namespace

TEST_P(CliScan, ListsExactlyTheServedUnits) {
    Link link(GetParam(), {"--units", "3,7"});
    const ProgramResult r =
        RunProgram(link.With({"scan", "--from", "1", "--to", "8", "--probe-timeout", "150"}));
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Addresses(r.Out), (std::vector<int>{3, 7})) << r.Out;
    EXPECT_NE(r.Out.find("3\tpresent\t"), std::string::npos) << r.Out;
    EXPECT_NE(r.Err.find("8 of 8 addresses probed, 2 answered"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("requests 8, answers 2, timeouts 6, errors 0, response time min "),
              std::string::npos)
        << r.Err;

    // Nobody in the range: status 3.
    const ProgramResult none =
        RunProgram(link.With({"scan", "--from", "4", "--to", "5", "--probe-timeout", "100"}));
    EXPECT_EQ(none.Status, 3) << none.Err;
    EXPECT_TRUE(none.Out.empty()) << none.Out;
    EXPECT_NE(none.Err.find("requests 2, answers 0, timeouts 2, errors 0"), std::string::npos)
        << none.Err;
}

INSTANTIATE_TEST_SUITE_P(EightModes, CliScan, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliScanRun, InterruptEndsTheScan) {
    Link link(kModeCases[0], {});
    // Unit 1 answers at once: its line says the scan is under way; the rest stay silent.
    ServerProcess cli(link.With({"scan", "--probe-timeout", "300"}));
    EXPECT_EQ(cli.Where().substr(0, 10), "1\tpresent\t");
    EXPECT_EQ(cli.Terminate(), 0);
}

TEST(CliScanRun, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"scan", "--from", "0"},
        {"scan", "--to", "248"},
        {"scan", "--from", "9", "--to", "8"},
        {"scan", "--probe-timeout", "5"},
        {"scan", "--probe-timeout"},
        {"scan", "17"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{ORVANE_CLI_PROGRAM};
        args.insert(args.end(), c.begin(), c.end());
        const ProgramResult r = RunProgram(args);
        EXPECT_EQ(r.Status, 1) << c.back();
        EXPECT_NE(r.Err.find("Try 'orvane-cli --help' for more information."), std::string::npos)
            << r.Err;
    }
    const ProgramResult help = RunProgram({ORVANE_CLI_PROGRAM, "--help"});
    EXPECT_NE(help.Out.find("      --probe-timeout MS"), std::string::npos);
}
