// Recording every accepted read to CSV files.
//
// Files: UTF-8 with a byte order mark (so a spreadsheet opens the Chinese headers right),
// RFC 4180 records (history/csv.h), in the log folder, named like the log files: the work
// mode's name, "_Values_", the local time of the file's start as YYYYMMDD_HHNNSS and ".csv";
// a name that exists already gets "_2", "_3", ... (two files within one second), so no file
// is ever overwritten.
//
// Each file starts with its header record. A read whose header differs from the file's (the
// read range, the area or the format columns changed) starts a new file, so every file is
// one table. A file that would grow beyond the rotation size starts a new file as well (a
// single row larger than the size still goes into a file of its own); 0 means no rotation.
//
// Threads: Start, Stop, Record and the accessors belong to one thread (the window's). Record
// formats the row, decides its file (header, rotation: the caller's side counts the bytes, so
// the decision needs no answer from the disk) and creates a new file there, so CurrentFile()
// names it at once; the bytes go to a writer thread of the recorder's own through a bounded
// queue, in order. The writer hands every batch of rows to the system whole and syncs the file
// to the disk at most SyncMs after a row was written (and when a file is finished and at Stop),
// so a slow disk (a sync of several ms on a USB stick) costs the reading nothing, and a crash
// or power loss loses at most the rows of the last SyncMs.
//
// A full queue (the disk takes less than the reading gives, for seconds: the queue holds
// QueueBytes, 16 MiB, some seconds of the largest rows at 1000 reads a second) makes Record
// wait for room, so no row is ever dropped; only when the writer has made no progress at all
// for StallMs (a disk that hangs) does the recording stop with that reason, and the row not
// taken is the only one not written.
//
// A file always ends at the end of a row: a write that fails part way (a full disk) is cut
// back to the end of the last whole row, and a file whose header did not fit goes again, so
// no spreadsheet reads a truncated value as recorded. A failure to open, write or sync stops
// the recording: Error() says why, the next Record answers false, and the writer calls
// OnFailure once (on its thread: the window posts it to its own); reading goes on, the caller
// only shows the message.
//
// Stop (and the destructor) hands the queued rows to the file, syncs and closes it before it
// returns: no queued row is lost. It waits only while the writer makes progress: a writer
// stuck for StallMs in one system call (a hung disk) is left to finish on its own, detached
// and holding what it needs, so closing the window never hangs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvane::history {

struct RecorderOptions {
    std::filesystem::path Folder;
    std::uint64_t RotateBytes = 10ull * 1024 * 1024; // 0: one file for the whole recording
    // Rows are synced to the disk at most this long after they were written; 0: after every
    // batch of rows. Off: never synced (the system writes them when it likes).
    bool SyncRows = true;
    int SyncMs = 100;
    // The room of the queue between Record and the writer, and how long a writer that makes
    // no progress is waited for.
    std::size_t QueueBytes = std::size_t{16} << 20;
    int StallMs = 5000;
    // Local time stamp of a file name (YYYYMMDD_HHNNSS); tests may replace it.
    std::function<std::string()> FileStamp;
    // Puts a file's data on the disk (fdatasync); tests and benchmarks may put a slow or a
    // failing disk in its place. Runs on the writer thread; answers 0 or an errno.
    std::function<int(int fd)> Sync;
    // The writer stopped the recording on a failure; called once, on the writer thread.
    std::function<void()> OnFailure;
};

class CsvRecorder {
public:
    explicit CsvRecorder(RecorderOptions options);
    ~CsvRecorder();
    CsvRecorder(const CsvRecorder&) = delete;
    CsvRecorder& operator=(const CsvRecorder&) = delete;

    // Begins a recording; the first file is made by the first row (its name needs the mode).
    void Start();
    // Ends the recording: the queued rows are written, synced and the file closed.
    void Stop();
    // Recording, and no failure seen (on either thread).
    bool Recording() const;

    // One row with its header; `modeName` names the file. False when the recording stopped
    // on a failure (or was not running).
    bool Record(const std::string& modeName, const std::vector<std::string>& header,
                const std::vector<std::string>& fields);

    // The file being written (empty before the first row), every file of this recording.
    const std::filesystem::path& CurrentFile() const { return current_; }
    const std::vector<std::filesystem::path>& Files() const { return files_; }
    // Rows taken by Record (all of them reach the file unless the recording fails).
    std::uint64_t Rows() const { return rows_; }
    // Why the recording stopped ("" without a failure).
    std::string Error() const;

    // For tests and benchmarks: how often Record had to wait for room in the queue, and how
    // many syncs the writer made.
    std::uint64_t QueueWaits() const { return waits_; }
    std::uint64_t Syncs() const;

    struct Shared; // the queue and the writer's state

private:
    bool OpenNew(const std::string& modeName, const std::string& headerText);
    // Queues a row, or with fd >= 0 the header of a new file (the writer closes fd).
    bool Enqueue(int fd, std::string text);
    void EndWriter();
    bool Fail(const std::string& why);

    RecorderOptions opt_;
    bool recording_ = false;
    std::shared_ptr<Shared> shared_; // while recording
    std::thread writer_;
    std::string error_;       // kept from the writer when it ends
    std::uint64_t syncs_ = 0; // the same
    std::filesystem::path current_;
    std::vector<std::filesystem::path> files_;
    std::vector<std::string> header_;
    std::uint64_t size_ = 0;     // bytes given for the current file (whole rows)
    std::uint64_t fileRows_ = 0; // data rows of the current file
    std::uint64_t rows_ = 0;     // data rows of the recording
    std::uint64_t waits_ = 0;
};

// YYYYMMDD_HHNNSS of the current local time.
std::string FileStampNow();
// The current local time as "YYYY-MM-DD HH:NN:SS.ZZZ".
std::string LocalTimeText();

} // namespace orvane::history
