// Link statistics: what the master did on the link since it was opened (or since the last
// reset), counted from the master's own observer calls, so a test can set every figure
// against what a peer saw.
//
// Plain C++ on the master's owner thread: the master calls it, the window or the command line
// reads it between calls. Nothing here blocks or allocates per request once the response-time
// window is full.
#pragma once

#include "master/master_observer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {

// Response times in microseconds, from the hand-over of a request's last byte to the arrival
// of its complete answer. Minimum, mean and maximum cover every answer since the reset; the
// 95th percentile covers the last kWindow answers.
struct TResponseTimes {
    static constexpr std::size_t kWindow = 1000;
    std::uint64_t Count = 0;
    std::int64_t Last = 0;
    std::int64_t Min = 0;
    std::int64_t Max = 0;
    double Mean = 0;
    std::int64_t P95 = 0; // nearest rank over the window
};

class TLinkStats : public TMasterObserver {
public:
    TLinkStats();

    // Every figure back to zero (建立连接, the reset button).
    void Reset();

    std::uint64_t Requests() const { return requests_; }
    std::uint64_t Accepted() const { return accepted_; }     // answers that fit and were read
    std::uint64_t Exceptions() const { return exceptions_; } // exception replies, every code
    std::uint64_t ExceptionsOf(int code) const;              // code 0..255
    std::uint64_t Timeouts() const { return timeouts_; }
    std::uint64_t CheckFailures() const { return checkFailures_; } // CRC or LRC
    std::uint64_t LengthFailures() const { return lengthFailures_; }
    // Answers that do not fit the request (another byte count, echo or function).
    std::uint64_t Mismatches() const { return mismatches_; }
    std::uint64_t ClosedWaits() const { return closedWaits_; } // waits ended by a closed link
    std::uint64_t Dropped(TDropReason reason) const;
    std::uint64_t DroppedTotal() const;
    std::uint64_t Reconnects() const { return reconnects_; } // that stood again
    std::uint64_t FailedReconnects() const { return failedReconnects_; }
    // Answers of any kind: accepted ones and exception replies (both passed their check).
    std::uint64_t Answers() const { return accepted_ + exceptions_; }
    // Answers that could not be read: check and length failures (an exception reply is an
    // answer, counted by Exceptions()).
    std::uint64_t Errors() const { return checkFailures_ + lengthFailures_ + mismatches_; }
    // Codes with at least one exception reply, ascending.
    std::vector<int> ExceptionCodes() const;

    // Accepted answers and exception replies, both timed.
    TResponseTimes Times() const;

    // TMasterObserver
    void RequestSent(int functionCode, int slaveAddr, int transId,
                     Clock::time_point handedOver) override;
    void RequestEnded(int functionCode, TRequestOutcome outcome, int exceptionCode,
                      std::int64_t responseMicros) override;
    void FrameDropped(TDropReason reason) override;
    void Reconnected(bool ok) override;

private:
    void Time(std::int64_t micros);

    std::uint64_t requests_ = 0;
    std::uint64_t accepted_ = 0;
    std::uint64_t exceptions_ = 0;
    std::uint64_t timeouts_ = 0;
    std::uint64_t checkFailures_ = 0;
    std::uint64_t lengthFailures_ = 0;
    std::uint64_t mismatches_ = 0;
    std::uint64_t closedWaits_ = 0;
    std::array<std::uint64_t, 3> dropped_{};
    std::uint64_t reconnects_ = 0;
    std::uint64_t failedReconnects_ = 0;
    std::array<std::uint64_t, 256> exceptionCodes_{};

    std::uint64_t timed_ = 0;
    std::int64_t last_ = 0, min_ = 0, max_ = 0;
    double sum_ = 0;
    std::vector<std::int64_t> window_; // ring of the last kWindow times
    std::size_t next_ = 0;
};

} // namespace orvane
