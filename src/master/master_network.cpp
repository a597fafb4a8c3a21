// The network receive loop and the TCP take-over. The loop (one worker thread) looks at the
// open link at least every 50 ms and queues what it takes to the owner thread with the
// hand-over count it came after; on TCP the owner thread takes input itself from its event
// loop once a request went out, and the loop looks out for closes and for input left
// waiting. WriteNetwork discards what came before a hand-over under the same lock the
// takes run under, so a batch taken before a request was written is never its answer.
#include "core/hex.h"
#include "master/master.h"
#include "master/master_internal.h"
#include "transport/socket_error.h"

namespace orvane {

using namespace detail;

bool TModbusMaster::WriteNetwork(const std::string& bytes, std::uint64_t* epochOut) {
    std::string staleTcp;
    std::vector<std::string> staleUdp;
    std::uint64_t epoch = 0;
    try {
        std::lock_guard<std::mutex> take(takeMutex_);
        if (TransportOf(Mode()) == Transport::Tcp) {
            tcp1.DiscardInput(&staleTcp);
        } else {
            udp1.DiscardInput(&staleUdp);
        }
        // The hand-over's moment, taken before the write and under the lock the loop takes
        // input under: a response time is never shorter than the slave's own turnaround, even
        // when this thread is held up right after the write.
        wroteAt_ = Clock::now();
        if (TransportOf(Mode()) == Transport::Tcp) {
            tcp1.Write(bytes);
        } else {
            udp1.Send(bytes);
        }
        epoch = ++epoch_;
    } catch (const std::exception& e) {
        if (!staleTcp.empty()) {
            LogReceived(staleTcp);
        }
        TLinkFailure failure;
        failure.Message = e.what();
        failure.Link = NetName(TransportOf(Mode()) == Transport::Udp);
        failure.WhileSending = true;
        failure.SystemText = e.what();
        if (const auto* se = dynamic_cast<const ESocketError*>(&e)) {
            failure.Errno = se->Errno();
            failure.SystemText = se->SystemText();
        }
        ReportLinkFailure(failure);
        return false;
    }
    if (!staleTcp.empty()) {
        LogReceived(staleTcp);
    }
    for (const std::string& d : staleUdp) {
        LogReceived(d);
    }
    *epochOut = epoch;
    return true;
}

void TModbusMaster::NetBatch(const std::string& bytes, std::uint64_t epoch,
                             Clock::time_point arrived) {
    LogReceived(bytes);
    if (!outstanding_ || guard_ || epoch != outstanding_->Epoch) {
        if (observer_) {
            observer_->FrameDropped(TDropReason::Late);
        }
        return;
    }
    std::string input = pending_ + bytes;
    const ResponseOutcome out = Judge(input);
    if (out.Kind == ResponseKind::Waiting) {
        pending_ =
            out.ConsumedBytes < input.size() ? input.substr(out.ConsumedBytes) : std::string();
        if (pending_.size() > kReadStringLimit) {
            pending_.erase(0, pending_.size() - kReadStringLimit);
        }
    }
    ApplyOutcome(out, arrived);
}

// Serial: judged on every arrival. A frame whose end is known is taken with its last byte;
// otherwise the silence of RI ends it (gapEnded).
// ---------------------------------------------------------------- receive loop (network)

void TModbusMaster::WorkerMain() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(workerMutex_);
            if (workerExit_) {
                return;
            }
            if (loopTransport_.load() < 0 || !linkOpen_.load()) {
                workerCv_.wait_for(lock, std::chrono::milliseconds(kLoopWaitMs));
                continue;
            }
        }
        const int transport = loopTransport_.load();
        try {
            if (transport == static_cast<int>(Transport::Tcp)) {
                PollTcp();
            } else {
                PollUdp();
            }
        } catch (const std::exception& e) {
            std::string message = e.what();
            Post([this, message] { ReportNetworkError(message); });
            if (transport == static_cast<int>(Transport::Tcp)) {
                LinkLostOnLoop();
                continue;
            }
            // UDP: re-open the link on this thread; the wait for the answer goes on.
            try {
                const bool wasOpen = linkOpen_.load();
                udp1.Disconnect();
                if (wasOpen) {
                    udp1.Connect();
                }
            } catch (const std::exception&) {
                // The link's notices have shown the failed reconnect.
            }
        }
    }
}

void TModbusMaster::PollTcp() {
    const std::uint64_t takesBefore = ownerTakes_.load();
    if (ownerWatch_.load()) {
        // The owner thread takes the bytes; this loop looks out for a close or a reset, and
        // takes input only when it has waited a whole look unclaimed (the owner thread is
        // busy), so nothing waits longer than two looks.
        if (!tcp1.WaitHangup(kLoopWaitMs)) {
            const bool waiting = tcp1.WaitReadable(0);
            const bool unclaimed = waiting && leftWaiting_ && ownerTakes_.load() == takesBefore;
            leftWaiting_ = waiting && !unclaimed;
            if (!unclaimed) {
                return;
            }
        }
    } else {
        tcp1.WaitReadable(kLoopWaitMs);
    }
    leftWaiting_ = false;
    TTcpTake got;
    {
        std::lock_guard<std::mutex> take(takeMutex_);
        if (!linkOpen_.load()) {
            return; // closed meanwhile
        }
        got = TakeTcpLocked();
        if (!got.bytes.empty()) {
            ++queuedBatches_;
        }
    }
    if (!got.bytes.empty()) {
        PostBatch(std::move(got.bytes), got.epoch, Clock::now());
    }
    if (!got.stands || got.closeSeen) {
        LinkLostOnLoop();
    }
}

// Under takeMutex_: what has arrived, whether the link stands, and whether this very poll saw
// the peer's close. Bytes that came before a close are still in the buffer: taken first.
TModbusMaster::TTcpTake TModbusMaster::TakeTcpLocked() {
    TTcpTake got;
    peerCloseSeen_ = false;
    tlsLoopPoll = true;
    try {
        got.stands = tcp1.Connected();
    } catch (...) {
        tlsLoopPoll = false;
        throw;
    }
    tlsLoopPoll = false;
    got.closeSeen = peerCloseSeen_.load();
    got.bytes = tcp1.TakeInput();
    got.epoch = epoch_;
    return got;
}

// A batch judged on the owner thread in the order of its queueing (counted in queuedBatches_
// by the caller, under takeMutex_).
void TModbusMaster::PostBatch(std::string bytes, std::uint64_t epoch, Clock::time_point at) {
    Post([this, bytes = std::move(bytes), epoch, at] {
        --queuedBatches_;
        NetBatch(bytes, epoch, at);
    });
}

// The owner thread watches the socket of the open TCP link from its event loop, so an answer
// is judged on the thread it arrives for, without waiting for the loop to hand it over.
void TModbusMaster::EnsureOwnerWatch() {
    if (ownerNotifier_ && tcp1.Watches(ownerSocket_)) {
        return;
    }
    DropOwnerWatch();
    TcpClient::SocketWatch watch = tcp1.Watch();
    if (watch.fd < 0) {
        return;
    }
    ownerSocket_ = std::move(watch);
    ownerNotifier_ = std::make_unique<QSocketNotifier>(ownerSocket_.fd, QSocketNotifier::Read);
    connect(ownerNotifier_.get(), &QSocketNotifier::activated, this, [this] { OwnerTakeTcp(); });
    ownerWatch_ = true;
}

void TModbusMaster::DropOwnerWatch(bool later) {
    ownerWatch_ = false;
    if (ownerNotifier_) {
        // Unwatched before the descriptor it watches may close.
        ownerNotifier_->setEnabled(false);
        if (later) {
            ownerNotifier_.release()->deleteLater();
        } else {
            ownerNotifier_.reset();
        }
    }
    ownerSocket_ = {};
}

void TModbusMaster::OwnerTakeTcp() {
    // A closed or replaced link: its shut-down socket would read as ready for ever.
    if (!linkOpen_.load() || !tcp1.Watches(ownerSocket_)) {
        DropOwnerWatch();
        return;
    }
    TTcpTake got;
    bool behind = false;
    try {
        std::lock_guard<std::mutex> take(takeMutex_);
        got = TakeTcpLocked();
        ++ownerTakes_;
        behind = queuedBatches_.load() > 0;
        if (behind && !got.bytes.empty()) {
            ++queuedBatches_;
        }
    } catch (const std::exception& e) {
        DropOwnerWatch();
        ReportNetworkError(e.what());
        LinkLostOnLoop();
        return;
    }
    const Clock::time_point now = Clock::now();
    if (!got.bytes.empty()) {
        if (behind) {
            // The loop has queued a batch that came before these bytes: they follow it.
            PostBatch(std::move(got.bytes), got.epoch, now);
        } else {
            NetBatch(got.bytes, got.epoch, now);
        }
    }
    if (!got.stands || got.closeSeen) {
        DropOwnerWatch();
        LinkLostOnLoop();
    }
}

void TModbusMaster::PollUdp() {
    if (!udp1.Connected()) {
        std::unique_lock<std::mutex> lock(workerMutex_);
        workerCv_.wait_for(lock, std::chrono::milliseconds(kLoopWaitMs));
        return;
    }
    if (!udp1.WaitReadable(kLoopWaitMs)) {
        return;
    }
    std::string bytes;
    std::uint64_t epoch = 0;
    {
        std::lock_guard<std::mutex> take(takeMutex_);
        if (!linkOpen_.load()) {
            return;
        }
        bytes = udp1.Receive(0);
        epoch = epoch_;
    }
    const Clock::time_point now = Clock::now();
    if (!bytes.empty()) {
        Post([this, bytes, epoch, now] { NetBatch(bytes, epoch, now); });
    }
}

// The peer closed or reset the TCP connection: the closed state at once, behind the bytes
// that came before it; the wait ends without the timeout text.
void TModbusMaster::LinkLostOnLoop() {
    if (!linkOpen_.exchange(false)) {
        return;
    }
    stopReading_ = true;
    const int generation = linkGeneration_.load();
    tcp1.Disconnect(); // a no-op when the poll has closed it already
    Post([this, generation] {
        if (generation != linkGeneration_.load()) {
            return; // the user closed the link meanwhile
        }
        linkLost_ = true;
        queue_.clear();
        EndWait(TRequestOutcome::LinkClosed, -1, Clock::now());
        view_.LinkChanged({false, NetName(false)});
        RefreshSendButtons();
    });
}

void TModbusMaster::ReportNetworkError(const std::string& message) {
    TLinkFailure failure;
    failure.Link = NetName(TransportOf(Mode()) == Transport::Udp);
    failure.WhileReceiving = true;
    failure.Message = message;
    failure.SystemText = message;
    ReportLinkFailure(failure);
}

} // namespace orvane
