// orvane-cli's diagnostics: the link statistics behind the summary on exit, and the `scan`
// subcommand on the slave scanner of the headless master (the loop the window's scanner runs).
#pragma once

#include "cli/cli_options.h"
#include "master/link_stats.h"
#include "master/observer_fanout.h"

#include <atomic>
#include <string>
#include <vector>

namespace orvane {
class TModbusMaster;
}

namespace orvane::cli {

class CliMaster;

// The statistics of one run: listens to the master from construction to destruction.
class CliDiagnostics {
public:
    explicit CliDiagnostics(TModbusMaster& master);
    ~CliDiagnostics();
    CliDiagnostics(const CliDiagnostics&) = delete;
    CliDiagnostics& operator=(const CliDiagnostics&) = delete;

    const TLinkStats& Stats() const { return stats_; }
    TObserverFanOut& Observers() { return fan_; }
    // "requests N, answers N, timeouts N, errors N[, response time min X ms, mean X ms,
    // max X ms]": answers include exception replies; errors are failed checks and lengths.
    std::string Summary() const;

private:
    TModbusMaster& master_;
    TObserverFanOut fan_;
    TLinkStats stats_;
};

// The arguments after "scan": [--from 1] [--to 247] [--probe-timeout MS].
bool ParseScanArgs(const std::vector<std::string>& args, CliOptions& o, std::string& error);

// Probes the range on the open link, one line per address that answered on stdout
// (address, outcome, response time in ms, the answer's first bytes, tab-separated) and a
// count on stderr. Exit status 0 when a slave answered, 3 when none did; an interrupt (Ctrl-C)
// ends the scan after the probe under way, status 0.
int RunScan(CliMaster& master, CliDiagnostics& diag, const CliOptions& o,
            const std::atomic<bool>& interrupted);

} // namespace orvane::cli
