// The slave scanner on the headless master:
// - against pymodbus slaves serving several unit addresses (over TCP and over an RTU pty the
//   whole range 1-247; in all eight work modes a short range): exactly those are found;
// - a pymodbus gateway's 0BH for units it lacks is absent; an exception reply is present;
// - in all eight work modes against our scripted slave: answer, exception and bad check are
//   present, present and garbled, silence absent; every probe counted by the statistics and
//   seen by the slave, logged in the send pane, and the last read's values left alone;
// - cancel while a probe waits: that probe ends, no further one goes out, the link reads on;
// - a slave on other line settings (behind a relay that passes bytes only while the port's
//   settings are the device's) shows up only in the line-settings scan, and the port's
//   settings come back afterwards.
#include "core/hex.h"
#include "fault_slave.h"
#include "master/link_stats.h"
#include "master/observer_fanout.h"
#include "master/slave_scanner.h"
#include "master_fixture.h"

#include <QElapsedTimer>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {

struct Scan {
    RecordingView view;
    TLinkStats stats;
    TObserverFanOut fan;
    std::unique_ptr<TModbusMaster> master;
    std::unique_ptr<TSlaveScanner> scanner;
    std::optional<TScanEnd> end;
    std::vector<TScanProgress> progress;

    Scan() {
        master = std::make_unique<TModbusMaster>(view);
        fan.Add(&stats);
        master->SetObserver(&fan);
        scanner = std::make_unique<TSlaveScanner>(*master, fan);
        scanner->OnFinished = [this](TScanEnd e) { end = e; };
        scanner->OnProgress = [this](const TScanProgress& p) { progress.push_back(p); };
    }
    ~Scan() {
        scanner.reset();
        master->Close();
        Pump(20);
        master->SetObserver(nullptr);
    }
    bool Open() {
        master->Open();
        return WaitUntil([&] { return view.linkOpenButtons && master->LinkOpen(); });
    }
    // Runs a scan to its end; the results' addresses.
    std::vector<int> Run(const TScanOptions& o, int waitMs = 60000) {
        end.reset();
        std::string error;
        EXPECT_TRUE(scanner->Start(o, &error)) << error;
        EXPECT_TRUE(WaitUntil([&] { return end.has_value(); }, waitMs));
        std::vector<int> found;
        for (const auto& r : scanner->Results()) {
            found.push_back(r.Address);
        }
        return found;
    }
};

std::string Hex2Of(int v) {
    static const char* d = "0123456789ABCDEF";
    return {d[(v >> 4) & 15], d[v & 15]};
}

TScanOptions Range(int from, int to, int timeoutMs) {
    TScanOptions o;
    o.From = from;
    o.To = to;
    o.ProbeTimeoutMs = timeoutMs;
    return o;
}

} // namespace

// The whole range over TCP and over an RTU pty, each its own test so the two run side by side.
// The probe timeout is short, as the 244 silent addresses each wait for it; pymodbus answers a
// probe on loopback or a pty within a few milliseconds (each run prints its answer times).
class ScannerWholeRange : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ScannerWholeRange, FindsExactlyTheUnitsOfAPymodbusSlave) {
    const ModeCase& c = GetParam();
    Scan s;
    s.master->Config.WorkMode = c.mode;
    // The peer with three units instead of the default one.
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<SlaveProcess> slave;
    if (std::string(c.transport) == "serial") {
        pty = std::make_unique<PtyPair>();
        slave = std::make_unique<SlaveProcess>(c.transport, c.framer, pty->PathB(), 1, "127.0.0.1",
                                               std::vector<std::string>{"--units", "1,17,247"});
        s.master->Config.RtuSettings.Comm = pty->PathA();
        s.master->Config.RtuSettings.BaudText = "115200";
        s.master->Config.RtuSettings.RI = 5;
    } else {
        slave = std::make_unique<SlaveProcess>(c.transport, c.framer, "", 1, "127.0.0.1",
                                               std::vector<std::string>{"--units", "1,17,247"});
        s.master->Config.TcpSettings.IP = "127.0.0.1";
        s.master->Config.TcpSettings.Port = slave->Port();
    }
    s.master->Config.RequestTimeout = 1000;
    ASSERT_TRUE(s.Open());
    // One read first: the peer's first answer on a new link comes late (pymodbus sets itself
    // up), and the scan's first probe is for a unit that is there.
    ASSERT_TRUE(s.master->ReadRequest(2, 1, 0, 0, 1).Accepted);
    ASSERT_TRUE(WaitUntil([&] { return !s.master->Waiting(); }));
    ASSERT_EQ(s.stats.Accepted(), 1u);
    s.stats.Reset();
    QElapsedTimer t;
    t.start();
    // 50 ms: a Python peer on a machine busy with other test programs has been seen to take
    // over 20 ms for one answer.
    const int timeout = 50;
    EXPECT_EQ(s.Run(Range(1, 247, timeout), 120000), (std::vector<int>{1, 17, 247}));
    std::string answers;
    for (const auto& r : s.scanner->Results()) {
        answers += " " + std::to_string(r.Address) + ": " +
                   std::to_string(r.ResponseMicros / 1000.0).substr(0, 4) + " ms";
    }
    std::printf("[ %s ] 247 addresses, probe timeout %d ms: %.2f s; answers%s\n", c.name, timeout,
                t.elapsed() / 1000.0, answers.c_str());
    EXPECT_EQ(s.end, TScanEnd::Completed);
    EXPECT_EQ(s.scanner->ProbesSent(), 247);
    EXPECT_EQ(s.stats.Requests(), 247u);
    EXPECT_EQ(s.stats.Accepted(), 3u);
    EXPECT_EQ(s.stats.Timeouts(), 244u);
    for (const auto& r : s.scanner->Results()) {
        EXPECT_EQ(r.Outcome, TProbeOutcome::Present);
        // Unit (after the MBAP header in TCP), 03H, one register: 1000.
        EXPECT_NE(r.FirstBytes.find(Hex2Of(r.Address) + "030203E8"), std::string::npos)
            << r.FirstBytes;
    }
    ASSERT_FALSE(s.progress.empty());
    EXPECT_EQ(s.progress.front().Address, 1);
    EXPECT_EQ(s.progress.back().Address, 247);
    EXPECT_EQ(s.progress.back().Total, 247);
    // The response timeout of the settings is back.
    EXPECT_EQ(s.master->Config.RequestTimeout, 1000);
}

INSTANTIATE_TEST_SUITE_P(TcpAndRtu, ScannerWholeRange,
                         ::testing::Values(kModeCases[0], kModeCases[2]),
                         [](const auto& info) { return std::string(info.param.name); });

// A short range in every work mode: units 17 and 23 of the range 15-24.
class ScannerModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ScannerModes, PymodbusUnitsInAShortRange) {
    const ModeCase& c = GetParam();
    Scan s;
    TLinkConfig& cfg = s.master->Config;
    cfg.WorkMode = c.mode;
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<SlaveProcess> slave;
    const std::vector<std::string> units{"--units", "17,23"};
    if (std::string(c.transport) == "serial") {
        pty = std::make_unique<PtyPair>();
        slave = std::make_unique<SlaveProcess>(c.transport, c.framer, pty->PathB(), 1, "127.0.0.1",
                                               units);
        SerialLinkSettings& ser = c.mode == 3 ? cfg.AsciiSettings : cfg.RtuSettings;
        ser.Comm = pty->PathA();
        ser.BaudText = "115200";
        ser.RI = 5;
    } else {
        slave = std::make_unique<SlaveProcess>(c.transport, c.framer, "", 1, "127.0.0.1", units);
        NetLinkSettings& net =
            std::string(c.transport) == "tcp" ? cfg.TcpSettings : cfg.UdpSettings;
        net.IP = "127.0.0.1";
        net.Port = slave->Port();
        net.BoundIP = "127.0.0.1";
    }
    ASSERT_TRUE(s.Open()) << s.view.linkFailures.size();
    EXPECT_EQ(s.Run(Range(15, 24, 150)), (std::vector<int>{17, 23}));
    EXPECT_EQ(s.end, TScanEnd::Completed);
    EXPECT_EQ(s.stats.Requests(), 10u);
    // Every probe in the send pane, as any request.
    EXPECT_EQ(s.view.CountTraffic(TPane::SendOut), 10);

    // Probing from an address beyond the slave's data gets exception 02H: present.
    TScanOptions o = Range(16, 17, 150);
    o.FunctionCode = 4;
    o.StartAddress = 500;
    EXPECT_EQ(s.Run(o), (std::vector<int>{17}));
    ASSERT_EQ(s.scanner->Results().size(), 1u);
    EXPECT_EQ(s.scanner->Results()[0].Outcome, TProbeOutcome::Exception);
    EXPECT_EQ(s.scanner->Results()[0].ExceptionCode, 2);
}

INSTANTIATE_TEST_SUITE_P(EightModes, ScannerModes, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SlaveScanner, GatewayWithoutTheUnitIsAbsent) {
    SlaveProcess slave("tcp", "socket", "", 1, "127.0.0.1", {"--units", "3", "--gateway"});
    Scan s;
    s.master->Config.WorkMode = 0;
    s.master->Config.TcpSettings.IP = "127.0.0.1";
    s.master->Config.TcpSettings.Port = slave.Port();
    ASSERT_TRUE(s.Open());
    EXPECT_EQ(s.Run(Range(1, 6, 300)), (std::vector<int>{3}));
    EXPECT_EQ(s.stats.ExceptionsOf(0x0B), 5u); // the gateway did answer for the others
}

// Our scripted slave in every mode: by the address probed it answers, answers with
// an exception, spoils its check or stays silent.
class ScannerFaults : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ScannerFaults, OutcomesOfEveryKind) {
    using K = SlaveAction::Kind;
    ModeSlave slave(GetParam(), [](int i, const SeenRequest&) {
        SlaveAction a;
        // Index 0 is the read before the scan; probe k goes to address k.
        a.kind = i == 0 || i == 3 ? K::Answer
                 : i == 5         ? K::Exception
                 : i == 7         ? K::BadCheck
                                  : K::Silence;
        a.code = 4;
        return a;
    });
    Scan s;
    slave.Configure(s.master->Config);
    ASSERT_TRUE(s.Open());
    // A read before the scan: its values stay in the table through the scan.
    ASSERT_TRUE(s.master->ReadRequest(2, 1, 0, 0, 2).Accepted);
    ASSERT_TRUE(WaitUntil([&] { return !s.master->Waiting(); }));
    const int grids = static_cast<int>(s.view.resGrid.size());
    const int told = s.view.toldCount;
    const std::size_t ends = s.view.ends.size();
    s.stats.Reset();

    EXPECT_EQ(s.Run(Range(1, 8, 100)), (std::vector<int>{3, 5, 7}));
    const auto& r = s.scanner->Results();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].Outcome, TProbeOutcome::Present);
    EXPECT_EQ(r[1].Outcome, TProbeOutcome::Exception);
    EXPECT_EQ(r[1].ExceptionCode, 4);
    EXPECT_EQ(r[2].Outcome, TProbeOutcome::Garbled);
    EXPECT_FALSE(r[2].FirstBytes.empty());
    EXPECT_EQ(s.stats.Requests(), 8u);
    EXPECT_EQ(slave.Seen().size(), 9u); // the read and the eight probes
    EXPECT_EQ(s.stats.Timeouts(), 5u);
    EXPECT_EQ(s.view.CountTraffic(TPane::SendOut), 9);
    // Neither the grids nor the status pane heard of the probes.
    EXPECT_EQ(static_cast<int>(s.view.resGrid.size()), grids);
    EXPECT_EQ(s.view.toldCount, told);
    ASSERT_EQ(s.view.ends.size(), ends + 8);
    for (std::size_t i = ends; i < s.view.ends.size(); ++i) {
        EXPECT_TRUE(s.view.ends[i].Probe) << i;
    }
    EXPECT_EQ(s.master->ReadValueList[2]->GetNum(1), TVariant::FromInt(1000));
    EXPECT_EQ(s.master->ReadValueList[2]->GetNum(2), TVariant::FromInt(1001));
}

INSTANTIATE_TEST_SUITE_P(EightModes, ScannerFaults, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SlaveScanner, CancelWhileAProbeWaits) {
    for (const ModeCase& c : {kModeCases[0], kModeCases[2]}) {
        SCOPED_TRACE(c.name);
        ModeSlave slave(c, [](int i, const SeenRequest&) {
            SlaveAction a;
            a.kind = i == 0 ? SlaveAction::Answer : SlaveAction::Silence;
            return a;
        });
        Scan s;
        slave.Configure(s.master->Config);
        ASSERT_TRUE(s.Open());
        // Cancel 20 ms into the wait for address 6.
        s.scanner->OnProgress = [&](const TScanProgress& p) {
            if (p.Address == 6) {
                QTimer::singleShot(20, [&] { s.scanner->Cancel(); });
            }
        };
        EXPECT_EQ(s.Run(Range(1, 247, 200)), (std::vector<int>{1}));
        EXPECT_EQ(s.end, TScanEnd::Cancelled);
        EXPECT_EQ(s.scanner->ProbesSent(), 6);
        EXPECT_EQ(s.scanner->ProbesDone(), 6); // the waiting probe ended by its timeout
        Pump(250);                             // nothing more goes out
        EXPECT_EQ(slave.Seen().size(), 6u);
        EXPECT_EQ(s.stats.Requests(), 6u);
        // The link reads on, with the response timeout of the settings.
        EXPECT_TRUE(s.master->LinkOpen());
        EXPECT_EQ(s.master->Config.RequestTimeout, 1000);
        ASSERT_TRUE(s.master->ReadRequest(2, 1, 0, 0, 1).Accepted);
        ASSERT_TRUE(WaitUntil([&] { return !s.master->Waiting(); }));
        EXPECT_EQ(slave.Seen().size(), 7u);
    }
}

namespace {

// A serial line with settings: the code under test opens Path(); bytes pass to and from the
// device (a pymodbus slave on a socat pty pair) only while the port's rate, parity and stop
// bits are the device's. A pty keeps the rate, PARODD and CSTOPB but clears PARENB, so odd
// parity can be told from none and even, but even not from none: the device here is odd.
class LineRelay {
public:
    LineRelay(TLineSetting device, const std::string& devicePath) : device_(device) {
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
        path_ = name;
        peer_ = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (peer_ < 0) {
            throw std::runtime_error("cannot open " + devicePath);
        }
        termios t{};
        ::tcgetattr(peer_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(peer_, TCSANOW, &t);
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
        thread_ = std::thread([this] { Run(); });
    }
    ~LineRelay() {
        stop_ = true;
        thread_.join();
        ::close(peer_);
        ::close(slave_);
        ::close(master_);
    }
    const std::string& Path() const { return path_; }

private:
    static int Baud(speed_t s) {
        static const std::pair<speed_t, int> kRates[] = {
            {B1200, 1200},   {B2400, 2400},   {B4800, 4800},   {B9600, 9600},
            {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
        for (auto [code, baud] : kRates) {
            if (code == s) {
                return baud;
            }
        }
        return 0;
    }
    bool Matches() const {
        termios t{};
        if (::tcgetattr(master_, &t) != 0) {
            return false;
        }
        const bool odd = (t.c_cflag & PARODD) != 0;
        const bool two = (t.c_cflag & CSTOPB) != 0;
        return Baud(::cfgetospeed(&t)) == device_.Baud && odd == (device_.Parity == 'O') &&
               two == (device_.StopBits == 2);
    }
    void Run() {
        char buf[512];
        while (!stop_) {
            pollfd p[2] = {{master_, POLLIN, 0}, {peer_, POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0) {
                continue;
            }
            if (p[0].revents & POLLIN) {
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0 && Matches()) {
                    (void)!::write(peer_, buf, static_cast<std::size_t>(n));
                }
            }
            if (p[1].revents & POLLIN) {
                const ssize_t n = ::read(peer_, buf, sizeof buf);
                if (n > 0 && Matches()) {
                    (void)!::write(master_, buf, static_cast<std::size_t>(n));
                }
            }
        }
    }

    TLineSetting device_;
    int master_ = -1, slave_ = -1, peer_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

TEST(SlaveScanner, OtherLineSettingsOnlyInTheLineScan) {
    PtyPair pair;
    SlaveProcess slave("serial", "rtu", pair.PathB(), 9);
    LineRelay line(TLineSetting{19200, 'O', 1}, pair.PathA());
    Scan s;
    TLinkConfig& cfg = s.master->Config;
    cfg.WorkMode = 2;
    cfg.RtuSettings.Comm = line.Path();
    cfg.RtuSettings.BaudText = "9600";
    cfg.RtuSettings.Parity = 0;
    cfg.RtuSettings.StopBits = 0;
    cfg.RtuSettings.RI = 5;
    ASSERT_TRUE(s.Open()) << s.view.linkFailures.size();

    EXPECT_TRUE(s.Run(Range(8, 10, 150)).empty()); // 9600 8N1: nobody

    TScanOptions o = Range(9, 9, 150);
    o.LineSettings = true;
    o.Bauds = {9600, 19200};
    o.Parities = {'N', 'E', 'O'};
    o.StopBitCounts = {1, 2};
    EXPECT_EQ(s.Run(o), (std::vector<int>{9}));
    EXPECT_EQ(s.end, TScanEnd::Completed);
    EXPECT_EQ(s.scanner->ProbesSent(), 12);
    ASSERT_EQ(s.scanner->Results().size(), 1u);
    EXPECT_EQ(s.scanner->Results()[0].Line, (TLineSetting{19200, 'O', 1}));
    EXPECT_EQ(LineSettingText(*s.scanner->Results()[0].Line), "19200 8O1");
    // The port is open again with the settings it had.
    EXPECT_TRUE(s.master->LinkOpen());
    EXPECT_EQ(cfg.RtuSettings.BaudText, "9600");
    EXPECT_EQ(cfg.RtuSettings.Parity, 0);
    EXPECT_EQ(cfg.RtuSettings.StopBits, 0);
    EXPECT_TRUE(s.Run(Range(9, 9, 150)).empty());
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
