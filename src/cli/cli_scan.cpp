/*
 * Keeps the link statistics behind the exit summary, reads the arguments of `scan` and runs the
 * scan. The master reports to a fan-out that feeds the statistics, and RunScan passes the same
 * fan-out to the scanner. The scan is driven by events: after Start, RunScan turns the Qt event
 * loop until OnFinished sets a flag, while OnProbe prints the addresses that answered. Results go
 * to stdout and the closing count to stderr, so a script can read the rows alone.
 */
#include "cli/cli_scan.h"

#include "cli/cli_master.h"
#include "core/hex.h"
#include "master/master.h"
#include "master/slave_scanner.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace orvane::cli {

CliDiagnostics::CliDiagnostics(TModbusMaster& master) : master_(master) {
    // The statistics join the fan-out before the master gets it, so the first event is already
    // counted.
    fan_.Add(&stats_);
    master_.SetObserver(&fan_);
}

// The master was given a pointer to fan_, a member of this object. It is taken back here, so the
// master must still exist: destroy the diagnostics first.
CliDiagnostics::~CliDiagnostics() {
    master_.SetObserver(nullptr);
}

std::string CliDiagnostics::Summary() const {
    char buf[320];
    const TResponseTimes t = stats_.Times();
    const auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    int n = std::snprintf(
        buf, sizeof buf, "requests %llu, answers %llu, timeouts %llu, errors %llu",
        u(stats_.Requests()), u(stats_.Answers()), u(stats_.Timeouts()), u(stats_.Errors()));
    // snprintf returns the length it wanted, or a negative number on failure, so the times are
    // appended only when the first part fitted. They are kept in microseconds: 1500 prints as
    // 1.500 ms.
    if (t.Count > 0 && n > 0 && static_cast<std::size_t>(n) < sizeof buf) {
        std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n),
                      ", response time min %.3f ms, mean %.3f ms, max %.3f ms", t.Min / 1000.0,
                      t.Mean / 1000.0, t.Max / 1000.0);
    }
    return buf;
}

namespace {

bool Number(const std::string& s, long lo, long hi, int& out) {
    if (s.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // strtol stops at the first character it can't use, so "12x" leaves end on the x and is
    // refused; errno catches a number too large for long. `out` keeps its old value on failure.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

std::string Spaced(const std::string& hex) {
    std::string out;
    // Takes two digits at a time: "010302" becomes "01 03 02". An odd last digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (!out.empty()) {
            out += ' ';
        }
        out += hex.substr(i, 2);
    }
    return out;
}

std::string OutcomeText(const TProbeResult& r) {
    switch (r.Outcome) {
    case TProbeOutcome::Present:
        return "present";
    case TProbeOutcome::Exception: {
        char buf[48];
        std::snprintf(buf, sizeof buf, "present (exception %02XH)", r.ExceptionCode & 0xFF);
        return buf;
    }
    case TProbeOutcome::Garbled:
        return "garbled";
    case TProbeOutcome::Absent:
        break;
    }
    return "absent";
}

} // namespace

bool ParseScanArgs(const std::vector<std::string>& args, CliOptions& o, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--from" || a == "--to" || a == "--probe-timeout") {
            if (!hasValue) {
                error = a + " needs a value";
                return false;
            }
            // Stepping i past the value keeps the loop from reading it as the next option.
            const std::string& v = args[++i];
            if (a == "--probe-timeout") {
                if (!Number(v, kMinProbeTimeoutMs, 600000, o.ProbeTimeoutMs)) {
                    error = "--probe-timeout takes 10 to 600000 ms";
                    return false;
                }
            } else if (!Number(v, 1, 247, a == "--from" ? o.ScanFrom : o.ScanTo)) {
                error = a + " takes a slave address 1-247 (0 is broadcast and never probed)";
                return false;
            }
            continue;
        }
        error = "scan does not take " + a;
        return false;
    }
    // Compared after the loop because the options may come in either order. Equal ends are
    // accepted and scan one address.
    if (o.ScanFrom > o.ScanTo) {
        error = "--from is above --to";
        return false;
    }
    o.Cmd = Command::Scan;
    return true;
}

int RunScan(CliMaster& master, CliDiagnostics& diag, const CliOptions& o,
            const std::atomic<bool>& interrupted) {
    TSlaveScanner scanner(master.Master(), diag.Observers());
    bool finished = false;
    scanner.OnProbe = [](const TProbeResult& r) {
        if (r.Outcome == TProbeOutcome::Absent) {
            return;
        }
        std::printf("%d\t%s\t%.3f ms\t%s\n", r.Address, OutcomeText(r).c_str(),
                    r.ResponseMicros / 1000.0, Spaced(r.FirstBytes).c_str());
        std::fflush(stdout);
    };
    scanner.OnFinished = [&](TScanEnd) { finished = true; };
    TScanOptions so;
    so.From = o.ScanFrom;
    so.To = o.ScanTo;
    so.ProbeTimeoutMs = o.ProbeTimeoutMs > 0 ? o.ProbeTimeoutMs : o.Link.TimeoutMs;
    std::string error;
    if (!scanner.Start(so, &error)) {
        std::fprintf(stderr, "orvane-cli: the scan cannot start\n");
        return 2;
    }
    bool cancelled = false;
    while (!finished) {
        // The flag makes Cancel run once; the loop then still waits for OnFinished.
        if (interrupted.load() && !cancelled) {
            scanner.Cancel(); // the probe under way ends by itself, at most its timeout
            cancelled = true;
        }
        // Sleeps until the next event: the probe's answer or timeout, or a signal's wake-up.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const std::size_t found = scanner.Results().size();
    std::fprintf(stderr, "orvane-cli: %d of %d addresses probed, %zu answered\n",
                 scanner.ProbesDone(), so.To - so.From + 1, found);
    return found > 0 || cancelled ? 0 : 3;
}

} // namespace orvane::cli
