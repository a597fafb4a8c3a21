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
// Each row is handed to the system whole, at once, and then synced to the disk, so a crash of
// the program or a power loss loses at most the row being written. A file always ends at the
// end of a row: a write that fails part way (a full disk) is cut back to the end of the last
// whole row, so no spreadsheet reads a truncated value as recorded. A failure to open, write
// or sync stops the recording: Record answers false and Error() says why; reading goes on,
// the caller only shows the message.
//
// Not thread-safe: used on the window's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvane::history {

struct RecorderOptions {
    std::filesystem::path Folder;
    std::uint64_t RotateBytes = 10ull * 1024 * 1024; // 0: one file for the whole recording
    bool SyncEachRow = true;
    // Local time stamp of a file name (YYYYMMDD_HHNNSS); tests may replace it.
    std::function<std::string()> FileStamp;
};

class CsvRecorder {
public:
    explicit CsvRecorder(RecorderOptions options);
    ~CsvRecorder();
    CsvRecorder(const CsvRecorder&) = delete;
    CsvRecorder& operator=(const CsvRecorder&) = delete;

    // Begins a recording; the first file is made by the first row (its name needs the mode).
    void Start();
    // Ends the recording and closes the file.
    void Stop();
    bool Recording() const { return recording_; }

    // One row with its header; `modeName` names the file. False when the recording stopped
    // on a failure (or was not running).
    bool Record(const std::string& modeName, const std::vector<std::string>& header,
                const std::vector<std::string>& fields);

    // The file being written (empty before the first row), every file of this recording.
    const std::filesystem::path& CurrentFile() const { return current_; }
    const std::vector<std::filesystem::path>& Files() const { return files_; }
    std::uint64_t Rows() const { return rows_; }
    // Why the recording stopped ("" without a failure).
    const std::string& Error() const { return error_; }

private:
    bool OpenNew(const std::string& modeName, const std::string& headerText);
    bool WriteAll(const std::string& text);
    void CloseFile();
    bool Fail(const std::string& what, int err);

    RecorderOptions opt_;
    bool recording_ = false;
    int fd_ = -1; // the current file
    std::filesystem::path current_;
    std::vector<std::filesystem::path> files_;
    std::vector<std::string> header_;
    std::uint64_t size_ = 0;     // bytes of the current file: the end of its last whole row
    std::uint64_t fileRows_ = 0; // data rows of the current file
    std::uint64_t rows_ = 0;     // data rows of the recording
    std::string error_;
};

// YYYYMMDD_HHNNSS of the current local time.
std::string FileStampNow();
// The current local time as "YYYY-MM-DD HH:NN:SS.ZZZ".
std::string LocalTimeText();

} // namespace orvane::history
