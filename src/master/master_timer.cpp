// The response timer. It is armed when the request's last byte was handed to the link and
// never fires early: each firing is checked against the steady clock. A timeout ends the
// wait; in the modes without a transaction identifier it is followed by a guard time of
// half the timeout, in which what arrives is logged and discarded.
#include "master/master.h"
#include "master/master_internal.h"

#include <chrono>
#include <cmath>

namespace orvane {

using namespace detail;

void TModbusMaster::Arm(const TRequest& request, std::uint64_t epoch) {
    // Network: the moment of the write; serial: now, as the port takes the bytes.
    const Clock::time_point now = epoch != 0 ? wroteAt_ : Clock::now();
    if (request.TransId >= 0) {
        // After a wrap of the count an identifier comes again: it is the new request's now.
        earlierIds_.reset(static_cast<std::size_t>(request.TransId));
    }
    TOutstanding o;
    o.Request = request;
    o.HandedOver = now;
    o.Deadline = now + std::chrono::milliseconds(Config.RequestTimeout);
    o.Epoch = epoch;
    outstanding_ = std::move(o);
    pending_.clear();
    stopReading_ = false;
    if (epoch != 0 && TransportOf(Mode()) == Transport::Tcp) {
        EnsureOwnerWatch();
    }
    timer1_.start(std::max(0, Config.RequestTimeout));
    RefreshSendButtons();
    if (observer_) {
        const std::string& pdu = request.Pdu;
        observer_->RequestSent(pdu.size() >= 2 ? static_cast<unsigned char>(pdu[1]) : -1,
                               !pdu.empty() ? static_cast<unsigned char>(pdu[0]) : -1,
                               request.TransId, now);
    }
}

// Ends the wait of the outstanding request (nothing when none is outstanding).
void TModbusMaster::Timer1Timer() {
    if (!outstanding_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (now < outstanding_->Deadline) {
        // Never early: wait out the rest, rounded up to whole milliseconds.
        const auto rest =
            std::chrono::ceil<std::chrono::milliseconds>(outstanding_->Deadline - now);
        timer1_.start(static_cast<int>(std::max<std::int64_t>(1, rest.count())));
        return;
    }
    FlushSerialLog();
    if (!ProbeOutstanding()) {
        if (ReadOutTimeClear) {
            view_.ClearGrid();
            TellValues(outstanding_->Request, false);
        }
        ReadOutTimeClear = false;
    }
    EndWait(TRequestOutcome::Timeout, -1, now);
    // Without a transaction identifier (or with a slave's fixed one) a late answer cannot be
    // told from the next one: wait half the timeout before the next request, and let what
    // comes meanwhile be logged only.
    if (EnvelopeOf(Mode()) != Envelope::Mbap || fixedTransId_) {
        guard_ = true;
        guardTimer_.start(std::max(1, Config.RequestTimeout / 2));
    }
    StartNext();
}

void TModbusMaster::GuardEnded() {
    guard_ = false;
    pending_.clear();
    StartNext();
}

} // namespace orvane
