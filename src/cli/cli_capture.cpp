/*
 * Turns the master's traffic and link events into timestamped packets for the capture sink. The
 * constructor subscribes to both sources, Start opens the sink and sets the flag that lets packets
 * through, and Stop or the destructor ends the flow. A packet gets its connection and endpoints
 * from Link and its date from WallTime.
 */
#include "cli/cli_capture.h"

#include "cli/cli_master.h"
#include "master/master.h"
#include "master/observer_fanout.h"

#include <cstring>

namespace orvane::cli {

CliCapture::CliCapture(CliMaster& master, TObserverFanOut& observers, const LinkOptions& link)
    : cli_(master), observers_(observers), master_(master.Master()), options_(link) {
    observers_.Add(this);
    cli_.OnLink = [this](bool open, const std::string* failure) {
        if (failure != nullptr) {
            LinkFailed(*failure);
        } else if (open) {
            LinkOpened();
        } else {
            LinkClosed();
        }
    };
}

CliCapture::~CliCapture() {
    // Both sources hold a pointer to this object, so they are detached before Stop closes the
    // sink.
    cli_.OnLink = nullptr;
    observers_.Remove(this);
    Stop();
}

std::string CliCapture::Start(const std::string& path) {
    // The two clocks are read back to back so that WallTime can map steady times onto the
    // calendar: a frame 250 ms after steadyBase_ is dated wallBase_ plus 250 ms.
    wallBase_ = std::chrono::system_clock::now();
    steadyBase_ = std::chrono::steady_clock::now();
    if (IsNetworkMode(options_.Mode)) {
        remote_ = NumericEndpoint(options_.Host, static_cast<std::uint16_t>(options_.Port));
    }
    const int rc = sink_.Start(path);
    if (rc != 0) {
        return "cannot write the capture " + path + ": " + std::strerror(rc);
    }
    started_ = true;
    return {};
}

std::string CliCapture::Stop() {
    if (!started_) {
        return {};
    }
    // With the flag cleared, a second call, such as the destructor's after an explicit Stop,
    // returns an empty text and leaves the sink alone.
    started_ = false;
    return CaptureStopText(sink_.Stop());
}

std::chrono::system_clock::time_point
CliCapture::WallTime(std::chrono::steady_clock::time_point at) const {
    // Steady time keeps the packets in order whatever the wall clock does meanwhile.
    return wallBase_ +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(at - steadyBase_);
}

CaptureLink CliCapture::Link() {
    CaptureLink link;
    link.Mode = options_.Mode;
    if (IsSerialMode(options_.Mode)) {
        link.Name = options_.Device;
        return link;
    }
    std::string host = options_.Host;
    // An IPv6 host gets brackets to keep its colons apart from the port's: ::1 with port 502
    // becomes [::1]:502.
    if (host.find(':') != std::string::npos && host.front() != '[') {
        host = "[" + host + "]";
    }
    link.Name = host + ":" + std::to_string(options_.Port);
    if (master_.LinkOpen()) {
        const std::string address = master_.NetLocalHost();
        if (!address.empty()) {
            local_ = {address, master_.NetLocalPort()};
        }
    }
    link.Local = local_;
    link.Remote = remote_;
    return link;
}

void CliCapture::Event(CaptureKind kind, const std::string& text) {
    if (started_) {
        sink_.Post({kind, WallTime(std::chrono::steady_clock::now()), Link(), {}, text});
    }
}

void CliCapture::LinkOpened() {
    Event(CaptureKind::LinkOpened, {});
}

void CliCapture::LinkClosed() {
    Event(CaptureKind::LinkClosed, {});
}

void CliCapture::LinkFailed(const std::string& why) {
    Event(CaptureKind::LinkFailed, why);
}

void CliCapture::Traffic(const TTraffic& t) {
    if (!started_) {
        return;
    }
    sink_.Post({t.Direction == TTrafficDirection::Sent ? CaptureKind::Sent : CaptureKind::Received,
                WallTime(t.At),
                Link(),
                t.Bytes,
                {}});
}

} // namespace orvane::cli
