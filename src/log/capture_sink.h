// The capture's own writer thread: a front end hands records over and never waits on the disk.
//
// Start opens the file on the caller's thread (a bad path or a full disk is reported at once)
// and starts the writer thread. Post copies a record into a bounded queue under a short lock
// and returns; the thread takes the whole queue at a time and writes it in the order posted,
// then pauses briefly (kBatchPause), so a busy link costs it one wake-up per batch.
// The capture stops by itself when a write fails (the errno is kept) or when the queue is full
// because the disk has fallen behind by the whole queue; from then on Post returns false, the
// file keeps every block written before, and the failure handler is called once, on the writer
// thread, after the file is closed. Stop writes what is still queued, closes the file and joins
// the thread; it is safe at any moment and more than once, and the destructor calls it.
//
// Threads: Start, Stop and the destructor belong to one owner thread; Post and Status may be
// called from any thread, and records posted from one thread keep their order. The failure
// handler runs on the writer thread, so it must not call Start or Stop or destroy the sink (Stop
// joins that thread): a front end queues the notice to its own thread and stops there.
#pragma once

#include "log/capture_file.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orvane {

enum class CaptureStop {
    None,        // still capturing, or stopped by Stop
    WriteFailed, // a write or the open failed: Error holds the errno
    QueueFull,   // the disk fell behind by the whole queue
};

struct CaptureStatus {
    bool Running = false;
    CaptureStop Stopped = CaptureStop::None;
    int Error = 0;             // errno of WriteFailed
    std::uint64_t Written = 0; // packets written to the file
    std::uint64_t Posted = 0;  // records taken by Post
};

// A reason for a person: "" while none, else e.g. "write failed: No space left on device".
std::string CaptureStopText(const CaptureStatus& status);

class CaptureSink {
public:
    static constexpr std::size_t kDefaultQueueLimit = 65536;
    // After writing a batch the writer waits this long before the next: a record reaches the
    // file at most this much later than it was posted (Stop writes everything at once).
    static constexpr std::chrono::milliseconds kBatchPause{10};

    explicit CaptureSink(std::size_t queueLimit = kDefaultQueueLimit);
    ~CaptureSink();
    CaptureSink(const CaptureSink&) = delete;
    CaptureSink& operator=(const CaptureSink&) = delete;

    // Set before Start; called at most once per capture, on the writer thread.
    void SetFailureHandler(std::function<void(const CaptureStatus&)> handler);

    // 0, or the errno of the open (then nothing runs). A running capture is stopped first.
    // Start replaces an existing file (the user chose the name); StartNew never does: see
    // CaptureFile::OpenNew, the name taken goes to *name.
    int Start(const std::string& path);
    int StartNew(const std::string& base, std::string* name);
    // False when no capture runs (never started, stopped or failed): the record is not kept.
    bool Post(CaptureRecord record);
    // Writes everything posted, closes the file, joins the thread; the final status.
    CaptureStatus Stop();

    CaptureStatus Status() const;
    bool Running() const { return Status().Running; }

private:
    int Begin(int openResult);
    void Run();
    void Fail(CaptureStop why, int error);

    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<CaptureRecord> queue_;
    bool stopping_ = false;
    bool idle_ = false; // the writer waits for records (not in its pause after a batch)
    CaptureStatus status_;
    std::function<void(const CaptureStatus&)> onFailure_;
    CaptureFile file_; // used by the writer thread only while it runs
    std::thread thread_;
};

} // namespace orvane
