#include "history/csv_recorder.h"

#include "history/csv.h"
#include "log/time_format.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace orvane::history {

namespace {

using Clock = std::chrono::steady_clock;

// The writer gathers rows this long before it hands them to the system in one write: a
// thousand rows a second become twenty writes, and the writer wakes twenty times a second.
// Rows handed over survive a crash of the program; the sync puts them on the disk.
constexpr auto kBatch = std::chrono::milliseconds(50);

int DataSync(int fd) {
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

std::string Reason(const std::string& what, const std::filesystem::path& file,
                   const std::string& why) {
    return what + ": " + file.string() + ": " + why;
}

} // namespace

std::string FileStampNow() {
    return FormatDateTime("YYYYMMDD_HHNNSS", LocalTimeNow());
}

std::string LocalTimeText() {
    return FormatDateTime("YYYY-MM-DD HH:NN:SS.ZZZ", LocalTimeNow(), ':', '-');
}

// ---------------------------------------------------------------- the writer

struct CsvRecorder::Shared {
    struct Item {
        int fd = -1; // a new file starts with this item (its header); -1: a row
        std::filesystem::path path;
        std::string text;
    };

    // Fixed before the writer starts.
    std::function<int(int)> sync;
    bool syncRows = true;
    std::chrono::milliseconds syncEvery{100};
    std::size_t room = 0;

    std::mutex m;
    std::condition_variable wake;  // the writer waits for rows
    std::condition_variable moved; // Record and Stop wait for the writer
    std::deque<Item> queue;
    std::size_t queued = 0;     // bytes queued or being written
    bool waiting = false;       // the writer waits for a row: the next one wakes it
    bool ending = false;        // Stop: write what is queued, then finish
    bool done = false;          // the writer has finished
    std::uint64_t progress = 0; // batches the writer finished
    std::uint64_t syncs = 0;
    std::atomic<bool> failed{false};
    std::string error;
    std::function<void()> onFailure; // cleared when the writer is left on its own

    // The writer's own state.
    int fd = -1;
    std::filesystem::path path;
    std::uint64_t size = 0;   // the end of the file's last whole row
    std::uint64_t synced = 0; // the end of its last row on the disk
    bool dirty = false;
    Clock::time_point lastSync;

    // Sets the failure (first one wins); the writer also calls back. Under m.
    void SetFailure(std::string why, bool callBack) {
        if (failed.load()) {
            return;
        }
        error = std::move(why);
        failed.store(true);
        if (callBack && onFailure) {
            onFailure(); // only posts: it never comes back into the recorder
        }
    }

    bool WriterFail(const std::string& what, int err) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        const std::lock_guard<std::mutex> lock(m);
        SetFailure(Reason(what, path, std::strerror(err)), true);
        return false;
    }

    // The bytes of consecutive items of one file in one write; `ends` are the ends of the
    // items in `text`. A write that fails part way is cut back to the last whole item.
    bool Write(const std::string& text, const std::vector<std::size_t>& ends) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                const int err = n < 0 ? errno : ENOSPC;
                std::size_t whole = 0;
                for (const std::size_t e : ends) {
                    if (e <= done) {
                        whole = e;
                    }
                }
                if (done > whole) {
                    [[maybe_unused]] const int cut =
                        ::ftruncate(fd, static_cast<off_t>(size + whole));
                }
                size += whole;
                if (size == 0) { // not even the header is whole: the file goes
                    ::unlink(path.c_str());
                }
                return WriterFail("write", err);
            }
            done += static_cast<std::size_t>(n);
        }
        size += text.size();
        dirty = true;
        return true;
    }

    bool SyncNow() {
        if (!dirty || !syncRows) {
            return true;
        }
        lastSync = Clock::now();
        const int err = sync(fd);
        {
            const std::lock_guard<std::mutex> lock(m);
            ++syncs;
        }
        if (err != 0 && err != EINVAL && err != EROFS) {
            // The rows since the last sync did not reach the disk: the file ends at the last
            // one that did.
            if (::ftruncate(fd, static_cast<off_t>(synced)) == 0 && synced == 0) {
                ::unlink(path.c_str());
            }
            return WriterFail("write", err);
        }
        synced = size;
        dirty = false;
        return true;
    }

    bool CloseFile() {
        if (fd < 0) {
            return true;
        }
        if (!SyncNow()) {
            return false;
        }
        ::close(fd);
        fd = -1;
        return true;
    }

    // Writes a batch in order: each run of items of one file in one write.
    bool WriteBatch(std::vector<Item>& batch) {
        std::string text;
        std::vector<std::size_t> ends;
        auto flush = [&] {
            const bool ok = text.empty() || Write(text, ends);
            text.clear();
            ends.clear();
            return ok;
        };
        for (std::size_t i = 0; i < batch.size(); ++i) {
            Item& item = batch[i];
            if (item.fd >= 0) {
                if (!flush() || !CloseFile()) {
                    for (std::size_t j = i; j < batch.size(); ++j) {
                        if (batch[j].fd >= 0) { // files that got nothing yet
                            ::close(batch[j].fd);
                            ::unlink(batch[j].path.c_str());
                        }
                    }
                    return false;
                }
                fd = item.fd;
                path = std::move(item.path);
                size = 0;
                synced = 0;
                dirty = false;
                lastSync = Clock::now();
            }
            if (text.empty()) {
                text = std::move(item.text);
            } else {
                text += item.text;
            }
            ends.push_back(text.size());
        }
        return flush();
    }

    void Run() {
        std::vector<Item> batch;
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            // Wait for a row (Record wakes a waiting writer), the end or the sync that is due.
            while (queue.empty() && !ending) {
                waiting = true;
                if (!(dirty && syncRows)) {
                    wake.wait(lock);
                } else if (wake.wait_until(lock, lastSync + syncEvery) == std::cv_status::timeout) {
                    break;
                }
            }
            waiting = false;
            // Gather rows for a moment, but not past the sync that is due.
            if (!queue.empty() && !ending) {
                auto until = Clock::now() + kBatch;
                if (dirty && syncRows) {
                    until = std::min(until, lastSync + syncEvery);
                }
                wake.wait_until(lock, until, [&] { return ending || queued >= room / 4; });
            }
            std::size_t bytes = 0;
            batch.clear();
            for (Item& item : queue) {
                bytes += item.text.size();
                batch.push_back(std::move(item));
            }
            queue.clear();
            const bool end = ending && batch.empty();
            lock.unlock();
            bool ok = WriteBatch(batch);
            if (ok && dirty && syncRows && (end || Clock::now() >= lastSync + syncEvery)) {
                ok = SyncNow();
            }
            if (ok && end) {
                ok = CloseFile();
            }
            lock.lock();
            queued -= std::min(queued, bytes);
            ++progress;
            moved.notify_all();
            if (end || !ok) {
                break;
            }
        }
        // After a failure the rows still queued cannot follow the last whole one; a file made
        // for them holds nothing yet and goes.
        for (Item& item : queue) {
            if (item.fd >= 0) {
                ::close(item.fd);
                ::unlink(item.path.c_str());
            }
        }
        queue.clear();
        queued = 0;
        done = true;
        moved.notify_all();
    }
};

// ---------------------------------------------------------------- the recorder

CsvRecorder::CsvRecorder(RecorderOptions options) : opt_(std::move(options)) {
    if (!opt_.FileStamp) {
        opt_.FileStamp = FileStampNow;
    }
    if (!opt_.Sync) {
        opt_.Sync = DataSync;
    }
}

CsvRecorder::~CsvRecorder() {
    EndWriter();
}

void CsvRecorder::Start() {
    Stop();
    recording_ = true;
    files_.clear();
    current_.clear();
    header_.clear();
    rows_ = 0;
    waits_ = 0;
    auto s = std::make_shared<Shared>();
    s->sync = opt_.Sync;
    s->syncRows = opt_.SyncRows;
    s->syncEvery = std::chrono::milliseconds(std::max(0, opt_.SyncMs));
    s->room = std::max<std::size_t>(opt_.QueueBytes, 1);
    s->onFailure = opt_.OnFailure;
    shared_ = s;
    // The thread holds the state too, so a writer left on its own never outlives it.
    writer_ = std::thread([s] { s->Run(); });
}

void CsvRecorder::Stop() {
    EndWriter();
    recording_ = false;
}

bool CsvRecorder::Recording() const {
    return recording_ && !(shared_ && shared_->failed.load());
}

std::string CsvRecorder::Error() const {
    if (!shared_) {
        return error_;
    }
    const std::lock_guard<std::mutex> lock(shared_->m);
    return shared_->error;
}

std::uint64_t CsvRecorder::Syncs() const {
    if (!shared_) {
        return syncs_;
    }
    const std::lock_guard<std::mutex> lock(shared_->m);
    return shared_->syncs;
}

void CsvRecorder::EndWriter() {
    if (!shared_) {
        return;
    }
    Shared& s = *shared_;
    std::unique_lock<std::mutex> lock(s.m);
    s.ending = true;
    s.wake.notify_all();
    // Wait while the writer moves on; one that made no progress for StallMs is left alone.
    std::uint64_t seen = s.progress;
    auto deadline = Clock::now() + std::chrono::milliseconds(opt_.StallMs);
    while (!s.done) {
        s.moved.wait_until(lock, deadline);
        if (s.progress != seen) {
            seen = s.progress;
            deadline = Clock::now() + std::chrono::milliseconds(opt_.StallMs);
        } else if (Clock::now() >= deadline) {
            break;
        }
    }
    const bool done = s.done;
    if (!done) {
        s.onFailure = nullptr; // its window may be gone when it comes back
        s.SetFailure(Reason("write", current_,
                            "the disk took nothing for " + std::to_string(opt_.StallMs) + " ms"),
                     false);
    }
    error_ = s.error;
    syncs_ = s.syncs;
    lock.unlock();
    if (done) {
        writer_.join();
    } else {
        writer_.detach();
    }
    shared_.reset();
}

bool CsvRecorder::Fail(const std::string& why) {
    recording_ = false;
    if (shared_) {
        const std::lock_guard<std::mutex> lock(shared_->m);
        shared_->SetFailure(why, false);
    } else {
        error_ = why;
    }
    return false;
}

bool CsvRecorder::Enqueue(int fd, std::string text) {
    Shared& s = *shared_;
    std::unique_lock<std::mutex> lock(s.m);
    if (s.queued > 0 && s.queued + text.size() > s.room && !s.failed.load()) {
        // The last resort: the disk has taken less than the reading gave for seconds. Wait
        // while it takes something; a writer stuck for StallMs stops the recording.
        ++waits_;
        std::uint64_t seen = s.progress;
        auto deadline = Clock::now() + std::chrono::milliseconds(opt_.StallMs);
        while (s.queued > 0 && s.queued + text.size() > s.room && !s.failed.load()) {
            s.moved.wait_until(lock, deadline);
            if (s.progress != seen) {
                seen = s.progress;
                deadline = Clock::now() + std::chrono::milliseconds(opt_.StallMs);
            } else if (Clock::now() >= deadline) {
                s.SetFailure(
                    Reason("write", current_,
                           "the disk took nothing for " + std::to_string(opt_.StallMs) + " ms"),
                    false);
            }
        }
    }
    if (s.failed.load()) {
        recording_ = false;
        if (fd >= 0) { // a new file that never got its header
            ::close(fd);
            ::unlink(current_.c_str());
        }
        return false;
    }
    s.queued += text.size();
    s.queue.push_back({fd, fd >= 0 ? current_ : std::filesystem::path(), std::move(text)});
    if (s.waiting || s.queued >= s.room / 4) {
        s.waiting = false; // one wake is enough
        s.wake.notify_one();
    }
    return true;
}

bool CsvRecorder::OpenNew(const std::string& modeName, const std::string& headerText) {
    std::error_code ec;
    std::filesystem::create_directories(opt_.Folder, ec);
    const std::string base = modeName + "_Values_" + opt_.FileStamp();
    int fd = -1;
    for (int n = 1; n < 1000 && fd < 0; ++n) {
        std::string name = base;
        if (n > 1) {
            name += '_';
            name += std::to_string(n);
        }
        name += ".csv";
        current_ = opt_.Folder / name;
        // O_EXCL: never over an existing file.
        fd = ::open(current_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return Fail(Reason("open", current_, std::strerror(errno)));
        }
    }
    if (fd < 0) {
        return Fail(Reason("open", current_, std::strerror(EEXIST)));
    }
    files_.push_back(current_);
    std::string text = std::string(kUtf8Bom) + headerText;
    size_ = text.size();
    fileRows_ = 0;
    return Enqueue(fd, std::move(text));
}

bool CsvRecorder::Record(const std::string& modeName, const std::vector<std::string>& header,
                         const std::vector<std::string>& fields) {
    if (!Recording()) {
        recording_ = false;
        return false;
    }
    std::string row = CsvRecord(fields);
    const bool rotate = !current_.empty() && opt_.RotateBytes > 0 && fileRows_ > 0 &&
                        size_ + row.size() > opt_.RotateBytes;
    if (current_.empty() || header != header_ || rotate) {
        header_ = header;
        if (!OpenNew(modeName, CsvRecord(header))) {
            return false;
        }
    }
    size_ += row.size();
    if (!Enqueue(-1, std::move(row))) {
        return false;
    }
    ++fileRows_;
    ++rows_;
    return true;
}

} // namespace orvane::history
