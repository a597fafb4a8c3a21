#include "history/csv_recorder.h"

#include "history/csv.h"
#include "log/time_format.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orvane::history {

std::string FileStampNow() {
    return FormatDateTime("YYYYMMDD_HHNNSS", LocalTimeNow());
}

std::string LocalTimeText() {
    return FormatDateTime("YYYY-MM-DD HH:NN:SS.ZZZ", LocalTimeNow(), ':', '-');
}

CsvRecorder::CsvRecorder(RecorderOptions options) : opt_(std::move(options)) {
    if (!opt_.FileStamp) {
        opt_.FileStamp = FileStampNow;
    }
}

CsvRecorder::~CsvRecorder() {
    CloseFile();
}

void CsvRecorder::Start() {
    Stop();
    recording_ = true;
    files_.clear();
    current_.clear();
    header_.clear();
    rows_ = 0;
    error_.clear();
}

void CsvRecorder::Stop() {
    CloseFile();
    recording_ = false;
}

void CsvRecorder::CloseFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool CsvRecorder::Fail(const std::string& what, int err) {
    error_ = what + ": " + current_.string() + ": " + std::strerror(err);
    CloseFile();
    recording_ = false;
    return false;
}

bool CsvRecorder::WriteAll(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            // Part of the row may be in the file: cut it back to the last row end. A file
            // that held nothing whole yet (its header did not fit) goes altogether.
            if (done > 0) {
                [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(size_));
            }
            if (size_ == 0) {
                ::unlink(current_.c_str());
            }
            return Fail("write", err);
        }
        done += static_cast<std::size_t>(n);
    }
    // write hands the row to the system; fdatasync puts it on the disk.
    if (opt_.SyncEachRow && ::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        const int err = errno;
        // The row did not reach the disk: the file ends at the last one that did.
        if (::ftruncate(fd_, static_cast<off_t>(size_)) == 0 && size_ == 0) {
            ::unlink(current_.c_str());
        }
        return Fail("write", err);
    }
    size_ += text.size();
    return true;
}

bool CsvRecorder::OpenNew(const std::string& modeName, const std::string& headerText) {
    CloseFile();
    std::error_code ec;
    std::filesystem::create_directories(opt_.Folder, ec);
    const std::string base = modeName + "_Values_" + opt_.FileStamp();
    for (int n = 1; n < 1000 && fd_ < 0; ++n) {
        std::string name = base;
        if (n > 1) {
            name += '_';
            name += std::to_string(n);
        }
        name += ".csv";
        current_ = opt_.Folder / name;
        // O_EXCL: never over an existing file.
        fd_ = ::open(current_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) {
            return Fail("open", errno);
        }
    }
    if (fd_ < 0) {
        return Fail("open", EEXIST);
    }
    files_.push_back(current_);
    size_ = 0;
    fileRows_ = 0;
    return WriteAll(std::string(kUtf8Bom) + headerText);
}

bool CsvRecorder::Record(const std::string& modeName, const std::vector<std::string>& header,
                         const std::vector<std::string>& fields) {
    if (!recording_) {
        return false;
    }
    const std::string row = CsvRecord(fields);
    const bool rotate =
        fd_ >= 0 && opt_.RotateBytes > 0 && fileRows_ > 0 && size_ + row.size() > opt_.RotateBytes;
    if (fd_ < 0 || header != header_ || rotate) {
        header_ = header;
        if (!OpenNew(modeName, CsvRecord(header))) {
            return false;
        }
    }
    if (!WriteAll(row)) {
        return false;
    }
    ++fileRows_;
    ++rows_;
    return true;
}

} // namespace orvane::history
