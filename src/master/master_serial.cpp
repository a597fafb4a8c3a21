// Serial frame assembly. The port hands over every read as it comes; each chunk is logged
// once and appended to the answer under way. The frame is judged on every arrival: a frame
// whose end is known (core/completeness.h) is taken with its last byte; RI of silence ends
// only a frame whose end cannot be known. An incomplete frame keeps collecting until it is
// complete or the response timeout ends the wait.
#include "core/completeness.h"
#include "master/master.h"
#include "master/master_internal.h"

namespace orvane {

using namespace detail;

void TModbusMaster::VekComm1ReceiveData(const QByteArray& data) {
    const Clock::time_point arrived = Clock::now();
    const std::string bytes(data.constData(), static_cast<std::size_t>(data.size()));
    if (bytes.empty()) {
        return;
    }
    // The port hands over every read; the log gathers them into one line per frame (or per
    // RI of silence, or per 4 KiB of a stream), written as soon as the frame is judged.
    serialLog_ += bytes;
    if (serialLog_.size() >= kSerialLogChunk) {
        FlushSerialLog();
    } else {
        serialLogTimer_.start(riMs_);
    }
    if (!outstanding_ || guard_) {
        if (observer_) {
            observer_->FrameDropped(TDropReason::Late);
        }
        return;
    }
    pending_ += bytes;
    // A device that streams without end must not grow memory without bound.
    if (pending_.size() > kReadStringLimit) {
        pending_.erase(0, pending_.size() - kReadStringLimit);
    }
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        readString_ = pending_;
    }
    lastArrival_ = arrived;
    SerialJudge(false);
}

void TModbusMaster::FlushSerialLog() {
    serialLogTimer_.stop();
    if (!serialLog_.empty()) {
        LogReceived(serialLog_);
        serialLog_.clear();
    }
}

void TModbusMaster::VekComm1ReceiveError(quint32 eventMask) {
    view_.SerialLineError(eventMask);
}

// The port's device went away (unplugged, the other end of a pty closed) or its reader or
// writer failed: the link is closed as by 断开连接, and the error pane names the device and the
// reason. 建立连接 opens it again once the device is back.
void TModbusMaster::VekComm1RequestHangup() {
    if (!IsSerialMode(Mode()) || !VekComm1->Connected()) {
        return; // the reader and the writer both report one loss
    }
    SerialLost(VekComm1->LinkSerial(), VekComm1->HangupReason().toStdString(), 0);
}

// Bytes that came before the loss are logged and interpreted first: while a request waits with
// bytes received for it that have not settled it yet, the receive loop is still at work (or an
// incomplete answer waits for bytes that can no longer come), so the close waits for the
// request to end, at most 200 ms.
void TModbusMaster::SerialLost(quint64 link, const std::string& reason, int round) {
    auto current = [this, link] {
        return IsSerialMode(Mode()) && VekComm1->Connected() && VekComm1->LinkSerial() == link;
    };
    if (!current()) {
        return; // closed, or closed and opened again, meanwhile
    }
    bool received = false;
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        received = !readString_.empty();
    }
    if (received && Waiting() && round < 40) {
        QTimer::singleShot(5, this,
                           [this, link, reason, round] { SerialLost(link, reason, round + 1); });
        return;
    }
    const std::string name = SerialName();
    Post([this, current, name, reason] {
        if (!current()) {
            return;
        }
        Close();
        TLinkFailure failure;
        failure.Link = name;
        failure.Serial = true;
        failure.Lost = true;
        failure.Message = reason;
        failure.SystemText = reason;
        ReportLinkFailure(failure);
    });
}

std::string TModbusMaster::ReadStringCopy() const {
    std::lock_guard<std::mutex> lock(readMutex_);
    return readString_;
}

void TModbusMaster::SerialJudge(bool gapEnded) {
    if (!outstanding_) {
        return;
    }
    const FrameJudgement j = JudgeFrameBytes(Mode(), pending_, outstanding_->Request.Pdu);
    if (j.State == FrameCompleteness::Incomplete) {
        // A frame whose end is known keeps collecting through any gap (a slow adapter, a
        // slave that answers in pieces) until it is complete or the timeout ends the wait.
        riTimer_.stop();
        return;
    }
    if (j.State == FrameCompleteness::Complete && !j.EndKnown && !gapEnded) {
        riTimer_.start(riMs_); // only the silence of RI ends it
        return;
    }
    riTimer_.stop();
    FlushSerialLog(); // the received line comes before what it leads to
    const ResponseOutcome out = Judge(pending_);
    ApplyOutcome(out, lastArrival_);
    if (out.Kind != ResponseKind::Waiting || !outstanding_) {
        return;
    }
    // Dropped frames are gone; what follows them is the start of an incomplete frame.
    pending_.erase(0, std::min(out.ConsumedBytes, pending_.size()));
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        readString_ = pending_;
    }
}

void TModbusMaster::RiTimeout() {
    if (outstanding_ && !pending_.empty()) {
        SerialJudge(true);
    }
}

} // namespace orvane
