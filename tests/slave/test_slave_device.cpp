// orvane-slave on a serial device through the project's serial layer: any baud rate (termios2
// for the rates termios has no constant for), the UUCP lock file while it serves (removed at
// the end), a stale lock taken over and named, a live holder's lock refused. A socat pty pair
// stands in for two adapters joined by a cable; pymodbus reads through the far end.
#include "slave_peer.h"
#include "transport/pty_pair.h"
#include "transport/serial_posix.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

class SlaveDeviceLocks : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/orvane-slave-locks-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        locks = tmpl;
        ::setenv("ORVANE_LOCK_DIR", locks.c_str(), 1); // for the slave started below
        lock = locks + "/" + serial::LockFileName(serial::RealDevicePath(line.PathB()));
        errFile = locks + "/stderr";
    }
    void TearDown() override {
        ::unsetenv("ORVANE_LOCK_DIR");
        [[maybe_unused]] const int rc = std::system(("rm -rf '" + locks + "'").c_str());
    }
    // pymodbus reads through the far end (a pty keeps no time, so its own rate is no matter).
    std::string ReadThroughTheLine() {
        const std::vector<std::string> args{"/usr/bin/python3", PeersDir() + "/modbus_client.py",
                                            "--transport",      "serial",
                                            "--framer",         "rtu",
                                            "--device",         line.PathA(),
                                            "read:holding:0:2"};
        return RunProgram(args).Out;
    }

    PtyPair line;
    std::string locks, lock, errFile;
};

TEST_F(SlaveDeviceLocks, AnyBaudRateAndItsLockWhileServing) {
    for (const char* baud : {"9600", "250000", "31250"}) {
        SCOPED_TRACE(baud);
        ServerProcess slave({ORVANE_SLAVE_PROGRAM, "--mode", "rtu", "--device", line.PathB(),
                             "--baud", baud, "--parity", "E", "--holding", "0=7,8",
                             "--parent-death"},
                            errFile);
        EXPECT_EQ(Slurp(lock), serial::LockFileText(slave.Pid()));
        // The line speed as the driver holds it (the pty keeps what it is told).
        const int fd = ::open(line.PathB().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(serial::LineSpeed(fd), static_cast<std::uint32_t>(std::stoul(baud)));
        ::close(fd);
        EXPECT_EQ(ReadThroughTheLine(), "ok 7 8\n");
        EXPECT_EQ(slave.Terminate(), 0);
        EXPECT_FALSE(Exists(lock)); // removed at the end
    }
}

TEST_F(SlaveDeviceLocks, StaleLockIsTakenOverAndNamedOnStderr) {
    std::ofstream(lock) << "garbage, no pid\n";
    ServerProcess slave({ORVANE_SLAVE_PROGRAM, "--mode", "rtu", "--device", line.PathB(),
                         "--holding", "0=1,2", "--parent-death"},
                        errFile);
    EXPECT_EQ(Slurp(lock), serial::LockFileText(slave.Pid()));
    EXPECT_EQ(ReadThroughTheLine(), "ok 1 2\n");
    EXPECT_EQ(slave.Terminate(), 0);
    EXPECT_EQ(Slurp(errFile),
              "orvane-slave: removed the stale lock file " + lock + " (it named no process)\n");
}

TEST_F(SlaveDeviceLocks, LockOfARunningProcessRefusesTheDevice) {
    pid_t holder = -1;
    const char* argv[] = {"sleep", "30", nullptr};
    ASSERT_EQ(::posix_spawnp(&holder, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    std::ofstream(lock) << serial::LockFileText(holder);
    const ProgramResult r = RunProgram(
        {ORVANE_SLAVE_PROGRAM, "--mode", "rtu", "--device", line.PathB(), "--parent-death"});
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find(line.PathB() + " is in use by process " + std::to_string(holder)),
              std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("(lock file " + lock + ")"), std::string::npos) << r.Err;
    EXPECT_EQ(Slurp(lock), serial::LockFileText(holder)); // left as it was
}

} // namespace
