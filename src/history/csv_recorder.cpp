/*
 * Appends reads as rows to CSV files and decides when a new file is due. Start only arms the
 * recorder; Record opens a file when none is open, the header changes or the size limit would be
 * passed, then writes the row. A failed open or write goes through Fail, which closes the file and
 * ends the recording until the next Start.
 */
#include "history/csv_recorder.h"

#include "history/csv.h"
#include "log/time_format.h"

#include <cerrno>
#include <cstring>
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
    // Closes a file left open by an earlier recording before its state is wiped. Stop itself keeps
    // the counts, file list and error, so they stay readable until the next Start.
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
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

bool CsvRecorder::Fail(const std::string& what, int err) {
    error_ = what + ": " + current_.string() + ": " + std::strerror(err);
    CloseFile();
    recording_ = false;
    return false;
}

// size_ grows only once the text is written, flushed and synced. EINVAL and EROFS from fdatasync
// are let through, since they mean the target does not support syncing.
bool CsvRecorder::WriteAll(const std::string& text) {
    // fwrite need not set errno, so an old error could be reported without this.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        return Fail("write", errno != 0 ? errno : EIO);
    }
    if (std::fflush(file_) != 0) {
        return Fail("write", errno != 0 ? errno : EIO);
    }
    // fflush hands the row to the system; fdatasync puts it on the disk.
    if (opt_.SyncEachRow && ::fdatasync(::fileno(file_)) != 0 && errno != EINVAL &&
        errno != EROFS) {
        return Fail("write", errno);
    }
    size_ += text.size();
    return true;
}

bool CsvRecorder::OpenNew(const std::string& modeName, const std::string& headerText) {
    CloseFile();
    std::error_code ec;
    std::filesystem::create_directories(opt_.Folder, ec);
    const std::string base = modeName + "_Values_" + opt_.FileStamp();
    for (int n = 1; n < 1000 && file_ == nullptr; ++n) {
        std::string name = base;
        if (n > 1) {
            name += '_';
            name += std::to_string(n);
        }
        name += ".csv";
        current_ = opt_.Folder / name;
        errno = 0;
        file_ = std::fopen(current_.c_str(), "wbx"); // x: never over an existing file
        if (file_ == nullptr && errno != EEXIST) {
            return Fail("open", errno != 0 ? errno : EIO);
        }
    }
    if (file_ == nullptr) {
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
    // With a limit of 1000, 990 bytes written and a 20-byte row, 1010 is too much and a new file
    // starts; exactly 1000 still fits.
    const bool rotate = file_ != nullptr && opt_.RotateBytes > 0 && fileRows_ > 0 &&
                        size_ + row.size() > opt_.RotateBytes;
    if (file_ == nullptr || header != header_ || rotate) {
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
