// orvane-cli's traffic capture (--pcap FILE): every frame the master sends and receives and
// every link event of the run, written as pcapng on the capture's own writer thread
// (log/capture_sink.h), so the file is complete after each packet and valid whenever the
// program ends, Ctrl-C included.
//
// Everything but the writer thread runs on the thread that owns the QCoreApplication.
#pragma once

#include "cli/cli_options.h"
#include "log/capture_sink.h"
#include "master/master_events.h"
#include "master/master_observer.h"

#include <atomic>
#include <chrono>
#include <string>

namespace orvane {
class TModbusMaster;
class TObserverFanOut;
} // namespace orvane

namespace orvane::cli {

class CliMaster;

// Listens to the master's traffic (through `observers`) and link events (CliMaster::OnLink)
// from construction to destruction; nothing is written before Start.
class CliCapture : public TMasterObserver {
public:
    CliCapture(CliMaster& master, TObserverFanOut& observers, const LinkOptions& link);
    ~CliCapture() override;
    CliCapture(const CliCapture&) = delete;
    CliCapture& operator=(const CliCapture&) = delete;

    // Creates (or empties) the file; "" or the reason it cannot be written, in English.
    std::string Start(const std::string& path);
    // Writes what is queued and closes the file; "" or why the capture stopped early.
    std::string Stop();

    // The link stands (opened), was closed, or failed (with the reason).
    void LinkOpened();
    void LinkClosed();
    void LinkFailed(const std::string& why);

    void Traffic(const TTraffic& traffic) override;

private:
    CaptureLink Link();
    std::chrono::system_clock::time_point WallTime(std::chrono::steady_clock::time_point at) const;
    void Event(CaptureKind kind, const std::string& text);

    CliMaster& cli_;
    TObserverFanOut& observers_;
    const TModbusMaster& master_;
    LinkOptions options_;
    CaptureSink sink_;
    CaptureEndpoint remote_;
    CaptureEndpoint local_; // the last one seen: late bytes after a close keep the link's
    std::chrono::system_clock::time_point wallBase_;
    std::chrono::steady_clock::time_point steadyBase_;
    bool started_ = false;
};

} // namespace orvane::cli
