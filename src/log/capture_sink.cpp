#include "log/capture_sink.h"

#include <cstring>
#include <utility>

namespace orvane {

std::string CaptureStopText(const CaptureStatus& status) {
    switch (status.Stopped) {
    case CaptureStop::None:
        break;
    case CaptureStop::WriteFailed:
        return std::string("write failed: ") + std::strerror(status.Error);
    case CaptureStop::QueueFull:
        return "the disk fell behind the traffic";
    }
    return {};
}

CaptureSink::CaptureSink(std::size_t queueLimit) : limit_(queueLimit == 0 ? 1 : queueLimit) {}

CaptureSink::~CaptureSink() {
    Stop();
}

void CaptureSink::SetFailureHandler(std::function<void(const CaptureStatus&)> handler) {
    std::lock_guard lock(mutex_);
    onFailure_ = std::move(handler);
}

int CaptureSink::Start(const std::string& path) {
    Stop();
    return Begin(file_.Open(path));
}

int CaptureSink::StartNew(const std::string& base, std::string* name) {
    Stop();
    return Begin(file_.OpenNew(base, name));
}

int CaptureSink::Begin(int rc) {
    std::lock_guard lock(mutex_);
    status_ = CaptureStatus{};
    if (rc != 0) {
        file_.Close();
        status_.Stopped = CaptureStop::WriteFailed;
        status_.Error = rc;
        return rc;
    }
    status_.Running = true;
    stopping_ = false;
    thread_ = std::thread(&CaptureSink::Run, this);
    return 0;
}

bool CaptureSink::Post(CaptureRecord record) {
    std::unique_lock lock(mutex_);
    if (!status_.Running) {
        return false;
    }
    if (queue_.size() >= limit_) {
        // Waiting here would hold the front end up behind the disk; the capture ends instead,
        // keeping everything queued so far.
        status_.Running = false;
        status_.Stopped = CaptureStop::QueueFull;
        lock.unlock();
        wake_.notify_one();
        return false;
    }
    // Only a writer waiting for work is woken: one that pauses after a batch takes this
    // record with the next one.
    const bool wake = idle_ && queue_.empty();
    queue_.push_back(std::move(record));
    ++status_.Posted;
    lock.unlock();
    if (wake) {
        wake_.notify_one();
    }
    return true;
}

CaptureStatus CaptureSink::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        status_.Running = false;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    stopping_ = false;
    return status_;
}

CaptureStatus CaptureSink::Status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void CaptureSink::Fail(CaptureStop why, int error) {
    std::lock_guard lock(mutex_);
    if (status_.Stopped == CaptureStop::None) {
        status_.Stopped = why;
        status_.Error = error;
    }
    status_.Running = false;
    queue_.clear(); // nothing more reaches the file
}

void CaptureSink::Run() {
    std::deque<CaptureRecord> batch;
    bool failed = false;
    while (!failed) {
        {
            std::unique_lock lock(mutex_);
            idle_ = true;
            wake_.wait(lock, [this] { return !queue_.empty() || stopping_ || !status_.Running; });
            idle_ = false;
            batch.swap(queue_);
        }
        if (batch.empty()) {
            break; // stopped, and everything posted is written
        }
        std::uint64_t written = 0;
        for (const CaptureRecord& record : batch) {
            const int rc = file_.Write(record);
            if (rc != 0) {
                Fail(CaptureStop::WriteFailed, rc);
                failed = true;
                break;
            }
            ++written;
        }
        batch.clear();
        std::unique_lock lock(mutex_);
        status_.Written += written;
        // A short pause gathers the packets of a busy link into one batch, so the writer is
        // not woken for each of them; Stop (and a full queue) end it at once.
        wake_.wait_for(lock, kBatchPause, [this] { return stopping_ || !status_.Running; });
    }
    const int rc = file_.Close();
    if (rc != 0 && !failed) {
        Fail(CaptureStop::WriteFailed, rc);
    }
    std::function<void(const CaptureStatus&)> handler;
    CaptureStatus status;
    {
        std::lock_guard lock(mutex_);
        status_.Running = false;
        status = status_;
        if (status_.Stopped != CaptureStop::None) {
            handler = onFailure_;
        }
    }
    if (handler) {
        handler(status);
    }
}

} // namespace orvane
