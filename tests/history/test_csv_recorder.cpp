// CSV records and the recorder's files, read back by Python's csv module: quoting, the byte
// order mark, file names, a new file for a new header, rotation, and a full disk.
#include "history/csv.h"
#include "history/csv_recorder.h"
#include "history/python_csv.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace orvane::history;
namespace fs = std::filesystem;

namespace {

// Records rows into temporary folders and has Python parse the resulting files, so the writer is
// not checked against its own idea of CSV; the Csv tests compare strings directly. A recorder test
// builds its options with a fixed file stamp, calls Start, then Record once per row, and calls
// Stop before reading the files unless a failure has already ended the recording. TempDir gives a
// test its own folder and removes it on scope exit, also when a failed ASSERT returns early.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/orvane-history-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload does not throw on a file system error; an exception leaving a
        // destructor would end the whole test program.
        fs::remove_all(path, ec);
    }
};

std::string FileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A comma, a quote, CR or LF puts the field in quotes, and inner quotes are doubled. Spaces,
// brackets and non-ASCII text do not. A record ends in CRLF, and an empty last field still shows
// as a trailing comma.
TEST(Csv, FieldsAreQuotedAsRfc4180Wants) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"40001", "40001"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"lf\nonly", "\"lf\nonly\""},
        {"Float 单精度浮点(AB CD)", "Float 单精度浮点(AB CD)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvField(c.in), c.out) << c.in;
    }
    EXPECT_EQ(CsvRecord({"a", "b,c", ""}), "a,\"b,c\",\r\n");
}

// A leading =, @, + or - is escaped unless the whole text is a number: "+1E3" stays as it is while
// "+A1" does not. A lone "-" is no number, so it gets the apostrophe too.
TEST(Csv, TextsThatASpreadsheetWouldRunAsFormulasGetAnApostrophe) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"=1+2", "'=1+2"},    {"@SUM(A1)", "'@SUM(A1)"}, {"+A1", "'+A1"},        {"-A1", "'-A1"},
        {"-123.5", "-123.5"}, {"+1E3", "+1E3"},          {"-1.2E+7", "-1.2E+7"}, {"AB", "AB"},
        {"-", "'-"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvText(c.in), c.out) << c.in;
    }
}

// The constant stamp makes file names predictable, and also makes files with the same label
// compete for one name. With rotate left at 0, these tests see a new file only after a header
// change.
RecorderOptions Options(const fs::path& folder, std::uint64_t rotate = 0) {
    RecorderOptions o;
    o.Folder = folder;
    o.RotateBytes = rotate;
    o.FileStamp = [] { return std::string("20261222_070405"); };
    return o;
}

TEST(CsvRecorder, FileReadsBackWithPythonCsvWithBomAndHeader) {
    TempDir dir;
    CsvRecorder rec(Options(dir.path));
    rec.Start();
    const std::vector<std::string> header = {"时间", "40001", "40001 Float 单精度浮点(AB CD)"};
    const std::vector<std::vector<std::string>> rows = {
        {"2026-12-22 07:04:05.001", "1", "1.5"},
        {"2026-12-22 07:04:05.002", "", "a,\"b\"\r\nc"},
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(rec.Record("Modbus TCP", header, r)) << rec.Error();
    }
    rec.Stop();
    ASSERT_EQ(rec.Files().size(), 1u);
    EXPECT_EQ(rec.Files()[0].filename(), "Modbus TCP_Values_20261222_070405.csv");
    const auto csv = orvane::test::ReadWithPythonCsv(rec.Files()[0]);
    ASSERT_TRUE(csv.ok);
    EXPECT_TRUE(csv.bom);
    ASSERT_EQ(csv.rows.size(), 3u);
    EXPECT_EQ(csv.rows[0], header);
    EXPECT_EQ(csv.rows[1], rows[0]);
    EXPECT_EQ(csv.rows[2], rows[1]);
    // The count covers data rows only, while Python's three rows include the header.
    EXPECT_EQ(rec.Rows(), 2u);
}

// The existing file holds the plain name, so the recorder's first file takes _2. The third Record
// brings a different header, which closes that file and opens _3 with its own header row.
TEST(CsvRecorder, NewHeaderStartsANewFileAndNamesNeverCollide) {
    TempDir dir;
    // A file of that name is there already: it stays as it is.
    std::ofstream(dir.path / "Modbus RTU_Values_20261222_070405.csv") << "keep";
    CsvRecorder rec(Options(dir.path));
    rec.Start();
    ASSERT_TRUE(rec.Record("Modbus RTU", {"t", "40001"}, {"1", "10"}));
    ASSERT_TRUE(rec.Record("Modbus RTU", {"t", "40001"}, {"2", "11"}));
    ASSERT_TRUE(rec.Record("Modbus RTU", {"t", "40002"}, {"3", "12"}));
    rec.Stop();
    ASSERT_EQ(rec.Files().size(), 2u);
    EXPECT_EQ(rec.Files()[0].filename(), "Modbus RTU_Values_20261222_070405_2.csv");
    EXPECT_EQ(rec.Files()[1].filename(), "Modbus RTU_Values_20261222_070405_3.csv");
    EXPECT_EQ(FileText(dir.path / "Modbus RTU_Values_20261222_070405.csv"), "keep");
    auto a = orvane::test::ReadWithPythonCsv(rec.Files()[0]);
    auto b = orvane::test::ReadWithPythonCsv(rec.Files()[1]);
    ASSERT_EQ(a.rows.size(), 3u);
    ASSERT_EQ(b.rows.size(), 2u);
    EXPECT_EQ(b.rows[0], (std::vector<std::string>{"t", "40002"}));
    EXPECT_EQ(b.rows[1], (std::vector<std::string>{"3", "12"}));
}

TEST(CsvRecorder, RotatesAtTheSizeAndKeepsEveryRowOnce) {
    TempDir dir;
    // The byte order mark and header take 3 + 20 bytes and a row takes 33 or 34, so at most five
    // rows fit: 23 + 5 * 34 = 193. Forty rows therefore need at least eight files.
    const std::uint64_t limit = 200;
    CsvRecorder rec(Options(dir.path, limit));
    rec.Start();
    const std::vector<std::string> header = {"时间", "40001", "40002"};
    const int n = 40;
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(rec.Record("Modbus UDP", header,
                               {"2026-12-22 07:04:05." + std::to_string(100 + i), std::to_string(i),
                                std::to_string(65535 - i)}));
    }
    rec.Stop();
    ASSERT_GT(rec.Files().size(), 2u);
    // Runs on across the files, so a row lost, repeated or out of order at a rotation shows up as
    // a mismatch with the number in its second column.
    int next = 0;
    for (const auto& f : rec.Files()) {
        EXPECT_LE(fs::file_size(f), limit) << f;
        auto csv = orvane::test::ReadWithPythonCsv(f);
        ASSERT_TRUE(csv.ok && csv.bom) << f;
        ASSERT_GE(csv.rows.size(), 2u);
        EXPECT_EQ(csv.rows[0], header);
        for (std::size_t r = 1; r < csv.rows.size(); ++r) {
            EXPECT_EQ(csv.rows[r][1], std::to_string(next));
            ++next;
        }
    }
    EXPECT_EQ(next, n);
}

// Waits up to ten seconds for `pred`.
template <class Pred> bool WaitUntil(Pred pred) {
    for (int i = 0; i < 10000 && !pred(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

// The data rows of the recorder's files in order, each checked whole against the header.
std::vector<std::vector<std::string>> RowsOf(const CsvRecorder& rec) {
    std::vector<std::vector<std::string>> out;
    bool gone = false;
    for (const auto& f : rec.Files()) {
        // Files made after a full disk took the last whole row (for a header that did not
        // fit, or never written) go again; none before them.
        gone = gone || !fs::exists(f);
        if (gone) {
            EXPECT_FALSE(fs::exists(f)) << f;
            continue;
        }
        const auto csv = orvane::test::ReadWithPythonCsv(f);
        EXPECT_TRUE(csv.ok && csv.bom) << f;
        const std::string text = FileText(f);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << f;
        for (std::size_t r = 1; r < csv.rows.size(); ++r) {
            EXPECT_EQ(csv.rows[r].size(), csv.rows[0].size()) << f << " row " << r;
            out.push_back(csv.rows[r]);
        }
    }
    return out;
}

// A full disk (a 16 KiB tmpfs) in the middle of a row: the writer stops the recording with
// the reason and says so once, and the file ends at the end of the last whole row, for rows
// smaller than a page, rows that straddle pages and a row larger than a page, and with
// files rotated every 3000 bytes (a new file whose header does not fit goes again). What
// reached the files is the first rows given, in order.
TEST(CsvRecorder, FullDiskStopsTheRecordingAndTheFileEndsAtARowEnd) {
    const std::pair<std::size_t, std::uint64_t> cases[] = {
        {100, 0}, {1000, 0}, {5000, 0}, {100, 3000}};
    for (const auto& [padSize, rotate] : cases) {
        SCOPED_TRACE(padSize);
        SCOPED_TRACE(rotate);
        TempDir dir;
        const fs::path mnt = dir.path / "small";
        fs::create_directories(mnt);
        if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=16k") != 0) {
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): "
                         << std::strerror(errno);
        }
        struct Unmount {
            fs::path p;
            ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
        } unmount{mnt};
        auto failures = std::make_shared<std::atomic<int>>(0);
        RecorderOptions o = Options(mnt, rotate);
        o.OnFailure = [failures] { ++*failures; };
        CsvRecorder rec(o);
        rec.Start();
        const std::vector<std::string> header = {"时间", "v"};
        const std::string pad(padSize, '7');
        int given = 0;
        for (int i = 0; i < 1000 && rec.Record("Modbus TCP", header, {std::to_string(i), pad});
             ++i) {
            ++given;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(WaitUntil([&] { return *failures > 0; }));
        EXPECT_FALSE(rec.Recording());
        EXPECT_NE(rec.Error().find("No space left on device"), std::string::npos) << rec.Error();
        EXPECT_NE(rec.Error().find(mnt.string()), std::string::npos) << rec.Error();
        // A later read is refused quietly; the rows written read back whole, and nothing
        // follows the last of them.
        EXPECT_FALSE(rec.Record("Modbus TCP", header, {"x", pad}));
        rec.Stop();
        EXPECT_EQ(*failures, 1);
        const auto rows = RowsOf(rec);
        EXPECT_GT(rows.size(), 1u);
        EXPECT_LT(rows.size(), static_cast<std::size_t>(given));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i][0], std::to_string(i));
            EXPECT_EQ(rows[i][1], pad);
        }
        std::printf("rows of %zu bytes, rotation at %llu: %zu whole rows of %d given in %zu "
                    "files on a 16 KiB disk\n",
                    padSize, static_cast<unsigned long long>(rotate), rows.size(), given,
                    rec.Files().size());
    }
}

// The reading's thread gives the rows, the writer writes them: across a queue far too small
// (so the reading waits for room again and again), across new files (rotation, a new header)
// every row arrives once and in order.
TEST(CsvRecorder, RowsArriveInOrderThroughASmallQueueAndNewFiles) {
    TempDir dir;
    RecorderOptions o = Options(dir.path, 4000);
    o.QueueBytes = 300;
    CsvRecorder rec(o);
    rec.Start();
    const int n = 5000;
    std::thread reading([&] {
        for (int i = 0; i < n; ++i) {
            const std::vector<std::string> header = {"t", i < n / 2 ? "40001" : "40002"};
            ASSERT_TRUE(rec.Record("Modbus RTU", header,
                                   {std::to_string(i), std::string(std::size_t(i % 37), 'x')}))
                << rec.Error();
        }
    });
    reading.join();
    rec.Stop();
    EXPECT_GT(rec.QueueWaits(), 0u);
    EXPECT_GT(rec.Files().size(), 5u);
    const auto rows = RowsOf(rec);
    ASSERT_EQ(rows.size(), std::size_t(n));
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(rows[std::size_t(i)][0], std::to_string(i));
        ASSERT_EQ(rows[std::size_t(i)][1].size(), std::size_t(i % 37));
    }
    for (const auto& f : rec.Files()) {
        EXPECT_LE(fs::file_size(f), 4000u) << f;
    }
}

// A disk whose sync takes 5 ms, rows every millisecond: the reading never waits, the writer
// syncs about every 100 ms (not at every row), and at Stop everything is on the disk.
TEST(CsvRecorder, SlowSyncsComeAtTheirPaceAndNeverHoldUpTheReading) {
    TempDir dir;
    struct SyncLog {
        std::mutex m;
        std::vector<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> at;
    };
    auto log = std::make_shared<SyncLog>();
    RecorderOptions o = Options(dir.path);
    o.Sync = [log](int fd) {
        struct stat st {};
        ::fstat(fd, &st);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::lock_guard<std::mutex> lock(log->m);
        log->at.emplace_back(std::chrono::steady_clock::now(), std::uint64_t(st.st_size));
        return 0;
    };
    CsvRecorder rec(o);
    rec.Start();
    const int n = 800;
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(rec.Record("Modbus TCP", {"t", "v"}, {std::to_string(i), "12345"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    rec.Stop();
    EXPECT_EQ(rec.QueueWaits(), 0u);
    const std::lock_guard<std::mutex> lock(log->m);
    ASSERT_GE(log->at.size(), 3u);
    EXPECT_LT(log->at.size(), std::size_t(n / 10));
    EXPECT_EQ(rec.Syncs(), log->at.size());
    double longest = 0;
    for (std::size_t k = 1; k < log->at.size(); ++k) {
        longest = std::max(longest, std::chrono::duration<double, std::milli>(log->at[k].first -
                                                                              log->at[k - 1].first)
                                        .count());
    }
    // 100 ms apart and the sync's own 5 ms; the rest is room for a loaded machine.
    EXPECT_LT(longest, 400.0);
    EXPECT_EQ(log->at.back().second, fs::file_size(rec.Files().at(0)));
    EXPECT_EQ(RowsOf(rec).size(), std::size_t(n));
    std::printf("%d rows at 1 ms with a 5 ms sync: %zu syncs, longest gap %.1f ms\n", n,
                log->at.size(), longest);
}

// A sync that fails (an I/O error) part way through: the file is cut back to the rows that
// did reach the disk, and the failure is told once.
TEST(CsvRecorder, FailedSyncCutsTheFileBackToTheRowsOnTheDisk) {
    TempDir dir;
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto failures = std::make_shared<std::atomic<int>>(0);
    RecorderOptions o = Options(dir.path);
    o.SyncMs = 0;
    o.Sync = [calls](int) { return ++*calls == 3 ? EIO : 0; };
    o.OnFailure = [failures] { ++*failures; };
    CsvRecorder rec(o);
    rec.Start();
    for (int i = 0; i < 200 && rec.Record("Modbus TCP", {"t"}, {std::to_string(i)}); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(WaitUntil([&] { return *failures > 0; }));
    rec.Stop();
    EXPECT_EQ(*failures, 1);
    EXPECT_NE(rec.Error().find("Input/output error"), std::string::npos) << rec.Error();
    const auto rows = RowsOf(rec);
    ASSERT_GE(rows.size(), 1u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], std::to_string(i));
    }
}

// Stop while the queue is full behind a slow disk: it returns once every row given is in
// the file. Destroying a recorder at any moment does the same.
TEST(CsvRecorder, StopAndDestroyWithAFullQueueLoseNoRow) {
    for (const int rows : {0, 1, 7, 300}) {
        SCOPED_TRACE(rows);
        TempDir dir;
        RecorderOptions o = Options(dir.path);
        o.SyncMs = 0;
        o.QueueBytes = 200;
        o.Sync = [](int) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            return 0;
        };
        std::vector<fs::path> files;
        std::uint64_t waits = 0;
        {
            CsvRecorder rec(o);
            rec.Start();
            for (int i = 0; i < rows; ++i) {
                ASSERT_TRUE(rec.Record("Modbus UDP", {"t"}, {std::to_string(i)}));
            }
            files = rec.Files();
            waits = rec.QueueWaits();
            if (rows % 2 == 1) {
                rec.Stop();
                EXPECT_EQ(RowsOf(rec).size(), std::size_t(rows));
            }
        } // the others are destroyed while recording
        if (rows == 300) {
            EXPECT_GT(waits, 0u);
        }
        ASSERT_EQ(files.size(), rows > 0 ? 1u : 0u);
        if (rows > 0) {
            const auto csv = orvane::test::ReadWithPythonCsv(files[0]);
            ASSERT_EQ(csv.rows.size(), std::size_t(rows) + 1);
            for (int i = 0; i < rows; ++i) {
                EXPECT_EQ(csv.rows[std::size_t(i) + 1][0], std::to_string(i));
            }
        }
    }
}

// A disk that hangs (a sync that does not come back): the reading waits for room no longer
// than StallMs and the recording stops with that reason; Stop returns, leaving the writer to
// finish on its own, and the rows it held still reach the file when the disk comes back.
TEST(CsvRecorder, AHungDiskStopsTheRecordingAndStopDoesNotHang) {
    TempDir dir;
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto failures = std::make_shared<std::atomic<int>>(0);
    RecorderOptions o = Options(dir.path);
    o.SyncMs = 0;
    o.QueueBytes = 100;
    o.StallMs = 200;
    o.Sync = [release](int) {
        while (!*release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    };
    o.OnFailure = [failures] { ++*failures; };
    fs::path file;
    int given = 0;
    {
        CsvRecorder rec(o);
        rec.Start();
        for (int i = 0; i < 1000 && rec.Record("Modbus TCP", {"t"}, {std::to_string(i)}); ++i) {
            ++given;
        }
        EXPECT_LT(given, 1000);
        EXPECT_FALSE(rec.Recording());
        EXPECT_NE(rec.Error().find("took nothing for 200 ms"), std::string::npos) << rec.Error();
        file = rec.Files().at(0);
        rec.Stop(); // returns: the writer is left to itself
    }
    EXPECT_EQ(*failures, 0); // the caller heard it from Record
    *release = true;
    // The writer finishes with the file: every row given is in it.
    ASSERT_TRUE(WaitUntil([&] {
        const auto csv = orvane::test::ReadWithPythonCsv(file);
        return csv.ok && csv.rows.size() == std::size_t(given) + 1;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // its last close
}

TEST(CsvRecorder, UnwritableFolderFailsAtTheFirstRow) {
    // procfs refuses new directories even to root, so this fails whoever runs the test.
    CsvRecorder rec(Options("/proc/orvane-no-such-folder"));
    rec.Start();
    EXPECT_FALSE(rec.Record("Modbus TCP", {"a"}, {"1"}));
    EXPECT_FALSE(rec.Recording());
    EXPECT_FALSE(rec.Error().empty());
}

} // namespace
