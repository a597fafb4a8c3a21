#include "master/link_stats.h"

#include <algorithm>

namespace orvane {

namespace {

// Maps a reason to its slot in dropped_. Anything but Late and Filtered lands in slot 2, so the
// index stays within the three slots DroppedTotal adds up.
std::size_t DropIndex(TDropReason r) {
    switch (r) {
    case TDropReason::Late:
        return 0;
    case TDropReason::Filtered:
        return 1;
    case TDropReason::NotFitting:
        break;
    }
    return 2;
}

} // namespace

TLinkStats::TLinkStats() {
    window_.reserve(TResponseTimes::kWindow);
}

void TLinkStats::Reset() {
    requests_ = accepted_ = exceptions_ = timeouts_ = 0;
    checkFailures_ = lengthFailures_ = closedWaits_ = 0;
    dropped_.fill(0);
    reconnects_ = failedReconnects_ = 0;
    exceptionCodes_.fill(0);
    timed_ = 0;
    last_ = min_ = max_ = 0;
    sum_ = 0;
    // The ring and next_ must be reset together: a leftover next_ would make the refilled ring
    // overwrite a sample that is not its oldest.
    window_.clear();
    next_ = 0;
}

std::uint64_t TLinkStats::ExceptionsOf(int code) const {
    return code >= 0 && code < 256 ? exceptionCodes_[static_cast<std::size_t>(code)] : 0;
}

std::uint64_t TLinkStats::Dropped(TDropReason reason) const {
    return dropped_[DropIndex(reason)];
}

std::uint64_t TLinkStats::DroppedTotal() const {
    return dropped_[0] + dropped_[1] + dropped_[2];
}

std::vector<int> TLinkStats::ExceptionCodes() const {
    std::vector<int> codes;
    for (std::size_t c = 0; c < exceptionCodes_.size(); ++c) {
        if (exceptionCodes_[c] != 0) {
            codes.push_back(static_cast<int>(c));
        }
    }
    return codes;
}

TResponseTimes TLinkStats::Times() const {
    TResponseTimes t;
    t.Count = timed_;
    // Without samples the mean would divide by zero and rank - 1 below would wrap around.
    if (timed_ == 0) {
        return t;
    }
    t.Last = last_;
    t.Min = min_;
    t.Max = max_;
    t.Mean = sum_ / static_cast<double>(timed_);
    // Works on a copy because nth_element reorders its input, and window_ relies on slot order to
    // know which sample is oldest.
    std::vector<std::int64_t> sorted = window_;
    // Nearest rank: the smallest time that at least 95 % of the window do not exceed.
    const std::size_t rank = (sorted.size() * 95 + 99) / 100;
    // Ranks start at 1, hence the - 1. 100 samples give rank 95, index 94; 10 samples give 1049 /
    // 100 = 10, index 9, the largest.
    auto at = sorted.begin() + static_cast<std::ptrdiff_t>(rank - 1);
    std::nth_element(sorted.begin(), at, sorted.end());
    t.P95 = *at;
    return t;
}

void TLinkStats::Time(std::int64_t micros) {
    micros = std::max<std::int64_t>(0, micros);
    last_ = micros;
    // The first sample sets both extremes directly; compared with the initial 0, the minimum would
    // stay 0 for good.
    min_ = timed_ == 0 ? micros : std::min(min_, micros);
    max_ = timed_ == 0 ? micros : std::max(max_, micros);
    sum_ += static_cast<double>(micros);
    ++timed_;
    if (window_.size() < TResponseTimes::kWindow) {
        window_.push_back(micros);
    } else {
        // Once the ring is full, next_ points at the oldest sample, which is replaced before the
        // index moves on and wraps.
        window_[next_] = micros;
        next_ = (next_ + 1) % TResponseTimes::kWindow;
    }
}

void TLinkStats::RequestSent(int, int, int, Clock::time_point) {
    ++requests_;
}

void TLinkStats::RequestEnded(int, TRequestOutcome outcome, int exceptionCode,
                              std::int64_t responseMicros) {
    switch (outcome) {
    case TRequestOutcome::Accepted:
        ++accepted_;
        Time(responseMicros);
        break;
    case TRequestOutcome::Exception:
        ++exceptions_;
        if (exceptionCode >= 0 && exceptionCode < 256) {
            ++exceptionCodes_[static_cast<std::size_t>(exceptionCode)];
        }
        Time(responseMicros);
        break;
    case TRequestOutcome::Timeout:
        ++timeouts_;
        break;
    case TRequestOutcome::CheckFailure:
        ++checkFailures_;
        break;
    case TRequestOutcome::LengthFailure:
        ++lengthFailures_;
        break;
    case TRequestOutcome::Mismatch:
        ++mismatches_;
        break;
    case TRequestOutcome::LinkClosed:
        ++closedWaits_;
        break;
    }
}

void TLinkStats::FrameDropped(TDropReason reason) {
    ++dropped_[DropIndex(reason)];
}

void TLinkStats::Reconnected(bool ok) {
    // The conditional yields the chosen counter itself, so the increment changes the member and
    // not a copy.
    ++(ok ? reconnects_ : failedReconnects_);
}

} // namespace orvane
