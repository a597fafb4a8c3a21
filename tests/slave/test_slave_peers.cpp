// orvane-slave against independent masters: pymodbus's client in all eight framings (TCP,
// UDP, RTU and ASCII over a pseudo terminal, RTU and ASCII over TCP and UDP), libmodbus's
// client over TCP and RTU, each fault switch seen from the client side, and raw frames for
// what the clients hide (a split answer, a corrupted length, a request with a bad check).
#include "core/framing.h"
#include "core/hex.h"
#include "slave_peer.h"
#include "transport/pty_pair.h"

#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;
using Lines = std::vector<std::string>;

namespace {

// Both units share this one set of values. Just the addresses listed exist: holding registers 0-3,
// input registers 0-1, coils 0-4 and discrete inputs 0-1. A read past them is answered with
// exception 2.
const std::vector<std::string> kMap = {
    "--holding",   "0=10,20,30,40", "--input", "0=7,8",  "--coils",
    "0=1,0,1,1,0", "--discrete",    "0=0,1",   "--unit", "1,2"};

class SlavePeers : public ::testing::TestWithParam<SlaveModeCase> {};

TEST_P(SlavePeers, PymodbusReadsAndWritesEveryFunction) {
    auto slave = StartOurSlave(GetParam(), kMap);
    // The operations run in order against one slave, and each gives one line, so the later reads
    // see the earlier writes. Moving one means working out want anew.
    const Lines got = PymodbusOps(GetParam(), *slave,
                                  {"read:holding:0:4",  "read:input:0:2",   "read:coils:0:5",
                                   "read:discrete:0:2", "wr:2:1234",        "wc:1:1",
                                   "wrs:0:5,6",         "wcs:3:0,1",        "read:holding:0:4",
                                   "read:coils:0:5",    "echo:ABCD",        "mask:3:242:37",
                                   "read:holding:3:1",  "rw:0:2:0:99",      "devid:4:0",
                                   "devid:4:1",         "read:holding:3:2", "read:holding:0:126",
                                   "read:input:2:1",    "exstatus"});
    // Coils 1 0 1 1 0 become 1 1 1 1 0 by wc and 1 1 1 0 1 by wcs. The mask gives 32 OR 5 = 37. rw
    // writes 99 to register 0 before it reads, hence 99 6. The read of 126 registers also runs
    // past the map, but the count is judged first, so it is exception 3 and not 2.
    const Lines want = {
        "ok 10 20 30 40", "ok 7 8",       "ok 1 0 1 1 0",      "ok 0 1", "ok", "ok", "ok", "ok",
        "ok 5 6 1234 40", "ok 1 1 1 0 1", "ok ABCD",           "ok",
        "ok 37", // (40 AND 242) OR (37 AND NOT 242)
        "ok 99 6",        "ok 0=Orvane",  "ok 1=orvane-slave",
        "exception 2",                    // beyond the map
        "exception 3",                    // more than 125 registers
        "exception 2",    "exception 1"}; // 07H is not served
    EXPECT_EQ(got, want);
}

TEST_P(SlavePeers, AnswersItsUnitsOnly) {
    auto slave = StartOurSlave(GetParam(), kMap);
    EXPECT_EQ(PymodbusOps(GetParam(), *slave, {"read:holding:0:1"}, 2), Lines{"ok 10"});
    EXPECT_EQ(PymodbusOps(GetParam(), *slave, {"read:holding:0:1"}, 3, 1), Lines{"none"});
}

std::string ModeName(const ::testing::TestParamInfo<SlaveModeCase>& i) {
    return i.param.name;
}
INSTANTIATE_TEST_SUITE_P(EightModes, SlavePeers, ::testing::ValuesIn(kSlaveModes), ModeName);

const SlaveModeCase& Mode(const std::string& name) {
    for (const auto& c : kSlaveModes) {
        if (name == c.mode) {
            return c;
        }
    }
    throw std::runtime_error("no mode " + name);
}

struct FaultCase {
    const char* name;
    const char* mode;
    std::vector<std::string> options;
    std::vector<std::string> ops;
    int timeoutSeconds;
    Lines want;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of FaultCase.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const FaultCase& f, std::ostream* os) {
    *os << f.name;
}

class SlaveFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SlaveFaults, SeenByPymodbus) {
    const FaultCase& f = GetParam();
    std::vector<std::string> options = kMap;
    options.insert(options.end(), f.options.begin(), f.options.end());
    auto slave = StartOurSlave(Mode(f.mode), options);
    // --count-up shows the register's 10 as 11, 12 and then 14, since the coil read between them
    // counts too. With --delay the 4000 ms exceed the client's 2 s, so no answer is seen, while
    // 300 ms fit well within 5 s.
    EXPECT_EQ(PymodbusOps(Mode(f.mode), *slave, f.ops, 1, f.timeoutSeconds), f.want);
}

// Four equal reads make the counting switches visible: every 2nd answer lost gives ok, none, ok,
// none, and every 3rd loses the third alone. kFaults copies this vector while it is initialised,
// so this one has to be defined ahead of it in the file.
const std::vector<std::string> kFourReads = {"read:holding:0:1", "read:holding:0:1",
                                             "read:holding:0:1", "read:holding:0:1"};

// Client timeouts (whole seconds for pymodbus) are generous where an answer is expected, so
// that a loaded machine cannot turn an answer into a silence; short where none comes.
const FaultCase kFaults[] = {
    {"ExceptionTcp",
     "tcp",
     {"--exception", "4"},
     {"read:holding:0:1", "wr:0:1"},
     3,
     {"exception 4", "exception 4"}},
    {"ExceptionAscii", "ascii", {"--exception", "6"}, {"read:coils:0:1"}, 3, {"exception 6"}},
    {"DropEveryTcp",
     "tcp",
     {"--drop-every", "2"},
     kFourReads,
     2,
     {"ok 10", "none", "ok 10", "none"}},
    {"DropEveryRtu",
     "rtu",
     {"--drop-every", "3"},
     kFourReads,
     2,
     {"ok 10", "ok 10", "none", "ok 10"}},
    {"BadCheckRtuOverTcp",
     "rtu-tcp",
     {"--bad-check-every", "2"},
     kFourReads,
     2,
     {"ok 10", "none", "ok 10", "none"}},
    {"BadCheckAsciiOverUdp",
     "ascii-udp",
     {"--bad-check-every", "2"},
     kFourReads,
     2,
     {"ok 10", "none", "ok 10", "none"}},
    {"BadCheckRtu", "rtu", {"--bad-check-every", "1"}, {"read:holding:0:1"}, 1, {"none"}},
    {"LateBeyondTimeout", "udp", {"--delay", "4000"}, {"read:holding:0:1"}, 2, {"none"}},
    {"LateWithinTimeout", "tcp", {"--delay", "300"}, {"read:holding:0:1"}, 5, {"ok 10"}},
    {"SplitTcp", "tcp", {"--split"}, {"read:holding:0:4", "wr:0:3"}, 3, {"ok 10 20 30 40", "ok"}},
    {"SplitRtu", "rtu", {"--split"}, {"read:holding:0:4"}, 3, {"ok 10 20 30 40"}},
    {"CountUp",
     "rtu-udp",
     {"--count-up"},
     {"read:holding:0:1", "read:holding:0:1", "read:coils:0:1", "read:holding:0:1"},
     3,
     {"ok 11", "ok 12", "ok 1", "ok 14"}},
};

std::string FaultName(const ::testing::TestParamInfo<FaultCase>& i) {
    return i.param.name;
}
INSTANTIATE_TEST_SUITE_P(Switches, SlaveFaults, ::testing::ValuesIn(kFaults), FaultName);

// ---- raw frames -----------------------------------------------------------------------------

class RawSocket {
public:
    // type is SOCK_STREAM or SOCK_DGRAM. Connecting a UDP socket sends nothing; it fixes the peer,
    // so that send needs no address and recv takes only the slave's datagrams. If socket fails,
    // connect on -1 fails too, so one check covers both.
    RawSocket(int type, int port) {
        fd_ = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            throw std::runtime_error("connect failed");
        }
    }
    ~RawSocket() { ::close(fd_); }
    // MSG_NOSIGNAL turns a send on a connection the slave has closed into an error instead of a
    // SIGPIPE that would end the test program.
    void Send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // One read (one datagram on UDP), or "" when nothing comes within `ms`.
    std::string ReadOnce(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) {
            return {};
        }
        char buf[1024];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        // A closed stream gives 0 and an error -1; both become an empty string, as a timeout does,
        // and end ReadAll's loop.
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
    // TCP may hand over an answer in pieces, so reads are joined until count bytes are there. ms
    // holds for each read and not for the whole, and the result can be shorter after a silence or
    // longer when the last read brings more.
    std::string ReadAll(std::size_t count, int ms) {
        std::string out;
        while (out.size() < count) {
            const std::string got = ReadOnce(ms);
            if (got.empty()) {
                break;
            }
            out += got;
        }
        return out;
    }

private:
    int fd_ = -1;
};

std::string Bytes(const std::string& hex) {
    return HexStrToBytes(hex);
}

TEST(SlaveRaw, SplitAnswerComesAsTwoDatagrams) {
    auto slave = StartOurSlave(Mode("udp"), {"--holding", "0=10,20", "--split"});
    RawSocket s(SOCK_DGRAM, slave->Port());
    s.Send(Bytes("0007 0000 0006 01 03 0000 0002"));
    const std::string whole = Bytes("0007 0000 0007 01 03 04 000A 0014");
    // On UDP each read returns one datagram, so the cut shows, which TCP could hide by joining the
    // halves. The answer has 13 bytes, so the first part has 6 and ends after the length field.
    const std::string first = s.ReadOnce(5000);
    const std::string second = s.ReadOnce(5000);
    EXPECT_EQ(BytesToHex(first), BytesToHex(whole.substr(0, whole.size() / 2)));
    EXPECT_EQ(BytesToHex(first + second), BytesToHex(whole));
}

TEST(SlaveRaw, MbapBadCheckShortensTheLengthField) {
    auto slave = StartOurSlave(Mode("tcp"), {"--holding", "0=10,20", "--bad-check-every", "1"});
    RawSocket s(SOCK_STREAM, slave->Port());
    s.Send(Bytes("0102 0000 0006 01 03 0000 0002"));
    // The true length is 7: unit, function, byte count and four data bytes. The slave says 6, yet
    // all 13 bytes are sent.
    EXPECT_EQ(BytesToHex(s.ReadAll(13, 5000)), "01020000000601030400"
                                               "0A0014");
}

TEST(SlaveRaw, RequestWithBadCheckIsIgnoredAndTheNextIsAnswered) {
    auto slave = StartOurSlave(Mode("rtu-tcp"), {"--holding", "0=10,20"});
    RawSocket s(SOCK_STREAM, slave->Port());
    const std::string body = "010300000002";
    const std::string good = FrameHex(WorkMode::ModbusRtu, body, 0);
    std::string bad = good;
    // Altering the last hex digit spoils the CRC alone and leaves the request itself whole.
    // Choosing between 0 and 1 makes sure that the digit does change.
    bad.back() = bad.back() == '0' ? '1' : '0';
    s.Send(Bytes(bad));
    EXPECT_EQ(s.ReadOnce(300), ""); // a real slave keeps quiet; the master's timeout follows
    s.Send(Bytes(good));
    EXPECT_EQ(BytesToHex(s.ReadAll(9, 5000)), FrameHex(WorkMode::ModbusRtu, "010304000A0014", 0));
}

TEST(SlaveRaw, AsciiRequestsInOneChunkAreAnsweredInOrder) {
    auto slave = StartOurSlave(Mode("ascii-tcp"), {"--holding", "0=10,20"});
    RawSocket s(SOCK_STREAM, slave->Port());
    const std::string a = FrameHex(WorkMode::ModbusAscii, "010300000001", 0);
    const std::string b = FrameHex(WorkMode::ModbusAscii, "010300010001", 0);
    s.Send(Bytes("2020" + a + b)); // noise ahead of the first colon belongs to no frame
    const std::string ra = FrameHex(WorkMode::ModbusAscii, "010302000A", 0);
    const std::string rb = FrameHex(WorkMode::ModbusAscii, "0103020014", 0);
    // Both strings are hex, two digits a byte, so half their length is awaited. The requests read
    // registers 0 and 1, so 000AH ahead of 0014H proves the order.
    EXPECT_EQ(BytesToHex(s.ReadAll((ra.size() + rb.size()) / 2, 5000)), ra + rb);
}

// ---- map file -------------------------------------------------------------------------------

TEST(SlaveMapFile, TypedValuesReachTheClient) {
    char path[] = "/tmp/orvane-map-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the slave is started.
    std::ofstream(path) << "; test map\n[holding]\nrange = 0-19\n0 = 1 -1 0x10\n"
                           "4 = f32:1.5\n8 = str:\"Orvane ; kept\" ; a comment\n[coils]\n2 = 1 1\n";
    auto slave = StartOurSlave(Mode("tcp"), {"--map", path});
    // -1 is served as 65535. The text has 13 characters, so it fills seven registers: the first,
    // 4F72H = 20338, is Or, and the last, 7400H = 29696, is t with a zero byte. Register 19 exists
    // through the range alone. Coils 0-3 are refused as a whole because only 2 and 3 exist.
    EXPECT_EQ(
        PymodbusOps(Mode("tcp"), *slave,
                    {"read:holding:0:3", "read:holding:4:2", "read:holding:8:8",
                     "read:holding:19:1", "read:holding:20:1", "read:coils:0:4", "read:input:0:1"}),
        (Lines{"ok 1 65535 16", "ok 16320 0", // 1.5f is 3FC00000H
               "ok 20338 30305 28261 8251 8299 25968 29696 0", "ok 0", "exception 2", "exception 2",
               "exception 2"}));
    ::unlink(path);
}

TEST(SlaveMapFile, BadLineStopsTheStartWithItsNumber) {
    const ProgramResult r = RunProgram(
        {ORVANE_SLAVE_PROGRAM, "--mode", "tcp", "--listen", "0", "--holding", "0=1,70000"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("--holding: a register holds -32768..65535: 70000"), std::string::npos)
        << r.Err;
    const ProgramResult serialListen =
        RunProgram({ORVANE_SLAVE_PROGRAM, "--mode", "ascii", "--listen", "0"});
    EXPECT_EQ(serialListen.Status, 1);
    EXPECT_NE(serialListen.Err.find("a serial mode needs --device or --pty"), std::string::npos);
    const ProgramResult busy =
        RunProgram({ORVANE_SLAVE_PROGRAM, "--mode", "rtu", "--device", "/nonexistent/tty"});
    EXPECT_EQ(busy.Status, 2);
    EXPECT_NE(busy.Err.find("cannot open /nonexistent/tty"), std::string::npos) << busy.Err;
}

// ---- libmodbus ------------------------------------------------------------------------------

struct ModbusCtx {
    modbus_t* ctx;
    explicit ModbusCtx(modbus_t* c) : ctx(c) {}
    // Runs even when an ASSERT leaves the test early. modbus_free does not close the connection,
    // so modbus_close comes first; ctx is null if libmodbus could not make a context.
    ~ModbusCtx() {
        if (ctx != nullptr) {
            modbus_close(ctx);
            modbus_free(ctx);
        }
    }
};

// Returns void because the ASSERT macros leave by a plain return. It expects a slave just started
// with kMap, and the steps build on each other: the later reads check the earlier writes.
void LibmodbusExchange(modbus_t* ctx) {
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(modbus_set_slave(ctx, 1), 0);
    modbus_set_response_timeout(ctx, 2, 0);
    ASSERT_EQ(modbus_connect(ctx), 0) << modbus_strerror(errno);
    uint16_t regs[4] = {};
    ASSERT_EQ(modbus_read_registers(ctx, 0, 4, regs), 4) << modbus_strerror(errno);
    EXPECT_EQ((std::vector<uint16_t>(regs, regs + 4)), (std::vector<uint16_t>{10, 20, 30, 40}));
    const uint16_t w[2] = {0xBEEF, 7};
    ASSERT_EQ(modbus_write_registers(ctx, 1, 2, w), 2) << modbus_strerror(errno);
    ASSERT_EQ(modbus_write_register(ctx, 0, 1), 1);
    const uint8_t bits[3] = {1, 1, 0};
    ASSERT_EQ(modbus_write_bits(ctx, 0, 3, bits), 3) << modbus_strerror(errno);
    ASSERT_EQ(modbus_write_bit(ctx, 4, 1), 1);
    uint8_t got[5] = {};
    ASSERT_EQ(modbus_read_bits(ctx, 0, 5, got), 5);
    EXPECT_EQ((std::vector<uint8_t>(got, got + 5)), (std::vector<uint8_t>{1, 1, 0, 1, 1}));
    uint16_t rw[3] = {};
    const uint16_t wv[1] = {55};
    // The slave writes before it reads, so the 55 put in register 3 comes back in the same answer,
    // behind 1, BEEFH and 7.
    ASSERT_EQ(modbus_write_and_read_registers(ctx, 3, 1, wv, 0, 4, regs), 4);
    EXPECT_EQ((std::vector<uint16_t>(regs, regs + 4)), (std::vector<uint16_t>{1, 0xBEEF, 7, 55}));
    ASSERT_EQ(modbus_mask_write_register(ctx, 0, 0x00F0, 0x0003), 1);
    ASSERT_EQ(modbus_read_input_registers(ctx, 0, 2, rw), 2);
    EXPECT_EQ(rw[0], 7);
    EXPECT_EQ(rw[1], 8);
    EXPECT_EQ(modbus_read_registers(ctx, 0, 1, regs), 1);
    EXPECT_EQ(regs[0], 3); // (1 AND 00F0H) OR (3 AND FF0FH)
    // Registers 2 and 3 exist, 4 to 6 do not; exception 2 reaches the caller as -1 with errno set
    // to EMBXILADD.
    EXPECT_EQ(modbus_read_registers(ctx, 2, 5, regs), -1);
    EXPECT_EQ(errno, EMBXILADD);
    // 11H: the server ID (by default the program's name) and the run indicator FFH.
    uint8_t id[64] = {};
    ASSERT_EQ(modbus_report_slave_id(ctx, sizeof id, id), 13) << modbus_strerror(errno);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(id), 12), "orvane-slave");
    EXPECT_EQ(id[12], 0xFF);
}

TEST(SlaveLibmodbus, Tcp) {
    auto slave = StartOurSlave(Mode("tcp"), kMap);
    ModbusCtx m(modbus_new_tcp("127.0.0.1", slave->Port()));
    LibmodbusExchange(m.ctx);
}

TEST(SlaveLibmodbus, RtuOverPty) {
    auto slave = StartOurSlave(Mode("rtu"), kMap);
    ModbusCtx m(modbus_new_rtu(slave->Where().c_str(), 19200, 'E', 8, 1));
    LibmodbusExchange(m.ctx);
}

TEST(SlaveDevice, ServesASerialDevice) {
    // A socat pty pair stands in for two serial adapters joined by a cable.
    PtyPair line;
    // The slave holds end B and the client end A. The client is given no speed: a pty carries the
    // bytes whatever baud rate each side sets.
    ServerProcess slave({ORVANE_SLAVE_PROGRAM, "--mode", "ascii", "--device", line.PathB(),
                         "--baud", "115200", "--holding", "0=42", "--parent-death"});
    EXPECT_EQ(slave.Where(), line.PathB());
    const std::vector<std::string> args{"/usr/bin/python3", PeersDir() + "/modbus_client.py",
                                        "--transport",      "serial",
                                        "--framer",         "ascii",
                                        "--device",         line.PathA(),
                                        "read:holding:0:1"};
    EXPECT_EQ(RunProgram(args).Out, "ok 42\n");
}

TEST(SlaveDevice, EndsWhenTheDeviceHangsUp) {
    PtyPair line;
    ServerProcess slave(
        {ORVANE_SLAVE_PROGRAM, "--mode", "rtu", "--device", line.PathB(), "--parent-death"});
    line.Kill(); // both ends hang up, as an unplugged adapter does
    EXPECT_EQ(slave.WaitForExit(), 2);
}

TEST(SlaveLifecycle, EndsOnTerminate) {
    auto slave = StartOurSlave(Mode("ascii"), {});
    EXPECT_EQ(slave->Terminate(), 0);
}

} // namespace
